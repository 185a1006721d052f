// Lines in a false branch, the columns of messages about directives and
// macro calls, and the listing line of a second report made for one line.
#include <gtest/gtest.h>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::hex;

namespace {

struct Case {
    const char* source;
    const char* err;  // the whole error stream
    int status;
};

void expect_case(const Case& c) {
    Result r = run_orva(c.source);
    EXPECT_EQ(r.err, c.err) << c.source;
    EXPECT_EQ(r.status, c.status) << c.source;
    EXPECT_EQ(r.has_obj, c.status == 0) << c.source;
}

// An operation that is not known, a call of a macro defined only when the
// condition holds among them, is skipped in a false branch like every
// other line; a second .else is an error; .end ends the file even there.
TEST(AsmLineReports, FalseBranches) {
    const Case cases[] = {
        {" .if 0\n trace 'A'\n bogus 1\n1abc\n .endc\n nop\n", "", 0},
        {"DEBUG = 0\n .if DEBUG\n .macro trace c\n lda #c\n .endm\n .endc\n .if DEBUG\n trace 'A'\n .endc\n",
         "", 0},
        {" .ifz 1\n .if 1\n frob\n .else\n frob\n .endc\n .endc\n", "", 0},
        {" .if 1\n nop\n .else\n nop\n .else\n nop\n .endc\n",
         "t.s:5:2: error: a second .else in one conditional\n", 1},
        {" .if 0\n .if 1\n .else\n .else\n .endc\n .endc\n", "t.s:4:2: error: a second .else in one conditional\n", 1},
        {" .if 1\n frob\n .endc\n", "t.s:2:2: error: Bogus line: 'frob' is neither an instruction nor a directive\n", 1},
        {" nop\n .if 0\n .end\n .endc\n", "t.s:2:2: error: .if without .endc at the end of the file\n", 1},
    };
    for (const Case& c : cases) expect_case(c);
    Result r = run_orva(" .if 0\n bogus\n .else\n nop\n .endc\n");
    EXPECT_EQ(hex(segment(r.module)), "EA");
}

// Messages that name the column of the directive, the file name or the
// first argument too many.
TEST(AsmLineReports, Columns) {
    const Case cases[] = {
        {"  .include \"gone.inc\"\n", "t.s:1:12: error: can't open include file 'gone.inc': No such file or directory\n",
         1},
        {" .macro two a,b\n .endm\n two 1,2,3,4\n", "t.s:3:10: error: macro two takes 2 arguments, 4 given\n", 1},
        {"   .else\n", "t.s:1:4: error: .else without .if\n", 1},
        {"\t.endc\n", "t.s:1:2: error: .endc without .if\n", 1},
    };
    for (const Case& c : cases) expect_case(c);
}

// A second error of one line found at the end of the pass prints the empty
// line in place of the listing line, as any second error of a line does;
// the same line reported again after another line's error is listed again.
TEST(AsmLineReports, SecondReportOfALineAtTheEndOfThePass) {
    Result r = run_orva("a nop\n .byte <a-b>/0, <a-b>/0\nb nop\n .byte <a-b>/0\n");
    const std::string line2 = "    2                             .byte <a-b>/0,<a-b>/0\n";
    const std::string line4 = "    4                             .byte <a-b>/0\n";
    EXPECT_NE(r.out.find(line2 + "Error: division by zero\n\nError: division by zero\n" + line4 +
                         "Error: division by zero\n3 errors\n"),
              std::string::npos)
        << r.out;
    // The line's first report made during the pass counts as well.
    const std::string first = "    1                             .byte 1/<b-a>,300\n";
    const std::string too_big = "Error: value 300 ($12C) does not fit in a byte (-128 to 255)\n";
    const std::string lda = "    2                             lda   #1,2\nError: too many operands\n";
    r = run_orva(" .byte 1/<b-a>,300\na\nb\n");
    EXPECT_NE(r.out.find(first + too_big + "\nError: division by zero\n"), std::string::npos) << r.out;
    r = run_orva(" .byte 1/<b-a>,300\n lda #1,2\na\nb\n");
    EXPECT_NE(r.out.find(first + too_big + lda + first + "Error: division by zero\n"), std::string::npos)
        << r.out;
}

}  // namespace
