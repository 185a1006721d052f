// The listing file of -l: every line with its offset and final bytes, the
// messages under their lines, macro expansions under their calls, a heading
// for each file, and the symbols.
#include <gtest/gtest.h>

#include "asm_test_support.h"

using namespace asmtest;

namespace {

// Each line gives the listing something different to show. lda msg,x and lbeq done name labels
// given further down, lbne far names one given nowhere, lda #done lacks a byte selector and so
// causes the one error, and len is msgend-msg, $28-$1E = $000A. A line added or removed here
// shifts the line numbers, and often the offsets, in expected.
const char* const program =
    "; listing fixture\n"
    "\t.globl\tstart,putc,K\n"
    "K\t=\t7\n"
    "IO\t=\t$D000\n"
    "start\tldx\t#0\n"
    "loop\tlda\tmsg,x\n"
    "\tlbeq\tdone\n"
    "\tjsr\tputc\n"
    "\tsta\tIO\n"
    "\tinx\n"
    "\tbne\tloop\n"
    "\tlbne\tfar\n"
    "\t.word\tstart,putc+1\n"
    "\t.byte\tmsg\\,msg^\n"
    "\t.include \"io.inc\"\n"
    "done\trts\n"
    "\tlda\t#done\n"
    "msg\t.byte\t\"Hi, there\",0\n"
    "msgend\n"
    "len\t=\tmsgend-msg\t; settled at the end\n";

const char* const second = " twice inx\n";

// The call's argument replaces op, so twice inx gives two inx lines, listed as 2+ and 3+ after
// their line numbers in this text.
const char* const included =
    "\t.macro\ttwice\top\n"
    "\top\n"
    "\top\n"
    "\t.endm\n";

const char* const expected =
    "Listing of p.obj: ' marks a byte of an offset in this module, * one added to an imported name\n"
    "\n"
    "File p.s\n"
    "     1                                  ; listing fixture\n"
    "     2                                  \t.globl\tstart,putc,K\n"
    "     3        = 0007                    K\t=\t7\n"
    "     4        = D000                    IO\t=\t$D000\n"
    "     5  0000  A2 00                     start\tldx\t#0\n"
    "     6  0002  BD 1E' 00' MSG            loop\tlda\tmsg,x\n"
    "     7  0005  F0 14                     \tlbeq\tdone\n"
    "     8  0007  20 00* 00* PUTC           \tjsr\tputc\n"
    "     9  000A  8D 00 D0                  \tsta\tIO\n"
    "    10  000D  E8                        \tinx\n"
    "    11  000E  D0 F2                     \tbne\tloop\n"
    "    12  0010  F0 03 4C 00* 00* FAR      \tlbne\tfar\n"
    "p.s:12:7: warning: 'FAR' is not defined in this module; it is taken as an import (declare it with .globl)\n"
    "    13  0015  00' 00' 01* 00* START     \t.word\tstart,putc+1\n"
    "    14  0019  1E' 00' MSG               \t.byte\tmsg\\,msg^\n"
    "    15                                  \t.include \"io.inc\"\n"
    "\n"
    "File io.inc\n"
    "     1                                  \t.macro\ttwice\top\n"
    "     2                                  \top\n"
    "     3                                  \top\n"
    "     4                                  \t.endm\n"
    "\n"
    "File p.s\n"
    "    16  001B  60                        done\trts\n"
    "    17  001C  A9 00                     \tlda\t#done\n"
    "p.s:17:7: error: a byte operand of a relocatable value needs a selector: lab\\ for its low byte, lab^ for its high byte\n"
    "    18  001E  48 69 2C 20 74            msg\t.byte\t\"Hi, there\",0\n"
    "        0023  68 65 72 65 00\n"
    "    19  0028                            msgend\n"
    "    20        = 000A                    len\t=\tmsgend-msg\t; settled at the end\n"
    "\n"
    "File q.s\n"
    "     1                                   twice inx\n"
    "     2+ 0028  E8                        \tinx\n"
    "     3+ 0029  E8                        \tinx\n"
    "\n"
    "Symbols\n"
    "DONE    001B  label\n"
    "FAR     ----  import\n"
    "IO      D000  constant\n"
    "K       0007  export constant\n"
    "LEN     000A  constant\n"
    "LOOP    0002  label\n"
    "MSG     001E  label\n"
    "MSGEND  0028  label\n"
    "PUTC    ----  import\n"
    "START   0000  export label\n";

TEST(AsmListingFile, SmallProgramAsAWhole) {
    orvtest::TempDir dir;
    orvtest::write_file(dir.file("p.s"), program);
    orvtest::write_file(dir.file("q.s"), second);
    orvtest::write_file(dir.file("io.inc"), included);
    orvtest::RunOptions options;
    // Running inside the directory lets the bare file names be found and keeps its path out of the
    // headings and messages compared below.
    options.cwd = dir.path();
    // Written although an error was counted.
    orvtest::RunResult r = orvtest::run(ORVA_BIN, {"-l", "-k", "p.s", "q.s"}, options);
    // The status comes from lda #done; the message about FAR is only a warning.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(orvtest::read_text(dir.file("p.lst")), expected);

    // Named after the object; without -l there is none.
    r = orvtest::run(ORVA_BIN, {"-L", "-o", "sub.x", "q.s"}, options);
    // The extension of sub.x is replaced, not added to. q.s is assembled without p.s here, so only
    // the existence of the listing is checked, not its text.
    EXPECT_TRUE(orvtest::file_exists(dir.file("sub.lst")));
    r = orvtest::run(ORVA_BIN, {"q.s"}, options);
    // The directory still holds what the earlier runs wrote, so this also fails if the run with -o
    // had left a q.lst.
    EXPECT_FALSE(orvtest::file_exists(dir.file("q.lst")));
}

}  // namespace
