// orvsim --test and --coverage on small projects built with the real tools:
// the lines and status of passing, failing, stopping and endless tests,
// setups and teardowns, every assertion of test.inc, cycle budgets, the
// JUnit file and the lcov tracefile (checked by xmllint and genhtml where
// they are installed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using orvtest::run;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

RunOptions in(const TempDir& dir) {
    RunOptions o;
    o.cwd = dir.path();
    return o;
}

// The line (from 1) of text that holds marker.
unsigned line_of(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    unsigned line = 1;
    for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
    return line;
}

std::string at_line(const std::string& file, const std::string& text, const std::string& marker) {
    return file + ":" + std::to_string(line_of(text, marker));
}

// Assembles each (name, source) with -g and links them without the
// start-up module into img.bin with its .dbg (img.dbg).
void build(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& sources,
           const std::vector<std::string>& link_options = {"-r"}) {
    std::vector<std::string> link = link_options;
    link.insert(link.end(), {"-g", "-o", "img.bin"});
    for (const auto& [name, text] : sources) {
        orvtest::write_file(dir.file(name), text);
        const RunResult a = run(ORVA_BIN, {"-q", "-g", name}, in(dir));
        ASSERT_EQ(a.status, 0) << a.out << a.err;
        link.push_back(name.substr(0, name.rfind('.')) + ".obj");
    }
    const RunResult l = run(ORVBIND_BIN, link, in(dir));
    ASSERT_EQ(l.status, 0) << l.out << l.err;
}

bool installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Passing, failing, stopping and endless tests.
const std::string kinds_source = R"(	.include "test.inc"
	.globl	TEST_PASS,TEST_FAILS,TEST_BRK,TEST_ENDLESS,TEST_SELF,TEST_EXIT,TEST_ILLEGAL,TEST_TINY
TEST_PASS
	lda	#2
	clc
	adc	#2
	assert_a #4
	rts
TEST_FAILS
	lda	#3
	assert_a #4		; fails here
	fail	"not reached"
TEST_BRK
	nop
	brk			; stops here
TEST_ENDLESS
@loop	inx			; endless
	jmp	@loop
TEST_SELF
	jmp	TEST_SELF	; jumps to itself
TEST_EXIT
	sta	$F002		; exit port
TEST_ILLEGAL
	.byte	$02		; JAM on the NMOS chips
TEST_TINY
	lda	#1
	rts
)";

}  // namespace

TEST(OrvsimTest, PassingFailingStoppingAndEndlessTests) {
    TempDir dir;
    build(dir, {{"kinds.s", kinds_source}});
    const std::string& s = kinds_source;
    const RunResult r = run(ORVSIM_BIN, {"--test", "--test-limit", "1000", "img.bin"}, in(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string brk_at = "$04" + std::string(r.out.substr(r.out.find("BRK at $04") + 10, 2));
    EXPECT_EQ(r.out, "ok TEST_PASS (24 cycles)\n"
                     "FAIL TEST_FAILS (" + at_line("kinds.s", s, "fails here") + ": A is $03, expected $04)\n"
                     "FAIL TEST_BRK (" + at_line("kinds.s", s, "stops here") + ": BRK at " + brk_at + ")\n"
                     "FAIL TEST_ENDLESS (" + at_line("kinds.s", s, "endless") +
                         ": step limit of 1000 instructions reached at " + r.out.substr(r.out.find("reached at ") + 11, 5) + ")\n"
                     "FAIL TEST_SELF (" + at_line("kinds.s", s, "jumps to itself") + ": jump to itself at " +
                         r.out.substr(r.out.find("jump to itself at ") + 18, 5) + ")\n"
                     "FAIL TEST_EXIT (" + at_line("kinds.s", s, "exit port") + ": exit port written with $00 at " +
                         r.out.substr(r.out.find("written with $00 at ") + 20, 5) + ")\n"
                     "FAIL TEST_ILLEGAL (" + at_line("kinds.s", s, "JAM on") + ": undocumented opcode $02 at " +
                         r.out.substr(r.out.find("opcode $02 at ") + 14, 5) + ")\n"
                     "ok TEST_TINY (8 cycles)\n"
                     "2 passed, 6 failed\n");

    // --filter picks by glob, in any case; all passed is status 0.
    const RunResult f = run(ORVSIM_BIN, {"--test", "--filter", "test_[pt]*", "img.bin"}, in(dir));
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out, "ok TEST_PASS (24 cycles)\nok TEST_TINY (8 cycles)\n2 passed, 0 failed\n");
    // The 6502x runs the JAM as one: a stop all the same.
    const RunResult x = run(ORVSIM_BIN, {"--test", "-c", "6502x", "--filter", "TEST_ILLEGAL", "img.bin"}, in(dir));
    EXPECT_NE(x.out.find("FAIL TEST_ILLEGAL (" + at_line("kinds.s", s, "JAM on") + ": JAM at $"), std::string::npos)
        << x.out;
    // The default budget ends the endless loop too.
    const RunResult e = run(ORVSIM_BIN, {"--test", "--filter", "*ENDLESS", "img.bin"}, in(dir));
    EXPECT_NE(e.out.find("step limit of 10000000 instructions"), std::string::npos) << e.out;
}

TEST(OrvsimTest, EachTestStartsFromTheLoadedImage) {
    // The first test changes memory and the stack; the second sees neither.
    const std::string src = R"(	.include "test.inc"
	.globl	TEST_DIRTY,TEST_CLEAN
TEST_DIRTY
	inc	cell
	pha
	pha
	rts			; returns through the pushed bytes
TEST_CLEAN
	assert_mem cell,#5
	tsx
	assert_x #$FD		; S at $FF, less the return address
	rts
cell	.byte	5
)";
    TempDir dir;
    build(dir, {{"fresh.s", src}});
    const RunResult r = run(ORVSIM_BIN, {"--test", "--test-limit", "50", "img.bin"}, in(dir));
    EXPECT_EQ(r.status, 1);
    // Its RTS went to $0001, where a BRK stops it (no line of the source).
    EXPECT_NE(r.out.find("FAIL TEST_DIRTY (BRK at $0001)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ok TEST_CLEAN ("), std::string::npos) << r.out;
}

TEST(OrvsimTest, SetupsAndTeardownsRunAroundTheirTests) {
    // Each fixture writes a letter; the outermost teardown shows them all.
    const std::string src = R"(	.include "test.inc"
	.globl	TEST_SETUP,TEST_TEARDOWN,TEST_G_SETUP,TEST_G_TEARDOWN
	.globl	TEST_G_ONE,TEST_G,TEST_GX,TEST_G_BAD
out	=	$F001
TEST_TEARDOWN
	lda	#'S'
	sta	out
	assert_output "-"	; shows the order
	rts
TEST_G_ONE
	lda	#'1'
	sta	out
	rts
TEST_G_SETUP
	lda	#'g'
	sta	out
	rts
TEST_SETUP
	lda	#'s'
	sta	out
	rts
TEST_G
	lda	#'0'
	sta	out
	rts
TEST_GX
	lda	#'x'
	sta	out
	rts
TEST_G_BAD
	fail	"bad"		; no teardown after it
TEST_G_TEARDOWN
	lda	#'G'
	sta	out
	rts
)";
    TempDir dir;
    build(dir, {{"fix.s", src}});
    const RunResult r = run(ORVSIM_BIN, {"--test", "--junit", "out.xml", "img.bin"}, in(dir));
    EXPECT_EQ(r.status, 1);
    const std::string order = at_line("fix.s", src, "shows the order");
    EXPECT_EQ(r.out, "FAIL TEST_G_ONE (" + order + ": output is \"sg1GS\", expected \"-\")\n"
                     "FAIL TEST_G (" + order + ": output is \"sg0GS\", expected \"-\")\n"
                     "FAIL TEST_GX (" + order + ": output is \"sxS\", expected \"-\")\n"
                     "FAIL TEST_G_BAD (" + at_line("fix.s", src, "no teardown") + ": bad)\n"
                     "0 passed, 4 failed\n");
    EXPECT_NE(orvtest::read_text(dir.file("out.xml")).find("<system-out>sg</system-out>"), std::string::npos);
}

TEST(OrvsimTest, EveryAssertionFailsWithItsLineAndValues) {
    // One passing test uses every assertion with registers and flags that
    // must come through unchanged; each other test fails one assertion.
    const std::string src = R"(	.include "test.inc"
	.globl	TEST_ALL_HOLD,TEST_A,TEST_A_MEM,TEST_X,TEST_Y,TEST_MEM,TEST_WORD,TEST_FLAG,TEST_BYTES
	.globl	TEST_OUTPUT,TEST_FAIL,TEST_CYCLES_AT,TEST_CYCLES_OVER,TEST_CYCLES_UNBEGUN
TEST_ALL_HOLD
	lda	#5
	ldx	#1
	ldy	#7
	sec
	assert_a #5
	assert_a five
	assert_a table+1
	assert_x #1
	assert_x one
	assert_y #7
	assert_mem five,#5
	assert_mem five,table+1
	assert_word pair,#$1234
	assert_bytes table,copy,3
	assert_flag C,1
	assert_flag Z,0
	assert_flag N,0
	bcc	@lost		; the flags kept
	cmp	#5
	bne	@lost
	cpx	#1
	bne	@lost
	cpy	#7
	bne	@lost
	lda	#'o'
	sta	$F001
	assert_output "o"
	lda	#'k'
	sta	$F001
	assert_output "k"
	rts
@lost	fail	"registers or flags changed"
TEST_A
	lda	#3
	assert_a #4		; a-fails
TEST_A_MEM
	lda	#3
	assert_a table+2	; a-mem-fails
TEST_X
	ldx	#$80
	assert_x one		; x-fails
TEST_Y
	assert_y #$FF		; y-fails
TEST_MEM
	assert_mem pair+1,#$13	; byte-fails
TEST_WORD
	assert_word pair,#$1235	; word-fails
TEST_FLAG
	lda	#0
	assert_flag Z,0		; flag-fails
TEST_BYTES
	assert_bytes table,other,3 ; bytes-fail
TEST_OUTPUT
	lda	#10
	sta	$F001
	assert_output "a"	; output-fails
TEST_FAIL
	fail	"no, never"	; fail-fails
TEST_CYCLES_AT
	cycles_begin
	jsr	six
	assert_cycles_at_most 14 ; JSR, NOP, RTS
	rts
TEST_CYCLES_OVER
	cycles_begin
	jsr	six
	assert_cycles_at_most 13 ; cycles-fail
TEST_CYCLES_UNBEGUN
	assert_cycles_at_most 100 ; unbegun
six	nop
	rts
five	.byte	5
one	.byte	1
table	.byte	4,5,6
copy	.byte	4,5,6
other	.byte	4,5,7
pair	.word	$1234
)";
    TempDir dir;
    build(dir, {{"asserts.s", src}});
    const RunResult r = run(ORVSIM_BIN, {"--test", "img.bin"}, in(dir));
    EXPECT_EQ(r.status, 1);
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 15u) << r.out;
    EXPECT_EQ(got[0].substr(0, 17), "ok TEST_ALL_HOLD ");
    // The labels' addresses, from the image's .dbg: "sym NAME label ADDR ...".
    const std::string dbg = orvtest::read_text(dir.file("img.dbg"));
    auto addr = [&dbg](const std::string& name) {
        const std::string head = "sym\t" + name + "\tlabel\t";
        const std::size_t at = dbg.find(head);
        EXPECT_NE(at, std::string::npos) << name;
        return "$" + dbg.substr(at + head.size(), 4);
    };
    // PAIR+1 and TABLE+2 by their addresses.
    const unsigned pair = std::stoul(addr("PAIR").substr(1), nullptr, 16);
    const unsigned table = std::stoul(addr("TABLE").substr(1), nullptr, 16);
    char pair1[32], table2[32];
    std::snprintf(pair1, sizeof pair1, "$%04X (PAIR+1)", pair + 1);
    std::snprintf(table2, sizeof table2, "$%04X (TABLE+2)", table + 2);
    const struct {
        std::string test, marker, message;
    } fails[] = {
        {"TEST_A", "a-fails", "A is $03, expected $04"},
        {"TEST_A_MEM", "a-mem-fails", "A is $03, expected $06"},
        {"TEST_X", "x-fails", "X is $80, expected $01"},
        {"TEST_Y", "y-fails", "Y is $00, expected $FF"},
        {"TEST_MEM", "byte-fails", std::string(pair1) + " is $12, expected $13"},
        {"TEST_WORD", "word-fails", addr("PAIR") + " (PAIR) is $1234, expected $1235"},
        {"TEST_FLAG", "flag-fails", "Z is 1, expected 0"},
        {"TEST_BYTES", "bytes-fail", std::string(table2) + " is $06, expected $07"},
        {"TEST_OUTPUT", "output-fails", "output is \"\\n\", expected \"a\""},
        {"TEST_FAIL", "fail-fails", "no, never"},
        {"TEST_CYCLES_AT", "", ""},
        {"TEST_CYCLES_OVER", "cycles-fail", "14 cycles, expected at most 13"},
        {"TEST_CYCLES_UNBEGUN", "unbegun", "assert_cycles_at_most without cycles_begin"},
    };
    for (std::size_t i = 0; i < std::size(fails); ++i) {
        SCOPED_TRACE(fails[i].test);
        const std::string& message = fails[i].message;
        const std::string want = fails[i].marker.empty()
                                     ? "ok " + fails[i].test + " ("
                                     : "FAIL " + fails[i].test + " (" + at_line("asserts.s", src, fails[i].marker) +
                                           ": " + message + ")";
        EXPECT_EQ(got[i + 1].substr(0, want.size()), want);
    }
    EXPECT_EQ(got[14], "2 passed, 12 failed");
}

TEST(OrvsimTest, ManyTestsReportInTheirOrder) {
    // Later tests run shorter, so that on several threads they end first.
    std::string src = "\t.include \"test.inc\"\n";
    std::string want;
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const std::string name = "TEST_N" + std::to_string(1000 + i);
        src += "\t.globl\t" + name + "\n" + name + "\n\tldx\t#" + std::to_string((n - i) % 256) +
               "\n@l\tdex\n\tbne\t@l\n\tassert_x #0\n\trts\n";
        want += name + "\n";
    }
    src += "\t.globl\tTEST_LAST\nTEST_LAST\n\tfail\t\"last\"\n";
    TempDir dir;
    build(dir, {{"many.s", src}});
    const RunResult r = run(ORVSIM_BIN, {"--test", "img.bin"}, in(dir));
    EXPECT_EQ(r.status, 1);
    std::istringstream lines(r.out);
    std::string line, names;
    while (std::getline(lines, line))
        if (line.rfind("ok ", 0) == 0) names += line.substr(3, line.find(' ', 3) - 3) + "\n";
    EXPECT_EQ(names, want);
    EXPECT_NE(r.out.find("FAIL TEST_LAST (many.s:"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 21), "300 passed, 1 failed\n");
}

TEST(OrvsimTest, TestsRunOnTheMachineOfTheTarget) {
    // On the C64, CHROUT prints; on the ROM board, an address between RAM
    // and ROM that is not the ACIA is a stop of the machine, with its line.
    const std::string src = R"(	.include "test.inc"
	.globl	TEST_CHROUT,TEST_DEVICE
TEST_CHROUT
	lda	#$41		; PETSCII's a
	jsr	$FFD2
	assert_output "a"
	rts
TEST_DEVICE
	lda	$6000		; no device here
	rts
)";
    const struct {
        const char* target;
        std::string out;
    } runs[] = {
        {"c64", "ok TEST_CHROUT ("},
        {"rom", "FAIL TEST_DEVICE (" + at_line("m.s", src, "no device here") + ": read of $6000 at $"},
    };
    for (const auto& t : runs) {
        SCOPED_TRACE(t.target);
        TempDir dir;
        build(dir, {{"m.s", src}}, {"-t", t.target, "-r"});
        const RunResult r = run(ORVSIM_BIN, {"--test", "--target", t.target, "img.bin"}, in(dir));
        EXPECT_NE(r.out.find(t.out), std::string::npos) << r.out << r.err;
    }
}

TEST(OrvsimTest, JunitFileForCiServers) {
    TempDir dir;
    build(dir, {{"kinds.s", kinds_source}});
    const RunResult r =
        run(ORVSIM_BIN, {"--test", "--test-limit", "100", "--junit", "results.xml", "img.bin"}, in(dir));
    EXPECT_EQ(r.status, 1);
    const std::string xml = orvtest::read_text(dir.file("results.xml"));
    EXPECT_NE(xml.find("<testsuite name=\"img\" tests=\"8\" failures=\"1\" errors=\"5\" skipped=\"0\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testcase name=\"TEST_PASS\" classname=\"img\" time=\"0.000024\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<failure message=\"" + at_line("kinds.s", kinds_source, "fails here") +
                       ": A is $03, expected $04\" type=\"assertion\">"),
              std::string::npos);
    EXPECT_NE(xml.find("<error message=\"" + at_line("kinds.s", kinds_source, "stops here") + ": BRK at $"),
              std::string::npos);
    if (!installed("xmllint")) GTEST_SKIP() << "xmllint is not installed: the file is not checked against the schema";
    const RunResult lint = run("/bin/sh", {"-c", "xmllint --noout --schema \"$0\" results.xml", JUNIT_SCHEMA}, in(dir));
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

TEST(OrvsimTest, CoverageCountsLinesAndBranches) {
    // Known counts: the loop's body runs three times, its branch is taken
    // twice and not taken once; a data line holds no instruction, and a
    // routine no test calls has count 0 and branches never reached.
    const std::string code = R"(	.globl	count3,unused
count3	ldx	#3
@loop	dex
	bne	@loop
	rts
unused	lda	#1
	beq	@out
@out	rts
table	.byte	1,2,3
)";
    const std::string tests = R"(	.include "test.inc"
	.globl	TEST_COUNT,count3
TEST_COUNT
	jsr	count3
	assert_x #0
	rts
)";
    TempDir dir;
    build(dir, {{"code.s", code}, {"code_test.s", tests}});
    const RunResult r = run(ORVSIM_BIN, {"--test", "--coverage", "cov.info", "img.bin"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string info = orvtest::read_text(dir.file("cov.info"));
    const std::string code_record = "SF:" + dir.file("code.s") +
                                    "\nDA:2,1\nDA:3,3\nDA:4,3\nDA:5,1\nDA:6,0\nDA:7,0\nDA:8,0\n"
                                    "BRDA:4,0,0,2\nBRDA:4,0,1,1\nBRDA:7,0,0,-\nBRDA:7,0,1,-\n"
                                    "BRF:4\nBRH:2\nLF:7\nLH:4\nend_of_record\n";
    EXPECT_NE(info.find(code_record), std::string::npos) << info;
    // The test's own lines count; the assertions' lines are left out.
    EXPECT_NE(info.find("SF:" + dir.file("code_test.s") + "\nDA:4,1\nDA:6,1\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("test.inc"), std::string::npos);
    EXPECT_EQ(info.substr(0, 3), "TN:");

    // A plain run counts too: the start-up module calls start once.
    const std::string prog = R"(	.globl	start,count3
start	jsr	count3
	jsr	count3
	rts
)";
    TempDir plain;
    build(plain, {{"code.s", code}, {"main.s", prog}}, {});
    const RunResult p = run(ORVSIM_BIN, {"--coverage", "run.info", "img.bin"}, in(plain));
    EXPECT_EQ(p.status, 0) << p.err;
    const std::string run_info = orvtest::read_text(plain.file("run.info"));
    EXPECT_NE(run_info.find("DA:3,6\nDA:4,6\nDA:5,2\n"), std::string::npos) << run_info;
    EXPECT_NE(run_info.find("BRDA:4,0,0,4\nBRDA:4,0,1,2\n"), std::string::npos) << run_info;

    if (!installed("genhtml")) GTEST_SKIP() << "genhtml (lcov) is not installed: the report is not made";
    // lcov reads the same sums: code.s and the test's two lines.
    const RunResult sum = run("/bin/sh", {"-c", "lcov --summary cov.info --rc lcov_branch_coverage=1 2>&1"}, in(dir));
    EXPECT_NE(sum.out.find("lines......: 66.7% (6 of 9 lines)"), std::string::npos) << sum.out;
    EXPECT_NE(sum.out.find("branches...: 50.0% (2 of 4 branches)"), std::string::npos) << sum.out;
    const RunResult html = run("/bin/sh", {"-c", "genhtml --branch-coverage -q -o html cov.info 2>&1"}, in(dir));
    EXPECT_EQ(html.status, 0) << html.out;
    EXPECT_EQ(html.out.find("WARNING"), std::string::npos) << html.out;
    EXPECT_EQ(html.out.find("ERROR"), std::string::npos) << html.out;
    EXPECT_TRUE(orvtest::file_exists(dir.file("html/index.html")));
}

TEST(OrvsimTest, RefusalsAndOutputsAllOrNothing) {
    TempDir dir;
    build(dir, {{"kinds.s", kinds_source}});
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"--junit", "x.xml", "img.bin"}, "orvsim: --filter, --junit and --test-limit go with --test\n"},
        {{"--test", "-i", "img.bin"}, "orvsim: --test does not go with -i, -p, -t, -r, -o or -g\n"},
        {{"--test", "--test-limit", "0", "img.bin"}, "orvsim: bad value for --test-limit: 0\n"},
        {{"--test", "--filter"}, "orvsim: --filter needs a value\n"},
        {{"--coverage", "c.info", "-p", "img.bin"}, "orvsim: --coverage does not go with -i, -p or -t\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.err);
        const RunResult r = run(ORVSIM_BIN, c.args, in(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    const RunResult none = run(ORVSIM_BIN, {"--test", "--filter", "NOPE*", "img.bin"}, in(dir));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "orvsim: img.bin: no tests match NOPE*\n");
    const RunResult over = run(ORVSIM_BIN, {"--test", "--coverage", "./img.bin", "img.bin"}, in(dir));
    EXPECT_EQ(over.err, "orvsim: --coverage ./img.bin would overwrite an input\n");

    // Without its .dbg the image has no names and no lines.
    std::rename(dir.file("img.dbg").c_str(), dir.file("away.dbg").c_str());
    const RunResult bare = run(ORVSIM_BIN, {"--test", "img.bin"}, in(dir));
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err, "orvsim: img.bin: no names to find its tests by (link it with orvbind -g, or give -m MAPFILE)\n");
    const RunResult nocov = run(ORVSIM_BIN, {"--coverage", "c.info", "img.bin"}, in(dir));
    EXPECT_EQ(nocov.err, "orvsim: img.bin: --coverage needs the image's debug information (img.dbg, or -d)\n");
    // A map names the tests too, by address; without lines, a failure
    // gives the assertion's address.
    ASSERT_EQ(run(ORVBIND_BIN, {"-r", "-m", "-o", "mapped.bin", "kinds.obj"}, in(dir)).status, 0);
    const RunResult mapped =
        run(ORVSIM_BIN, {"--test", "-m", "mapped.map", "--filter", "TEST_[FT]*", "mapped.bin"}, in(dir));
    EXPECT_EQ(mapped.status, 1);
    EXPECT_EQ(mapped.out.substr(0, 18), "FAIL TEST_FAILS ($") << mapped.out;
    EXPECT_EQ(mapped.out.substr(22), ": A is $03, expected $04)\nok TEST_TINY (8 cycles)\n1 passed, 1 failed\n")
        << mapped.out;
    // -d names it.
    const RunResult named = run(ORVSIM_BIN, {"--test", "--filter", "TEST_PASS", "-d", "away.dbg", "img.bin"}, in(dir));
    EXPECT_EQ(named.out, "ok TEST_PASS (24 cycles)\n1 passed, 0 failed\n");

    // One output that cannot be written: neither is written, old ones stay.
    orvtest::write_file(dir.file("old.xml"), "old");
    const RunResult partial = run(ORVSIM_BIN, {"--test", "-d", "away.dbg", "--junit", "old.xml", "--coverage",
                                               "no/such/dir/c.info", "img.bin"}, in(dir));
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.err.find("Can't write"), std::string::npos) << partial.err;
    EXPECT_EQ(orvtest::read_text(dir.file("old.xml")), "old");
}

// The text of doc from the line beginning with first up to the line before
// the next one beginning with end.
static std::string doc_block(const std::string& doc, const std::string& first, const std::string& end) {
    const std::size_t from = doc.find("\n" + first);
    EXPECT_NE(from, std::string::npos) << first;
    if (from == std::string::npos) return "";
    const std::size_t to = doc.find("\n" + end, from + 1);
    EXPECT_NE(to, std::string::npos) << end;
    return doc.substr(from + 1, to == std::string::npos ? std::string::npos : to - from);
}

// The manual's example, built from its own two files, prints the lines,
// the status and the coverage figures the manual shows.
TEST(OrvsimTest, TheManualsExampleRunsAsShown) {
    const std::string doc = orvtest::read_text(std::string(DOCS_DIR) + "/testing.md");
    const std::string command = "$ orvsim --test --junit tests.xml --coverage tests.info tests.bin\n";
    const std::string shown = doc_block(doc, command, "$ echo $?");
    ASSERT_FALSE(shown.empty());
    TempDir dir;
    build(dir, {{"square.s", doc_block(doc, "; square.s:", "```")},
                {"square_test.s", doc_block(doc, "; square_test.s", "```")}});
    const RunResult r = run(ORVSIM_BIN, {"--test", "--coverage", "tests.info", "img.bin"}, in(dir));
    EXPECT_EQ(command + r.out, shown);
    EXPECT_NE(doc.find(shown + "$ echo $?\n" + std::to_string(r.status) + "\n"), std::string::npos) << r.status;

    if (!installed("genhtml")) GTEST_SKIP() << "genhtml (lcov) is not installed: the report is not made";
    const RunResult html = run("/bin/sh", {"-c", "genhtml --branch-coverage -o coverage tests.info 2>&1"}, in(dir));
    EXPECT_EQ(html.status, 0) << html.out;
    for (const char* figure : {"  lines......: ", "  branches...: "}) {
        const std::string line = doc_block(doc, figure, "");
        EXPECT_NE(html.out.find(line), std::string::npos) << line << html.out;
    }
}
