// Lines that other assemblers read otherwise keep their bytes and draw a
// warning at FILE:LINE:COL: a blank inside an operand, a mnemonic in
// column 1, and operators taken left to right where the usual precedence
// gives another value. Lines that mean the same everywhere draw none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::hex;

namespace {

struct Case {
    const char* source;
    const char* err;    // the whole error stream
    const char* bytes;  // the segment at base 0
};

void expect_warned(const Case& c) {
    Result r = run_orva(c.source);
    EXPECT_EQ(r.err, c.err) << c.source;
    EXPECT_EQ(r.status, 0) << c.source;
    ASSERT_TRUE(r.has_obj) << c.source;
    EXPECT_EQ(hex(segment(r.module)), c.bytes) << c.source;
}

TEST(AsmHabitWarnings, BlankInsideAnOperand) {
    const Case cases[] = {
        {"n = 5\n    ldx #n - 1\n",
         "t.s:2:12: warning: the blank ends the operand, so '- 1' is a comment; write 'n-1'\n", "A2 05"},
        {" lda #1 + 2 ; add\n", "t.s:1:9: warning: the blank ends the operand, so '+ 2' is a comment; write '1+2'\n",
         "A9 01"},
        {" .byte 1, 2 +3, 4\n", "t.s:1:13: warning: the blank ends the operand, so '+3' is a comment; write '2+3'\n",
         "01 02"},
        {"t lda t -1 * 2 count\n",
         "t.s:1:9: warning: the blank ends the operand, so '-1 * 2' is a comment; write 't-1*2'\n", "AD 00 00"},
        {" lda #<2 ^\n", "", "A9 02"},  // an operator with no quantity after it
        {" .byte \"ab\" + 1\n", "", "61 62"},  // a string takes no operator
        // Not for dashes alone, a comment after ';', nor words.
        {" lda #1 ------\n lda #1 ; - 1\n lda #1 -- a rule\n lda #1 note - 1\n", "", "A9 01 A9 01 A9 01 A9 01"},
    };
    for (const Case& c : cases) expect_warned(c);
}

TEST(AsmHabitWarnings, MnemonicDirectiveOrMacroInColumnOne) {
    const Case cases[] = {
        {"rts\n", "t.s:1:1: warning: 'rts' in column 1 is a label; indent it to assemble the instruction\n", ""},
        {"NOP lda #1\n", "t.s:1:1: warning: 'NOP' in column 1 is a label; indent it to assemble the instruction\n",
         "A9 01"},
        {"ldax nop\n", "t.s:1:1: warning: 'ldax' in column 1 is a label; indent it to assemble the instruction\n",
         "EA"},
        {" .macro two\n nop\n nop\n .endm\ntwo\n",
         "t.s:5:1: warning: 'two' in column 1 is a label; indent it to assemble the instruction\n", ""},
        // A suffix or a constant says that a name is meant; other names are no mnemonic.
        {"rts: nop\nlda = 5\nrtsx nop\n rts\n", "", "EA EA 60"},
        // Lines in a false branch are not looked at.
        {" .if 0\nrts\n .endc\n", "", ""},
    };
    for (const Case& c : cases) expect_warned(c);
}

TEST(AsmHabitWarnings, OperatorsLeftToRight) {
    const Case cases[] = {
        {" lda #2+3*4\n", "t.s:1:7: warning: operators are taken left to right: 2+3*4 is 20 here; write 2+<3*4> for 14\n",
         "A9 14"},
        {"k = 1+2*3+4*5-6\n .byte k\n",
         "t.s:1:5: warning: operators are taken left to right: 1+2*3+4*5-6 is 59 here; write 1+<2*3>+<4*5>-6 for "
         "21\n",
         "3B"},
        {" .byte 0, <10-4/2-1>+1\n",
         "t.s:1:12: warning: operators are taken left to right: 10-4/2-1 is 2 here; write 10-<4/2>-1 for 7\n",
         "00 03"},
        {" .word $10!1*2\n", "t.s:1:8: warning: operators are taken left to right: $10!1*2 is 34 here; write "
                             "$10!<1*2> for 18\n",
         "22 00"},
        // Both readings agree, brackets say it, a product comes first, or the
        // value is not a constant on its line: no warning.
        {" lda #2*3+4\n lda #1+2*1\n lda #2+<3*4>\n lda #2+3*4^\n lda #$300^+3*4\n .byte <lab-lab>+2*3\nlab\n lda #j+2*3\nj = 1\n",
         "", "A9 0A A9 03 A9 0E A9 00 A9 18 06 A9 09"},
    };
    for (const Case& c : cases) expect_warned(c);
}

// Other assemblers' conditional words are never skipped: each is orva's
// word, warned about with orva's spelling, in a false branch too, where
// skipping it would lose its branch. A skipped line with an operation that
// looks like a directive and is none is named.
TEST(AsmHabitWarnings, ConditionalWordsOfOtherAssemblers) {
    struct Spelling {
        const char* source;
        std::vector<std::string> args;
        const char* err;
        const char* bytes;
    };
    const Spelling cases[] = {
        {" .ifdef A\n nop\n .elsif B\n nop\n .endc\n", {"-DB"},
         "t.s:3:2: warning: '.elsif' is taken as .elif; write .elif\n", "EA"},
        {" .ifdef A\n nop\n .elsif B\n nop\n .endc\n", {"-DA"},
         "t.s:3:2: warning: '.elsif' is taken as .elif; write .elif\n", "EA"},
        {" .if 1\n nop\n .ELSEIF 1\n inx\n .endif\n rts\n", {},
         "t.s:3:2: warning: '.ELSEIF' is taken as .elif; write .elif\n"
         "t.s:5:2: warning: '.endif' is taken as .endc; write .endc\n",
         "EA 60"},
        {" .if 0\n nop\n .Else IF 1 ; one\n inx\n .else\n dex\n .fi\n", {},
         "t.s:3:2: warning: '.Else IF' is taken as .elif; write .elif\n"
         "t.s:7:2: warning: '.fi' is taken as .endc; write .endc\n",
         "E8"},
        // Inside a branch that is off, the words still close their conditional.
        {" .if 0\n .if 1\n .elsif 1\n nop\n .fi\n .endc\n rts\n", {},
         "t.s:3:2: warning: '.elsif' is taken as .elif; write .elif\n"
         "t.s:5:2: warning: '.fi' is taken as .endc; write .endc\n",
         "60"},
        {" .if 0\n .elsfi 1\n nop\n .setdp 0\n jsr notyet\n .endc\n", {},
         "t.s:2:2: warning: '.elsfi' is no directive; skipped with its branch\n"
         "t.s:4:2: warning: '.setdp' is no directive; skipped with its branch\n",
         ""},
    };
    for (const Spelling& c : cases) {
        Result r = run_orva(c.source, c.args);
        EXPECT_EQ(r.err, c.err) << c.source;
        EXPECT_EQ(r.status, 0) << c.source;
        ASSERT_TRUE(r.has_obj) << c.source;
        EXPECT_EQ(hex(segment(r.module)), c.bytes) << c.source;
    }
    // With --strict each is an error.
    Result r = run_orva(" .ifdef A\n nop\n .elsif B\n nop\n .endc\n", {"--strict", "-DB"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "t.s:3:2: error: '.elsif' is taken as .elif; write .elif\n");
}

// A -D value is read as a source line's: the same warning, the same value;
// with --strict an error, as there.
TEST(AsmHabitWarnings, OperatorsLeftToRightInADefine) {
    Result r = run_orva(" lda #V\n", {"-DV=1+2*3"});
    EXPECT_EQ(r.err, "orva: warning: -D V=1+2*3: operators are taken left to right: 1+2*3 is 9 here; write "
                     "1+<2*3> for 7\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(r.has_obj);
    EXPECT_EQ(hex(segment(r.module)), "A9 09");

    r = run_orva(" lda #V\n", {"--strict", "-DV=1+2*3"});
    EXPECT_EQ(r.err, "orva: error: -D V=1+2*3: operators are taken left to right: 1+2*3 is 9 here; write "
                     "1+<2*3> for 7\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.has_obj);
}

// Other assemblers' low and high byte, <v and >v, draw one message each
// that names orva's selectors and brackets, for a label known on the line
// or later; <...> closed is orva's own bracket and keeps its meaning.
TEST(AsmHabitWarnings, OtherAssemblersByteOperators) {
    const char* const said = ": orva's byte selectors are msg\\ (low byte) and msg^ (high byte), and its brackets < >\n";
    struct ErrorCase {
        const char* source;
        std::string err;
    };
    const ErrorCase cases[] = {
        {"msg nop\n lda #<msg\n ldx #>msg\n", "t.s:2:7: error: <msg" + std::string(said) + "t.s:3:7: error: >msg" + said},
        {" lda #<msg\n ldx #>msg\nmsg nop\n", "t.s:2:7: error: >msg" + std::string(said) + "t.s:1:7: error: <msg" + said},
        {"msg nop\n .byte >msg,<msg\n", "t.s:2:8: error: >msg" + std::string(said) + "t.s:2:13: error: <msg" + said},
        {"msg nop\n lda #<msg>\n",
         "t.s:2:7: error: a byte operand of a relocatable value needs a selector: lab\\ for its low byte, lab^ for "
         "its high byte\n"},
    };
    for (const ErrorCase& c : cases) {
        Result r = run_orva(c.source);
        EXPECT_EQ(r.err, c.err) << c.source;
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_EQ(error_count(r.out), 1 + (std::string(c.source).find(">msg") != std::string::npos)) << c.source;
    }
    expect_warned({"k = 3\n lda #<5\n .byte <k, <2>*3\n", "", "A9 05 03 06"});
}

}  // namespace
