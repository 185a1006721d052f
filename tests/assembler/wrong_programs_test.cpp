// Wrong programs are refused (message on the error stream, status 1, no
// object file); the idioms that only look odd assemble, some with a warning.
// Label differences and names defined later are settled at the end of the
// pass.
#include <gtest/gtest.h>

#include <filesystem>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::hex;
using orvtest::TempDir;
using orvtest::write_file;

namespace {

struct Case {
    const char* source;
    const char* err;    // the whole error stream
    int status;
    const char* bytes;  // the segment at base 0 with imports at $BEEF, when an object results
};

void expect_case(const Case& c) {
    Result r = run_orva(c.source);
    EXPECT_EQ(r.err, c.err) << c.source;
    EXPECT_EQ(r.status, c.status) << c.source;
    EXPECT_EQ(r.has_obj, c.status == 0) << c.source;
    if (r.has_obj && c.bytes) {
        EXPECT_EQ(hex(segment(r.module, 0, 0xBEEF)), c.bytes) << c.source;
    }
    // Standard output keeps its listing form: one "Error: " per error.
    if (c.status != 0) {
        EXPECT_NE(r.out.find("Error: "), std::string::npos) << c.source;
    }
}

TEST(AsmWrongPrograms, Refused) {
    const Case cases[] = {
        // Modes a mnemonic lacks, operands to implied instructions.
        {" jsr ($1234)\n", "t.s:1:6: error: JSR has no (absolute) indirect mode\n", 1, nullptr},
        {" lda (20)\n", "t.s:1:6: error: LDA has no (zero page) indirect mode on the 6502; .cpu 65c02 enables it\n", 1, nullptr},
        {" bit #1\n", "t.s:1:6: error: BIT has no immediate mode on the 6502; .cpu 65c02 enables it\n", 1, nullptr},
        {" ldx $20,x\n", "t.s:1:6: error: LDX has no absolute,X mode\n", 1, nullptr},
        {" stx zp,y\nzp = $1234\n", "t.s:1:6: error: value 4660 ($1234) does not fit in a byte (-128 to 255)\n", 1,
         nullptr},
        {" sta #5\n", "t.s:1:6: error: STA has no immediate mode\n", 1, nullptr},
        {" inc a\n", "t.s:1:6: error: INC has no accumulator mode on the 6502; .cpu 65c02 enables it\n", 1, nullptr},
        {" lda a\n", "t.s:1:6: error: LDA has no accumulator mode\n", 1, nullptr},
        {" nop $20\n", "t.s:1:6: error: NOP takes no operand on the 6502; .cpu 6502x enables it\n", 1, nullptr},
        {" rts #1\n", "t.s:1:6: error: RTS takes no operand\n", 1, nullptr},
        {" bne #1\n", "t.s:1:6: error: BNE has no immediate mode\n", 1, nullptr},
        // Operands past those of the mode written are not dropped.
        {" lda #1,x,y\n", "t.s:1:9: error: too many operands\n", 1, nullptr},
        {" asl a,x\n", "t.s:1:8: error: too many operands\n", 1, nullptr},
        {" lda ($12,x),y\n", "t.s:1:14: error: too many operands\n", 1, nullptr},
        {" lda ($12),y,x\n", "t.s:1:14: error: too many operands\n", 1, nullptr},
        {" lda $12,x,y\n", "t.s:1:12: error: too many operands\n", 1, nullptr},
        {" ldax #1,2\n", "t.s:1:10: error: too many operands\n", 1, nullptr},
        {" lbne *+4,x\n", "t.s:1:11: error: too many operands\n", 1, nullptr},
        {" .blkb 2,3\n", "t.s:1:10: error: too many operands\n", 1, nullptr},
        {"k = 1,2\n", "t.s:1:7: error: too many operands\n", 1, nullptr},
        {" .if 1,2\n .endc\n", "t.s:1:8: error: too many operands\n", 1, nullptr},
        // Branches out of reach, with the displacement.
        {"loop dex\n .blkb 200\n bne loop\n",
         "t.s:3:6: error: branch to 'LOOP' out of reach: displacement -203 (a branch reaches -128 to 127)\n",
         1, nullptr},
        {" bne 131\n", "t.s:1:6: error: branch out of reach: displacement 129 (a branch reaches -128 to 127)\n",
         1, nullptr},
        {" lbne 300\n", "t.s:1:7: error: branch out of reach: displacement 298 (a branch reaches -128 to 127)\n",
         1, nullptr},
        // A label defined twice, in either order with a constant.
        {"loop nop\nloop nop\n", "t.s:2:1: error: 'loop' already defined at t.s:1\n", 1, nullptr},
        {"k = 0\nk nop\n", "t.s:2:1: error: 'k' already defined at t.s:1\n", 1, nullptr},
        {"k nop\nk = 1\n", "t.s:2:1: error: 'k' is a label (defined at t.s:1); \"=\" cannot give it a value\n", 1,
         nullptr},
        // Values that do not fit, malformed numbers, characters left over.
        {" lda #300\n", "t.s:1:7: error: value 300 ($12C) does not fit in a byte (-128 to 255)\n", 1, nullptr},
        {" .byte 300\n", "t.s:1:8: error: value 300 ($12C) does not fit in a byte (-128 to 255)\n", 1, nullptr},
        {" .byte -129\n", "t.s:1:8: error: value -129 does not fit in a byte (-128 to 255)\n", 1, nullptr},
        {" lda ($100),y\n", "t.s:1:7: error: value 256 ($100) does not fit in a byte (-128 to 255)\n", 1, nullptr},
        {" .word 65536\n", "t.s:1:8: error: value 65536 ($10000) does not fit in a word (-32768 to 65535)\n", 1,
         nullptr},
        {" lda $10012\n", "t.s:1:6: error: value 65554 ($10012) does not fit in a word (-32768 to 65535)\n", 1,
         nullptr},
        {" .dbyt -32769\n", "t.s:1:8: error: value -32769 does not fit in a word (-32768 to 65535)\n", 1, nullptr},
        {" ldax #$12345\n", "t.s:1:8: error: value 74565 ($12345) does not fit in a word (-32768 to 65535)\n", 1,
         nullptr},
        {" lda #$1G\n", "t.s:1:7: error: malformed number '$1G'\n", 1, nullptr},
        {" lda #%102\n", "t.s:1:7: error: malformed number '%102'\n", 1, nullptr},
        {" lda #0x10\n", "t.s:1:7: error: malformed number '0x10'\n", 1, nullptr},
        {" lda $100000000\n .word $FFFFFFFFF\n",
         "t.s:1:6: error: number '$100000000' does not fit in 32 bits\n"
         "t.s:2:8: error: number '$FFFFFFFFF' does not fit in 32 bits\n",
         1, nullptr},
        {" .word 65536*65536\n", "t.s:1:13: error: the product does not fit in 32 bits\n", 1, nullptr},
        {" .word 08\n", "t.s:1:8: error: malformed number '08'\n", 1, nullptr},
        {" .word 1>2\n", "t.s:1:9: error: unexpected '>' without a matching '<'\n"
                         "t.s:1:10: error: unexpected character '2' in the operand\n", 1, nullptr},
        {" .byte \"ab\"x\n", "t.s:1:12: error: unexpected character 'x' in the operand\n", 1, nullptr},
        {" .byte '\n", "t.s:1:8: error: a character constant needs its character\n", 1, nullptr},
        {" .globl a+b,1x\n", "t.s:1:9: error: 'a+b' is not a name\nt.s:1:13: error: '1x' is not a name\n", 1,
         nullptr},
        // One message for one mistake, not one per character left over.
        {" lda #\"a\"\n", "t.s:1:7: error: eval error: bogus operand '\"'\n", 1, nullptr},
        {" .word 2)3]\n", "t.s:1:9: error: unexpected character ')' in the operand\n", 1, nullptr},
        {" lda (ptr)),y\nptr = 2\n", "t.s:1:10: error: unexpected character ')' in the operand\n", 1, nullptr},
        // A label in a condition, and a name a condition took as 0 that is
        // given another value later.
        {"l nop\n .if l\n .endc\n", "t.s:2:6: error: relocatable value where a constant is required\n", 1, nullptr},
        {" .if X\n .endc\nX = 1\n",
         "t.s:1:6: warning: 'X' is not defined here; the condition takes it as 0\n"
         "t.s:1:6: error: 'X' is given a value after the condition that took it as 0\n",
         1, nullptr},
        // Byte operands that stay relocatable need a selector; no item can
        // carry arithmetic other than a constant after a selector.
        {" lda #k\n", "t.s:1:7: error: a byte operand of a relocatable value needs a selector: lab\\ for its "
                      "low byte, lab^ for its high byte\n"
                      "t.s:1:7: warning: 'K' is not defined in this module; it is taken as an import (declare it with .globl)\n",
         1, nullptr},
        {" lda #l^*2\nl nop\n", "t.s:1:7: error: expression cannot be relocated\n", 1, nullptr},
        {" lda #l\\^\nl nop\n", "t.s:1:7: error: expression cannot be relocated\n", 1, nullptr},
        // A label difference needed during the pass.
        {"n = b-a\n .blkb n\na nop\nb nop\n",
         "t.s:2:8: error: the value of 'N' is known only at the end of the pass; it is needed on this line\n", 1,
         nullptr},
        {"n = b+a\n .byte n\na nop\nb nop\n", "t.s:1:5: error: relocatable value where a constant is required\n", 1,
         nullptr},
    };
    for (const Case& c : cases) expect_case(c);
}

TEST(AsmWrongPrograms, AcceptedWithTheirMeaning) {
    const Case cases[] = {
        // "=" stays re-assignable; lines between see the earlier value.
        {"k = 1\n .byte k\nk = 2\n .byte k\n", "", 0, "01 02"},
        // Byte operands naming a constant defined later.
        {" lda #k\n .byte k,k+1\n ldx #k\\\nk = 3\n", "", 0, "A9 03 03 04 A2 03"},
        // ... and word operands selecting a byte of one.
        {" .word k\\,k^+1\n lda k\\+1\n jmp (k^)\nk = $1234\n", "", 0, "34 00 13 00 AD 35 00 6C 12 00"},
        // Long branches: a plain number is a displacement, an offset beside a
        // name is kept (an import carries it in its symbol item).
        {" lbne *+5\n", "", 0, "D0 03"},
        {" lbeq t+2\n nop\nt nop\n nop\n nop\n", "", 0, "F0 03 EA EA EA EA"},
        {" .globl ext\n lbne ext+5\n", "", 0, "F0 03 4C F4 BE"},
        // Arithmetic after a byte selector, where an item expresses it.
        {" lda #lab\\+1\n lda #lab^+1\n .byte lab\\-1\n .blkb $FA\nlab rts\n", "", 0, nullptr},
        // .if on a name never defined is 0, with a warning; its lines are skipped.
        {" .if DEBUG\n nop\n .endc\n rts\n", "t.s:1:6: warning: 'DEBUG' is not defined here; the condition takes it as 0\n",
         0, "60"},
        // A name neither defined nor declared becomes an import, with a warning.
        {" lda #tabel^\n jsr tabel\n", "t.s:1:7: warning: 'TABEL' is not defined in this module; it is taken as "
                                       "an import (declare it with .globl)\n", 0, "A9 BE 20 EF BE"},
        // Only the register decides between the two indirect forms.
        {" lda ($12),x\n lda ($12,y)\n lda ($12),y\n lda ($12, x)\n",
         "t.s:1:12: warning: '($12),x' is read as (zero page,X)\n"
         "t.s:2:11: warning: '($12,y)' is read as (zero page),Y\n",
         0, "A1 12 B1 12 B1 12 A1 12"},
        // The low byte of a byte already selected is that byte.
        {" .globl ext\n lda #ext^\\\n lda #$1234^\\\n lda #ext\\\\\n", "", 0, "A9 BE A9 12 A9 EF"},
        // A character constant may be a blank, comma or semicolon, after # too.
        {" lda #' '\n cmp #','\n cmp #';' ; c\n", "", 0, "A9 20 C9 2C C9 3B"},
        // A label on a directive that marks no byte is not defined: said so.
        {"l .globl g\n .if 1\ne .endc\n rts\n",
         "t.s:1:1: warning: the label 'l' on a .globl line is not defined; put it on a line of its own\n"
         "t.s:3:1: warning: the label 'e' on a .endc line is not defined; put it on a line of its own\n",
         0, "60"},
        // Addresses wrap at 16 bits: $FFF2 from location 0 is 14 bytes back.
        {" bne $FFF2\n", "", 0, "D0 F0"},
    };
    for (const Case& c : cases) expect_case(c);

    // lab is at offset $FF: lab\+1 is the low byte of lab+1, lab^+1 the high
    // byte of lab+256, lab\-1 the low byte of lab-1.
    Result r = run_orva(" lda #lab\\+1\n lda #lab^+1\n .byte lab\\-1\n .blkb $FA\nlab rts\n");
    Bytes seg = segment(r.module, 0x1000);
    EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + 5)), "A9 00 A9 11 FE");
}

TEST(AsmWrongPrograms, EveryOperandIsTaken) {
    std::string bytes = " .byte 0", globals = " .globl g0", expected = "00";
    for (int k = 1; k < 40; ++k) {
        bytes += "," + std::to_string(k);
        expected += (k < 16 ? " 0" : " ") + orvtest::hex({std::uint8_t(k)}).substr(k < 16 ? 1 : 0);
    }
    for (int k = 1; k < 2000; ++k) globals += ",g" + std::to_string(k);
    Result r = run_orva(bytes + "\n" + globals + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(segment(r.module)), expected);
    EXPECT_EQ(r.module.symbols.size(), 2000u);
}

TEST(AsmWrongPrograms, NoObjectAfterErrors) {
    TempDir dir;
    orvtest::RunOptions options;
    options.cwd = dir.path();
    // A stale object of that name is removed; -k keeps the new one.
    write_file(dir.file("t.s"), " rts\n bogus\n");
    write_file(dir.file("t.obj"), "stale");
    orvtest::RunResult r = orvtest::run(ORVA_BIN, {"t.s"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(orvtest::file_exists(dir.file("t.obj")));
    r = orvtest::run(ORVA_BIN, {"-k", "t.s"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(hex(segment(orv::obj::decode_module(orvtest::read_bytes(dir.file("t.obj"))))), "60");
    // A missing input leaves nothing behind.
    r = orvtest::run(ORVA_BIN, {"nosuch.s"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(orvtest::file_exists(dir.file("nosuch.obj")));
    // No temporary file is left beside the object either.
    r = orvtest::run(ORVA_BIN, {"t.s"}, options);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"t.s"});
}

TEST(AsmLabelDifferences, ConstantsOnceSized) {
    // Each construct against the same program written with the numbers.
    const struct {
        const char* with;
        const char* without;
    } cases[] = {
        {"a nop\nb nop\n .byte b-a,<b-a>*3\n ldx #b-a\n .word b-a\n .dbyt b-a\n",
         "a nop\nb nop\n .byte 1,3\n ldx #1\n .word 1\n .dbyt 1\n"},
        {"n = tabend-tab\n ldx #n\n .byte <tabend-tab>/2\ntab .byte 1,2,3,4\ntabend\n",
         "n = 4\n ldx #4\n .byte 2\ntab .byte 1,2,3,4\ntabend\n"},
        // Where the zero-page choice is made the value is not known yet:
        // the absolute form is taken.
        {"n = b-a\n lda n\na nop\nb nop\n", "n = 1\n .byte $AD,1,0\na nop\nb nop\n"},
        {" ldx #end-start+1\nstart nop\n nop\nend nop\n", " ldx #3\nstart nop\n nop\nend nop\n"},
        // Names of other modules cancel as well.
        {" .word ext-ext+2\n .globl ext\n", " .word 2\n .globl ext\n"},
        // A long branch between the labels changes its form: 121 bytes.
        {"a nop\n lbne b\n .blkb 121\nb nop\n .byte b-a\n", "a nop\n lbne b\n .blkb 121\nb nop\n .byte 127\n"},
        {"a nop\n lbne b\n .blkb 120\nb nop\n .byte b-a\n", "a nop\n lbne b\n .blkb 120\nb nop\n .byte 123\n"},
        // A constant defined in terms of a later one.
        {"m = n*2\n .byte m\nn = b-a\na nop\nb nop\n", "m = 2\n .byte 2\nn = 1\na nop\nb nop\n"},
        // A global constant exports its settled value.
        {" .globl n\nn = b-a\na nop\nb nop\n", " .globl n\nn = 1\na nop\nb nop\n"},
    };
    // The segment and the symbol table agree (the code stream may cut its
    // literal runs elsewhere).
    auto symbols = [](const orv::obj::Module& m) {
        std::string s;
        for (const auto& y : m.symbols) s += y.name + " " + std::to_string(y.value) + " " + std::to_string(y.flags) + ";";
        return s;
    };
    for (const auto& c : cases) {
        Result with = run_orva(c.with), without = run_orva(c.without);
        EXPECT_EQ(with.status, 0) << c.with << with.err;
        EXPECT_EQ(with.err, "") << c.with;
        ASSERT_TRUE(with.has_obj && without.has_obj) << c.with;
        EXPECT_EQ(hex(segment(with.module, 0x1000, 0xBEEF)), hex(segment(without.module, 0x1000, 0xBEEF))) << c.with;
        EXPECT_EQ(symbols(with.module), symbols(without.module)) << c.with;
    }
}

}  // namespace
