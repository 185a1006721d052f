// Options orva does not know, options missing their value, and --strict,
// with which every warning is an error and no name is imported unless
// declared with .globl.
#include <gtest/gtest.h>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::file_exists;
using orvtest::TempDir;
using orvtest::write_file;

namespace {

struct OptionCase {
    std::vector<std::string> args;
    const char* err;
    int status;
};

TEST(AsmOptions, OptionsOrvaDoesNotKnow) {
    const OptionCase cases[] = {
        {{"-x", "t.s"}, "orva: warning: option -x is not known; it is ignored\n", 0},
        // -s takes nothing, so the name after it is a source; -i, -m and -d stay ignored.
        {{"-s", "t.s", "-i", "-m", "-dx"},
         "orva: warning: option -s is not known; it is ignored\norva: warning: option -i is not known; it is "
         "ignored\norva: warning: option -m is not known; it is ignored\norva: warning: option -d is not known; "
         "it is ignored\n",
         0},
        {{"--frob", "t.s", "-"},
         "orva: warning: option --frob is not known; it is ignored\norva: warning: option - is not known; it is "
         "ignored\n",
         0},
        {{"t.s", "-o"}, "orva: -o needs a name\n", 1},
        {{"t.s", "-I"}, "orva: -I needs a folder\n", 1},
        {{"-x", "--strict", "t.s"}, "orva: error: option -x is not known\n", 1},
        {{"--strict", "t.s"}, "", 0},
    };
    for (const OptionCase& c : cases) {
        TempDir dir;
        write_file(dir.file("t.s"), " nop\n");
        orvtest::RunOptions options;
        options.cwd = dir.path();
        orvtest::RunResult r = orvtest::run(ORVA_BIN, c.args, options);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(file_exists(dir.file("t.obj")), c.status == 0) << what;
    }
}

// The same program with and without --strict: warnings become errors with
// the same place, counted on stdout, and no object file is left.
TEST(AsmStrict, EveryWarningIsAnError) {
    const char* src = " jsr tabel\n .if DEBUG\n .endc\n lda ($12),x\nlab .globl lab\n";
    Result plain = run_orva(src);
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.has_obj);
    EXPECT_EQ(plain.err,
              "t.s:2:6: warning: 'DEBUG' is not defined here; the condition takes it as 0\n"
              "t.s:4:12: warning: '($12),x' is read as (zero page,X)\n"
              "t.s:5:1: warning: the label 'lab' on a .globl line is not defined; put it on a line of its own\n"
              "t.s:1:6: warning: 'TABEL' is not defined in this module; it is taken as an import (declare it with "
              ".globl)\n");
    Result strict = run_orva(src, {"--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_FALSE(strict.has_obj);
    EXPECT_EQ(strict.err,
              "t.s:2:6: error: 'DEBUG' is not defined here; the condition takes it as 0\n"
              "t.s:4:12: error: '($12),x' is read as (zero page,X)\n"
              "t.s:5:1: error: the label 'lab' on a .globl line is not defined; put it on a line of its own\n"
              "t.s:1:6: error: 'TABEL' is not defined in this module nor declared with .globl\n");
    EXPECT_EQ(error_count(strict.out), 4) << strict.out;
    EXPECT_NE(strict.out.find("    1                             jsr   tabel\n"
                              "Error: 'TABEL' is not defined in this module nor declared with .globl\n4 errors\n"),
              std::string::npos)
        << strict.out;

    // Declared, or defined, names are no error; the bytes are those without --strict.
    Result ok = run_orva(" .globl tabel\n jsr tabel\n jmp here\nhere rts\n", {"--strict"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.err, "");
    ASSERT_TRUE(ok.has_obj);
    EXPECT_EQ(orvtest::hex(segment(ok.module, 0x1000, 0xBEEF)), "20 EF BE 4C 06 10 60");
}

}  // namespace
