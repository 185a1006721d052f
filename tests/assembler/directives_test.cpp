// The directives and the option added for programs written the way other
// assemblers' users write them: -D, .ifdef/.ifndef, .elif, relations in
// conditions, .fill, .null/.asciiz, .incbin, .rept/.endr, .error/.warning
// and .assert. Each gives exactly the object of the same program written
// without it, and each misuse is reported in FILE:LINE:COL form.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

// The object orva makes of t.s among files; the run must be clean.
Bytes object_of(const Files& files, const std::vector<std::string>& args = {}) {
    // Each call has a directory of its own, so an object left by one run cannot be taken for the
    // result of another.
    TempDir dir;
    std::vector<std::string> all = args;
    // The source is put after the whole list, because an option and its value can be two separate
    // entries, such as "-D", "C", and nothing may come between them.
    all.push_back("t.s");
    RunResult r = orva_in(dir, files, all);
    EXPECT_EQ(r.status, 0) << files.at("t.s") << r.out << r.err;
    // A warning leaves the status at 0, so it has to be looked for in the text.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << files.at("t.s") << r.err;
    // A run without an object gives an empty result instead of a failed read, and the caller has
    // to tell that apart from a real object.
    return orvtest::file_exists(dir.file("t.obj")) ? orvtest::read_bytes(dir.file("t.obj")) : Bytes{};
}

// One comparison of two programs. The args go only to the first of them, so the plain text has to
// spell out whatever -D or -I supplied: with -DA=5, " .byte A" is matched by " .byte 5".
struct Same {
    const char* what;
    Files with;         // t.s and the files it needs
    const char* plain;  // t.s written without the directive
    std::vector<std::string> args = {};
};

void expect_same(const std::vector<Same>& cases) {
    for (const Same& c : cases) {
        Bytes with = object_of(c.with, c.args);
        Bytes plain = object_of({{"t.s", c.plain}});
        // Two failed runs would both give empty bytes and compare equal, so at least the plain
        // program must have produced an object.
        EXPECT_FALSE(plain.empty()) << c.what;
        // The whole object files are compared, not just their segment bytes, so a difference in
        // symbols or relocation shows up too. That is why plain texts keep labels and constants
        // that no operand uses.
        EXPECT_EQ(orvtest::hex(with), orvtest::hex(plain)) << c.what;
    }
}

// One faulty or doubtful program and a text its run must print. The default status suits errors; a
// case that only warns has to give {} for args in order to reach the last member and set it to 0.
struct Misuse {
    Files files;
    std::string expected;  // a line of the error stream, or of standard output
    std::vector<std::string> args = {};
    int status = 1;
};

void expect_reports(const std::vector<Misuse>& cases) {
    for (const Misuse& c : cases) {
        TempDir dir;
        std::vector<std::string> all = c.args;
        all.push_back("t.s");
        RunResult r = orva_in(dir, c.files, all);
        // Some expected texts have the "Error: ..." form of the listing and others the
        // FILE:LINE:COL form of the error stream. Joining the streams lets one search serve both,
        // but a case does not show which stream carried its text.
        std::string both = r.out + r.err;
        // The text may be found anywhere, and further messages are accepted. A newline at the end
        // of an expected text fixes where the message stops; a case without one checks only a
        // fragment.
        EXPECT_NE(both.find(c.expected), std::string::npos) << c.files.at("t.s") << "\n" << both;
        EXPECT_EQ(r.status, c.status) << c.files.at("t.s");
    }
}

// Bytes from 94 up stand in branches that must be skipped, so a wrongly taken branch shows up as
// an extra byte. Likewise 1/0 stands where evaluating it would report a division by zero and spoil
// the run.
TEST(AsmDirectives, ConditionsWithRelationsAndElif) {
    // A relation gives 1 or 0 and is taken left to right: 1<2==1 is 1==1, which holds, and .ifz
    // 1>2 is taken because 1>2 is 0. In 1<<2> the first < compares and the second opens a bracket,
    // so it reads 1 < 2. With V = 2 both .elif V==2 hold, but only the first gives its byte.
    // .ifdef goes by what has been read so far: LATER is defined at the end, so .ifndef LATER is
    // taken.
    expect_same({
        {"each relation, true and false",
         {{"t.s", "V = 3\n"
                  " .if V==3\n .byte 1\n .endc\n .if V==4\n .byte 99\n .endc\n"
                  " .if V!=4\n .byte 2\n .endc\n .if V!=3\n .byte 99\n .endc\n"
                  " .if V<4\n .byte 3\n .endc\n .if V<3\n .byte 99\n .endc\n"
                  " .if V<=3\n .byte 4\n .endc\n .if V<=2\n .byte 99\n .endc\n"
                  " .if V>2\n .byte 5\n .endc\n .if V>3\n .byte 99\n .endc\n"
                  " .if V>=3\n .byte 6\n .endc\n .if V>=4\n .byte 99\n .endc\n"
                  " .if -1<0\n .byte 7\n .endc\n"}},
         "V = 3\n .byte 1,2,3,4,5,6,7\n"},
        {"taken after the other operators; brackets keep < and >",
         {{"t.s", " .if 2+2==4\n .byte 1\n .endc\n .if <1+1>*2==4\n .byte 2\n .endc\n"
                  " .if 1<<2>\n .byte 3\n .endc\n .if 1<2==1\n .byte 4\n .endc\n"
                  " .ifz 1>2\n .byte 5\n .endc\n"}},
         " .byte 1,2,3,4,5\n"},
        {".elif: the first branch that holds, else .else; forms of the family",
         {{"t.s", "V = 2\n"
                  " .if V==1\n .byte 1\n .elif V==2\n .byte 2\n .elif V==2\n .byte 99\n .else\n .byte 98\n .endc\n"
                  " .if V==1\n .byte 97\n .elif V==5\n .byte 96\n .else\n .byte 3\n .endc\n"
                  " .if V\n .byte 4\n .elif 1\n .byte 95\n .endc\n"
                  " .ifz V\n .byte 94\n .elifz V-2\n .byte 5\n .endc\n"
                  " .if 0\n .elifnz V\n .byte 6\n .endc\n"}},
         "V = 2\n .byte 2,3,4,5,6\n"},
        {".elif inside a false branch, and after a taken one, is not evaluated",
         {{"t.s", " .if 0\n .if 1\n .byte 99\n .elif 1/0\n .byte 98\n .endc\n .endc\n"
                  " .if 1\n .byte 1\n .elif 1/0\n .byte 97\n .endc\n"}},
         " .byte 1\n"},
        {".ifdef/.ifndef: a label, a constant, -D, a local label; later ones do not count",
         {{"t.s", "lab nop\nK = 0\n"
                  " .ifdef lab\n .byte 1\n .endc\n .ifdef K\n .byte 2\n .endc\n .ifdef DBG\n .byte 3\n .endc\n"
                  " .ifndef LATER\n .byte 4\n .endc\n .ifdef LATER\n .byte 99\n .endc\n"
                  "@l nop\n .ifdef @l\n .byte 5\n .endc\n .ifndef NONE\n .byte 6\n .else\n .byte 98\n .endc\n"
                  "LATER nop\n"}},
         "lab nop\n .byte 1,2,3,4\n@l nop\n .byte 5,6\nLATER nop\n",
         {"-DDBG"}},
    });
}

TEST(AsmDirectives, DefineOnTheCommandLine) {
    // A value may be an expression, so B is $10+2 = 18, and a name without a value is 1. A
    // definition acts as if it stood before the first line: V is 2 until the source sets it to 9,
    // and the byte already made keeps the 2. VERSION*256 is 3*256 = $300.
    expect_same({
        {"-DNAME=VALUE, -D NAME=VALUE and -D NAME (1)",
         {{"t.s", " .byte A,B,C\n lda #A\n"}},
         " .byte 5,18,1\n lda #5\n",
         {"-DA=5", "-D", "B=$10+2", "-D", "C"}},
        {"a source = may change it",
         {{"t.s", " .byte V\nV = 9\n .byte V\n"}}, " .byte 2,9\n", {"-DV=2"}},
        {"the value is a constant in every operand, also in a condition",
         {{"t.s", " .if VERSION>=2\n .word VERSION*256\n .endc\n"}}, " .word $300\n", {"-DVERSION=3"}},
    });
}

TEST(AsmDirectives, DataBlocks) {
    Files bin = {{"data.bin", std::string("\x01\x02\x03\x04\x05", 5)}};
    // The lambda copies bin on each call, so a case can add its own t.s without changing the files
    // of another.
    auto with_bin = [&](const std::string& src, Files more = {}) {
        Files f = bin;
        f["t.s"] = src;
        for (auto& [k, v] : more) f[k] = v;
        return f;
    };
    // Counts and lengths of 0 are valid and give no bytes. An offset equal to the file's size is
    // valid too: offset 5 in the five bytes gives an empty tail, while 6 is an error among the
    // misuses below. So the five .incbin lines give 1 to 5, then 4,5 from offset 3, then 2,3 from
    // offset 1 with length 2, then nothing twice. In the last case b.bin is found in sub because
    // a.inc is there, and c.bin only through -Iinc.
    expect_same({
        {".fill N, .fill N,VALUE, .fill 0, a byte of a label",
         {{"t.s", "s .fill 3\n .fill 2,$ab\n .fill 0,7\n .fill 2,-1\n .fill 2,s^\n .fill 1,'A'\n"}},
         "s .byte 0,0,0,$ab,$ab,$ff,$ff,s^,s^,65\n"},
        {"a label on .fill marks its first byte",
         {{"t.s", " nop\nt .fill 2,1\n jmp t\n"}}, " nop\nt .byte 1,1\n jmp t\n"},
        {".null and .asciiz: the bytes and a 0",
         {{"t.s", "m .null \"hi, there\"\n .asciiz \"A\",66\n lda m\n"}},
         "m .byte \"hi, there\",0\n .byte \"A\",66,0\n lda m\n"},
        {".incbin whole, from an offset, a length, an empty tail",
         with_bin("d .incbin \"data.bin\"\n .incbin \"data.bin\",3\n .incbin \"data.bin\",1,2\n"
                  " .incbin \"data.bin\",5\n .incbin \"data.bin\",0,0\n jmp d\n"),
         "d .byte 1,2,3,4,5,4,5,2,3\n jmp d\n"},
        {".incbin found beside the including file, then in -I folders",
         {{"t.s", " .include \"sub/a.inc\"\n .incbin \"c.bin\"\n"},
          {"sub/a.inc", " .incbin \"b.bin\"\n"},
          {"sub/b.bin", "B"},
          {"inc/c.bin", "C"}},
         " .byte \"BC\"\n", {"-Iinc"}},
    });
}

TEST(AsmDirectives, Repetition) {
    expect_same({
        {"a table of squares", {{"t.s", " .rept 8,I\n .byte I*I\n .endr\n"}}, " .byte 0,1,4,9,16,25,36,49\n"},
        {"0 times, and a count from a constant",
         {{"t.s", "N = 2\n .rept 0\n .byte 99\n .endr\n .rept N\n nop\n .endr\n"}}, "N = 2\n nop\n nop\n"},
        {"an empty body leaves the counter N-1, and .rept 0 leaves it -1",
         {{"t.s", " .rept 4,I\n .endr\n .byte I\n .rept 0,J\n .byte 99\n .endr\n .rept 0,K\n .endr\n .word J,K\n"}},
         " .byte 3\n .word -1,-1\n"},
        {"nested, each with its counter; the counter stays a constant",
         {{"t.s", " .rept 2,J\n .rept 3,K\n .byte J*16+K\n .endr\n .endr\n .byte J,K\n"}},
         " .byte 0,1,2,16,17,18,1,2\n"},
        {"@ labels are new in each repetition; a label marks the first byte",
         {{"t.s", "r .rept 2\n@l dex\n bne @l\n .endr\n jmp r\n"}},
         "r\nl1 dex\n bne l1\nl2 dex\n bne l2\n jmp r\n"},
        {"in a macro body, and macros and conditionals in a body",
         {{"t.s", " .macro tab n\n .rept n,I\n .byte n+I\n .endr\n .endm\n"
                  " .macro one v\n .byte v\n .endm\n"
                  " tab 2\n .rept 3,I\n .if I!=1\n one I\n .endc\n .endr\n"}},
         " .byte 2,3,0,2\n"},
        {"lines that refer to labels after the repetitions",
         {{"t.s", " .rept 2,I\n .word tab+<I*2>\n lda #<tabend-tab>\n .endr\ntab .word 1,2\ntabend\n"}},
         " .word tab\n lda #<tabend-tab>\n .word tab+2\n lda #<tabend-tab>\ntab .word 1,2\ntabend\n"},
    });
}

TEST(AsmDirectives, ChecksInTheSource) {
    // An assertion adds no bytes, so the plain text simply lacks it. The label end is defined
    // after the assertion that uses it, which can be judged only once the whole source is read:
    // end is at 3 and tab at 0, and 3>2 holds.
    expect_same({
        {"assertions that hold, on the line and at the end; .error in a false branch",
         {{"t.s", "tab .byte 1,2,3\ntabend\n .assert tabend-tab==3\n .assert tabend-tab<=256,\"table over a page\"\n"
                  " .assert 2>1\n .assert end-tab>2\n .if 0\n .error \"not here\"\n .warning \"nor here\"\n .endc\n"
                  " .ifdef NONE\n .error \"NONE is set\"\n .endc\nend nop\n"}},
         "tab .byte 1,2,3\ntabend\nend nop\n"},
    });
    // A warning is seen and not counted: the object is written.
    TempDir dir;
    // object_of rejects any warning, so this run is made directly. The error stream is compared
    // whole, which also rules out a second message.
    RunResult r = orva_in(dir, {{"t.s", " nop\n .warning \"check the table\"\n"}}, {"t.s"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "t.s:2:2: warning: check the table\n");
    EXPECT_TRUE(orvtest::file_exists(dir.file("t.obj")));
}

TEST(AsmDirectives, Misuses) {
    std::string five("\x01\x02\x03\x04\x05", 5);
    expect_reports({
        {{{"t.s", " .elif 1\n"}}, "t.s:1:2: error: .elif without .if\n"},
        {{{"t.s", " .if 1\n .else\n .elifz 0\n .endc\n"}}, "t.s:3:2: error: .elifz after .else\n"},
        {{{"t.s", " .if 1==\n .endc\n"}}, "Error: eval error: bogus operand '"},
        {{{"t.s", " .byte 1==1\n"}}, "t.s:1:9: error: unexpected character '=' in the operand\n"},
        // A blank ends the operand: the relation would silently be a comment.
        {{{"t.s", "V = 3\n .if V >= 2\n .endc\n"}},
         "t.s:2:8: warning: the blank ends the operand, so '>= 2' is a comment; write 'V>=2'\n", {}, 0},
        // Each side of a relation is judged for the usual precedence.
        {{{"t.s", " .if 2+3*4==20\n .endc\n"}},
         "t.s:1:6: warning: operators are taken left to right: 2+3*4 is 20 here; write 2+<3*4> for 14\n", {}, 0},
        {{{"t.s", " .assert 20==2+3*4\n"}},
         "t.s:1:14: warning: operators are taken left to right: 2+3*4 is 20 here; write 2+<3*4> for 14\n", {}, 0},
        {{{"t.s", " .assert 1 != 2,\"x\"\n"}},
         "t.s:1:12: warning: the blank ends the operand, so '!= 2' is a comment; write '1!=2'\n", {}, 0},
        {{{"t.s", "l nop\n .if l>1\n .endc\n"}}, "t.s:2:6: error: relocatable value where a constant is required\n"},
        {{{"t.s", " .ifdef a+b\n .endc\n"}}, "t.s:1:9: error: 'a+b' is not a name\n"},
        {{{"t.s", " .ifndef\n .endc\n"}}, "Error: operand required\n"},
        {{{"t.s", " .byte 1\n"}}, "orva: 'X' is not made of numbers\n", {"-DB=X"}},
        {{{"t.s", " .byte 1\n"}}, "orva: '9x' is not a name\n", {"-D9x=1"}},
        {{{"t.s", " .byte 1\n"}}, "orva: '' is not a name\n", {"-D=5"}},
        {{{"t.s", " .byte 1\n"}}, "orva: '$1G': malformed number '$1G'\n", {"-DX=$1G"}},
        {{{"t.s", "X nop\n"}}, "t.s:1:1: error: 'X' already defined at the command line (-D)\n", {"-DX=0"}},
        {{{"t.s", " .fill -1\n"}}, "t.s:1:8: error: the count of .fill must not be negative: -1\n"},
        {{{"t.s", " .fill l\nl nop\n"}}, "t.s:1:8: error: relocatable value where a constant is required\n"},
        {{{"t.s", " .fill 2,300\n"}}, "t.s:1:10: error: value 300 ($12C) does not fit in a byte (-128 to 255)\n"},
        {{{"t.s", "l .fill 2,l\n"}}, "Error: internal error, byte not hi or low?\n"},
        {{{"t.s", " .fill 1,2,3\n"}}, "t.s:1:12: error: too many operands\n"},
        {{{"t.s", " .fill 70000\n"}}, "Error: block of 70000 bytes does not fit a segment\n"},
        {{{"t.s", " .null\n"}}, "Error: operand required\n"},
        {{{"t.s", " .null \"ab\n"}}, "t.s:1:8: error: unterminated string\n"},
        {{{"t.s", " nop\n .incbin \"gone.bin\"\n"}},
         "t.s:2:10: error: can't open binary file 'gone.bin': No such file or directory\n"},
        {{{"t.s", " .incbin \"sub\"\n"}, {"sub/x", ""}}, "t.s:1:10: error: can't open binary file 'sub': Is a directory\n"},
        {{{"t.s", " .incbin \"/dev/zero\"\n"}},
         "t.s:1:10: error: can't open binary file '/dev/zero': not a regular file\n"},
        {{{"t.s", " .incbin \"d.bin\",6\n"}, {"d.bin", five}},
         "t.s:1:18: error: offset 6 is past the end of 'd.bin' (5 bytes)\n"},
        {{{"t.s", " .incbin \"d.bin\",2,4\n"}, {"d.bin", five}},
         "t.s:1:20: error: offset 2 and length 4 go past the end of 'd.bin' (5 bytes)\n"},
        {{{"t.s", " .incbin \"d.bin\",-1\n"}, {"d.bin", five}},
         "t.s:1:18: error: the offset of .incbin must not be negative: -1\n"},
        {{{"t.s", " .incbin d.bin\n"}}, "t.s:1:10: error: .incbin needs a file name in double quotes\n"},
        {{{"t.s", " .rept -2\n nop\n .endr\n"}}, "t.s:1:8: error: the count of .rept must not be negative: -2\n"},
        {{{"t.s", " .rept n\n nop\n .endr\nn = 2\n"}},
         "t.s:1:8: error: relocatable value where a constant is required\n"},
        {{{"t.s", " .rept 2,1+1\n .endr\n"}}, "t.s:1:10: error: '1+1' is not a name\n"},
        {{{"t.s", "l nop\n .rept 2,l\n .endr\n"}}, "error: 'l' is a label (defined at t.s:1)"},
        {{{"t.s", " .endr\n"}}, "t.s:1:2: error: .endr without .rept\n"},
        {{{"t.s", " nop\n .rept 2\n nop\n"}}, "t.s:2:2: error: .rept without .endr at the end of the file\n"},
        {{{"t.s", " .rept 2\n .byte 1,300\n .endr\n"}},
         "t.s:2: error: value 300 ($12C) does not fit in a byte (-128 to 255) (in repetition 2 of .rept at t.s:1)\n"},
        {{{"t.s", " .rept 1000\n .rept 1000\n .blkb 0\n .endr\n .endr\n"}},
         "error: macro expansions and repetitions make more than 200000 lines; .rept is not expanded"},
        {{{"t.s", " .macro m\n .rept 1\n m\n .endr\n .endm\n m\n"}}, "nested deeper than 64"},
        {{{"t.s", " nop\n .error \"stop: \"\"x\"\"\"\n"}}, "Error: .error needs a text in double quotes\n"},
        {{{"t.s", " nop\n .error \"stop here, now\"\n"}}, "    2                             .error \"stop here, now\"\nError: stop here, now\n"},
        {{{"t.s", " nop\n .error \"stop here, now\"\n"}}, "t.s:2:2: error: stop here, now\n"},
        {{{"t.s", " .assert 1==2\n"}}, "t.s:1:10: error: assertion failed: 1==2\n"},
        {{{"t.s", " .assert 2>3,\"two is not over three\"\n"}}, "t.s:1:10: error: two is not over three\n"},
        {{{"t.s", "t .blkb 300\nte\n .assert te-t<=256,\"table over a page\"\n"}}, "t.s:3:10: error: table over a page\n"},
        {{{"t.s", " .assert K==1\nK = 2\n"}}, "t.s:1:10: error: assertion failed: K==1\n"},
        {{{"t.s", "l nop\n .assert l\n"}}, "t.s:2:10: error: relocatable value where a constant is required\n"},
        {{{"t.s", " .assert 1,nope\n"}}, "t.s:1:12: error: .assert needs a text in double quotes\n"},
    });
}

// One source covers both outputs: .rept for the lines marked "+", and .incbin for a file that has
// to appear among the dependencies.
TEST(AsmDirectives, ListingAndDependencies) {
    TempDir dir;
    RunResult r = orva_in(dir,
                          {{"t.s", " .rept 2,I\n .byte I\n .endr\n .incbin \"d.bin\"\n .fill 2,7\n"}, {"d.bin", "AB"}},
                          {"-l", "-M", "t.s"});
    // The checks below read files this run writes, so the test stops here if it failed.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string lst = orvtest::read_text(dir.file("t.lst"));
    // The body as read, then each repetition's lines as a macro's are.
    EXPECT_NE(lst.find("     1                                   .rept 2,I\n"
                       "     2                                   .byte I\n"
                       "     3                                   .endr\n"
                       "     2+ 0000  00                         .byte I\n"
                       "     2+ 0001  01                         .byte I\n"
                       "     4  0002  41 42                      .incbin \"d.bin\"\n"
                       "     5  0004  07 07                      .fill 2,7\n"),
              std::string::npos)
        << lst;
    // The file taken in by .incbin is a prerequisite beside the source. It also gets a rule of its
    // own with no prerequisites, so that make does not stop with an error when d.bin is later
    // removed. The source gets no such rule.
    EXPECT_EQ(orvtest::read_text(dir.file("t.d")), "t.obj: t.s d.bin\n\nd.bin:\n");
}

}  // namespace
