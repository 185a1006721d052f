// The listing file of -l: every line with its offset and final bytes, the
// messages under their lines, macro expansions under their calls, a heading
// for each file, and the symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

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

// A row as the listing writes it: number, offset (none when negative),
// bytes or value, and the source text from column 40, blanks at the end cut.
std::string row(int number, int offset, const std::string& bytes, const std::string& text) {
    char head[64];
    if (offset >= 0)
        std::snprintf(head, sizeof head, "%6d  %04X  ", number, unsigned(offset));
    else
        std::snprintf(head, sizeof head, "%6d        ", number);
    std::string r = head + bytes;
    r.resize(40, ' ');
    r += text;
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r + "\n";
}

// A listing far longer than what its spool keeps in memory: every row
// where it belongs, a value settled only at the end of the pass and a
// message on a line near the end among them.
TEST(AsmListingFile, LongListingKeepsEveryRowInPlace) {
    const int parts = 12000;
    std::string src, rows;
    int line = 0;
    char buf[160];
    auto add = [&](const std::string& text, int offset, const std::string& bytes) {
        src += text + "\n";
        rows += row(++line, offset, bytes, text);
    };
    for (int k = 0; k < parts; ++k) {
        std::snprintf(buf, sizeof buf, "C%05d = %d ; the counter of part %d", k, k, k);
        char value[16];
        std::snprintf(value, sizeof value, "= %04X", unsigned(k));
        add(buf, -1, value);
        std::snprintf(buf, sizeof buf, "L%05d nop", k);
        add(buf, k, "EA");
        std::snprintf(buf, sizeof buf, "; part %d ends here, with a comment long enough to fill the spool", k);
        add(buf, -1, "");
    }
    char late[16];
    std::snprintf(late, sizeof late, "= %04X", unsigned(parts));
    add("SIZE = END-L00000", -1, late);
    const int bogus_line = line + 1;
    add("\t.bogus", -1, "");
    add("END", parts, "");

    orvtest::TempDir dir;
    orvtest::write_file(dir.file("p.s"), src);
    orvtest::RunOptions options;
    options.cwd = dir.path();
    orvtest::RunResult r = orvtest::run(ORVA_BIN, {"-l", "-k", "p.s"}, options);
    EXPECT_EQ(r.status, 1);
    const std::string listing = orvtest::read_text(dir.file("p.lst"));
    // The message comes right under its line: it is cut out to compare the rest.
    const std::string bogus_row = row(bogus_line, -1, "", "\t.bogus");
    std::size_t at = listing.find(bogus_row);
    ASSERT_NE(at, std::string::npos);
    at += bogus_row.size();
    const std::string place = "p.s:" + std::to_string(bogus_line) + ":";
    ASSERT_EQ(listing.compare(at, place.size(), place), 0);
    std::string rest = listing;
    rest.erase(at, listing.find('\n', at) + 1 - at);
    const std::string head = "Listing of p.obj: ' marks a byte of an offset in this module, * one added to an "
                             "imported name\n\nFile p.s\n";
    EXPECT_EQ(rest.substr(0, rest.find("\nSymbols\n")), head + rows);
    EXPECT_NE(rest.find("\nSIZE    2EE0  constant\n"), std::string::npos);
    EXPECT_NE(rest.find("\nL11999  2EDF  label\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.file("p.obj")));
}

}  // namespace

// --cycles: each instruction's cycles on its line's CPU in a column of 8
// before the source text; every other column as without the option.
TEST(AsmListingFile, CyclesColumnOnTheLinesCpu) {
    const std::string src =
        "\t.globl\tstart\n"
        "\t.macro\tpair\n"
        "\tinx\n"
        "\tiny\n"
        "\t.endm\n"
        "start\tlda\t$1234,x\n"
        "\tbne\tstart\n"
        "\tjmp\t($1234)\n"
        "\tlbeq\tstart\n"
        "\t.byte\t1,2\n"
        "\tpair\n"
        "\t.if\t0\n"
        "\tnop\n"
        "\t.endc\n"
        "\t.cpu\t65c02\n"
        "\tjmp\t($1234)\n"
        "\tstz\t$10\n"
        "\tbra\tstart\n";
    // By line: the cycles, blank where the line is no instruction of its CPU.
    const std::map<int, std::string> cycles = {
        {6, "4-5"}, {7, "2-4"}, {8, "5"}, {16, "6"}, {17, "3"}, {18, "3-4"}};
    orvtest::TempDir dir;
    orvtest::RunResult r = orva_in(dir, {{"p.s", src}}, {"-l", "--cycles", "p.s"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string with = orvtest::read_text(dir.file("p.lst"));
    orvtest::RunOptions here;
    here.cwd = dir.path();
    ASSERT_EQ(orvtest::run(ORVA_BIN, {"-l", "p.s"}, here).status, 0);
    const std::string without = orvtest::read_text(dir.file("p.lst"));

    std::istringstream in(with), plain(without);
    std::string row, plain_row;
    int rows_with_source = 0, expanded = 0;
    while (std::getline(in, row)) {
        ASSERT_TRUE(std::getline(plain, plain_row));
        if (row.size() <= 40 || plain_row.size() <= 40 || row == plain_row) {
            EXPECT_EQ(row, plain_row);
            continue;
        }
        // The column taken out leaves the row as it was.
        EXPECT_EQ(row.substr(0, 40) + row.substr(48), plain_row);
        std::string shown = row.substr(40, 8);
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        int line = std::atoi(row.substr(0, 6).c_str());
        if (row[6] == '+') {
            EXPECT_EQ(shown, "2") << row;  // inx and iny of the expansion
            ++expanded;
            continue;
        }
        auto it = cycles.find(line);
        EXPECT_EQ(shown, it == cycles.end() ? "" : it->second) << row;
        ++rows_with_source;
    }
    EXPECT_FALSE(std::getline(plain, plain_row));
    EXPECT_EQ(rows_with_source, 18);
    EXPECT_EQ(expanded, 2);
}
