// Operands that other assemblers' users write the same way mean the same
// bytes here: selectors on constants, '*' as the line's location, and
// .dbyt of a label. Exact bytes of the module placed at $1300, imports at
// $BEEF.
#include <gtest/gtest.h>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::hex;

namespace {

struct BytesCase {
    const char* source;
    const char* bytes;
};

void expect_bytes(const BytesCase& c, unsigned base = 0x1300) {
    Result r = run_orva(c.source);
    EXPECT_EQ(r.err, "") << c.source;
    EXPECT_EQ(r.status, 0) << c.source;
    ASSERT_TRUE(r.has_obj) << c.source;
    EXPECT_EQ(hex(segment(r.module, base, 0xBEEF)), c.bytes) << c.source;
}

// A selector on a constant, or on a bracket whose value is a constant,
// changes only that constant; the byte of the relocatable value is the one
// its own selector takes. LAB is at $1300, K is 5 (high byte 0), J is $305
// and given only further down.
TEST(AsmMeaning, SelectorOnAConstantOnlyChangesTheConstant) {
    const BytesCase cases[] = {
        {"k = 5\nlab nop\n lda #lab+<k^>\\\n", "EA A9 00"},
        {"k = 5\nlab nop\n lda #lab+<1^>\\\n", "EA A9 00"},
        {"k = 5\nlab nop\n lda #lab\\+<k^>\n", "EA A9 00"},
        {"k = 5\nlab nop\n lda #<k^>+lab\\\n", "EA A9 00"},
        {"k = 5\nlab nop\n ldx #lab-<k^>\\\n", "EA A2 00"},
        {"k = 5\nlab nop\n .byte lab+<k^>\\\n", "EA 00"},
        {"k = 5\nlab nop\n ldax #lab+<k\\^>\n", "EA A9 00 A2 13"},
        {"k = 5\nlab nop\n lda #lab+<k\\>^\n", "EA A9 13"},
        {"k = 5\n .globl ext\n nop\n lda #ext+<k^>\\\n lda #ext+<k^>^\n", "EA A9 EF A9 BE"},
        // The constant is known only at the end of the pass, the label is ahead.
        {" lda #lab+<j^>\\\n lda #<j^>\nlab nop\nj = $305\n", "A9 07 A9 03 EA"},
        // Word operands take the constant's byte as a number, as before.
        {"lab nop\n lda lab+<$305^>\n .word lab+<$305\\>\n", "EA AD 03 13 05 13"},
    };
    for (const BytesCase& c : cases) expect_bytes(c);
}

// .dbyt of a label, a label ahead, an import or a label plus a constant is
// its high-byte item, then its low-byte item, as .byte x^,x\ would be.
TEST(AsmMeaning, DbytOfARelocatableValueIsAHighThenALowByteItem) {
    const BytesCase cases[] = {
        {"lab nop\n .dbyt lab, lab+$101, $1234\n", "EA 13 00 14 01 12 34"},
        {" .dbyt fwd, ext, end-fwd\n .globl ext\nfwd nop\nend\n", "13 06 BE EF 00 01 EA"},
        {"lab nop\n .dbyt lab\n .byte lab^,lab\\\n", "EA 13 00 13 00"},
    };
    for (const BytesCase& c : cases) expect_bytes(c);
    // A selected byte or a product is no value an item pair can carry.
    for (const char* src : {"lab nop\n .dbyt lab^\n", " .dbyt fwd\\\nfwd nop\n", "lab nop\n .dbyt lab*2\n"}) {
        Result r = run_orva(src);
        EXPECT_EQ(r.err.substr(r.err.find(": error: ")), ": error: expression cannot be relocated\n") << src;
        EXPECT_EQ(r.status, 1) << src;
        EXPECT_FALSE(r.has_obj) << src;
    }
}

// '*' and '.' are the location of the line's first byte, relocatable like a
// label there; in a branch's operand they stay 0, the branch's own place.
TEST(AsmMeaning, StarIsTheLocationOfTheLine) {
    const BytesCase cases[] = {
        {"start nop\n jmp *\n", "EA 4C 01 13"},
        {" lda *+1\n .word *, *+2\n", "AD 01 13 03 13 05 13"},
        {" nop\n .byte 1,*\\,*^\n", "EA 01 01 13"},
        {" nop\nhere = *\n jmp here\nthere = .\n jmp there-1\n", "EA 4C 01 13 4C 03 13"},
        {"start nop\n ldx #*-start\nn = *-start\n .byte n,*-start\n", "EA A2 01 03 03"},
        {" nop\n ldax #*\n .dbyt .\n", "EA A9 01 A2 13 13 05"},
        {" bne *+4\n lbne *+5\n jmp *-3\n", "D0 02 D0 03 4C 01 13"},
        {" .macro m\n .word *\n .endm\n nop\n m\n m\n", "EA 01 13 03 13"},
    };
    for (const BytesCase& c : cases) expect_bytes(c);
    // A long branch before the line: the location follows the form it takes.
    Result r = run_orva(" lbne far\n .word *\n .blkb 200\nfar nop\n");
    ASSERT_TRUE(r.has_obj);
    EXPECT_EQ(hex(segment(r.module, 0x1300)).substr(0, 20), "F0 03 4C CF 13 05 13");
    // Where a constant is needed it is a relocatable value.
    const struct {
        const char* source;
        const char* err;
    } refused[] = {
        {" .blkb $100-*\n", "t.s:1:8: error: relocatable value where a constant is required\n"},
        {" .if *\n .endc\n", "t.s:1:6: error: relocatable value where a constant is required\n"},
        {"h = *+2\n", "t.s:1:5: error: relocatable value where a constant is required\n"},
    };
    for (const auto& c : refused) {
        Result r = run_orva(c.source);
        EXPECT_EQ(r.err, c.err) << c.source;
        EXPECT_EQ(r.status, 1) << c.source;
    }
}

}  // namespace
