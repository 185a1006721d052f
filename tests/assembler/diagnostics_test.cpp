// Messages on the error stream (FILE:LINE:COL: error: TEXT), the listing
// form on standard output beside them, -q, --help and --version.
#include <gtest/gtest.h>

#include "asm_test_support.h"
#include "diagnostics.h"

using namespace asmtest;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;
using orvtest::write_file;

namespace {

// The temporary directory is the working directory of the run, so sources are named bare and the
// expected messages can hold "a.s" instead of a path that differs from run to run.
RunResult orva(const TempDir& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path();
    options.close_input = true;
    return orvtest::run(ORVA_BIN, args, options);
}

// Three files of one module, with errors in each.
void write_three_files(const TempDir& dir) {
    // Both expected texts depend on these lines to the character: in " lda #2/0" the slash stands
    // in column 8, which is where the division by zero is reported.
    write_file(dir.file("a.s"), " nop\n bogus\nstart lda #1\n");
    write_file(dir.file("b.s"), "x = 5\n lda\n .byte start\n jmp (\n");
    write_file(dir.file("c.s"), "1abc\n lda #2/0\n");
}

// Messages follow the order of the files on the command line, with line numbers starting again in
// each file. There are one, three and three of them, which must agree with the "7 errors" that
// closes the listing.
const char three_files_err[] =
    "a.s:2:2: error: Bogus line: 'bogus' is neither an instruction nor a directive\n"
    "b.s:2: error: operand required\n"
    "b.s:3:8: error: a byte operand of a relocatable value needs a selector: lab\\ for its low "
    "byte, lab^ for its high byte\n"
    "b.s:4:7: error: eval error: a value is missing\n"
    "c.s:1:1: error: illegal label char\n"
    "c.s:1:1: error: Bogus line: no instruction or directive where one is expected\n"
    "c.s:2:8: error: division by zero\n";

TEST(AsmDiagnostics, SeveralFilesWithErrors) {
    TempDir dir;
    write_three_files(dir);
    RunResult r = orva(dir, {"a.s", "b.s", "c.s"});
    // Seven errors still give status 1; the status is not the count.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, three_files_err);
    // Standard output keeps its listing form: each line numbered within its
    // own file, a value left pending by "=" in the value column, the count
    // on a line of its own.
    const std::string page = "\f" + std::string(63, ' ') + "Page    1\n\n\n";
    using namespace std::string_literals;
    // The text after "->" is not compared, so the comparison starts on the line after it. The
    // inner +1 steps over the newline that begins the match. If the text is missing, npos + 1
    // wraps to 0, so substr still gets a valid start and the test fails by comparison, not by an
    // exception.
    std::size_t opened = r.out.find('\n', r.out.find("\noutput 'a.obj'->") + 1) + 1;
    EXPECT_EQ(r.out.rfind("gen-output-open(0, a.s)\noutput 'a.obj'->", 0), 0u) << r.out;
    // The s suffix on one piece keeps the NUL inside the quotes; as a plain literal it would be
    // cut off there. A second error on the same source line follows an empty line, without the
    // source being shown again.
    std::string expected = page +
                           "    2                             bogus\nError: Bogus line\n"
                           "    2     0005                    lda\nError: operand required\n"
                           "    3                             .byte start\n"
                           "Error: internal error, byte not hi or low?\n"
                           "    4                             jmp   (\n" +
                           "Error: eval error: bogus operand '\0'\n"s +
                           "    1\nError: illegal label char\n"
                           "\nError: Bogus line\n"
                           "    2                             lda   #2/0\nError: division by zero\n"
                           "7 errors\n";
    EXPECT_EQ(r.out.substr(opened), expected);
}

TEST(AsmDiagnostics, QuietLeavesOnlyTheErrorStream) {
    TempDir dir;
    write_three_files(dir);
    // The first list spells out its type so that the loop can deduce its element type; the second
    // braced list then converts to it. The second also shows that -Q works like -q, and that it
    // covers a file named before it.
    for (std::vector<std::string> args : {std::vector<std::string>{"-q", "a.s", "b.s", "c.s"},
                                          {"a.s", "-v", "b.s", "-Q", "c.s"}}) {
        RunResult r = orva(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, three_files_err);
    }
    write_file(dir.file("ok.s"), " rts\n");
    // Here -v comes after -q, in the list above it came before -Q; quiet wins in both orders.
    RunResult r = orva(dir, {"-q", "-v", "ok.s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Quiet must not suppress the object: 60 is the opcode of RTS.
    EXPECT_EQ(orvtest::hex(segment(orv::obj::decode_module(orvtest::read_bytes(dir.file("ok.obj"))))), "60");
    // The usage error is still seen.
    r = orva(dir, {"-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: ORVA [-losvn] <file>\n");
}

TEST(AsmDiagnostics, HelpAndVersion) {
    TempDir dir;
    RunResult r = orva(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: orva ", 0), 0u) << r.out;
    // The blanks around each option tie it to an entry of its own. Without them "-v" would also be
    // found inside "--version".
    for (const char* option : {"-o NAME", "-k", "-l", "-M", "-I DIR", "-q", "-v", "-n", "--help", "--version"})
        EXPECT_NE(r.out.find(std::string("  ") + option + " "), std::string::npos) << option;

    // nosuch.s does not exist, so status 0 and an empty error stream show that --version ends the
    // run before any source is opened.
    r = orva(dir, {"--version", "nosuch.s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "orva 1.0p2 [C++20 port for POSIX hosts]\n");
    EXPECT_FALSE(orvtest::file_exists(dir.file("nosuch.obj")));
}

// A column of 0 is left out, and so is a line of 0. An empty file name is replaced by the
// program's name, and the context goes after the text exactly as given, its leading blank
// included.
TEST(AsmDiagnostics, MessageForms) {
    const struct {
        orva::severity level;
        const char* file;
        int line, col;
        const char* context;
        const char* expected;
    } cases[] = {
        {orva::severity::error, "b.s", 3, 6, "", "b.s:3:6: error: T"},
        {orva::severity::error, "b.s", 3, 0, "", "b.s:3: error: T"},
        {orva::severity::warning, "b.s", 3, 0, "", "b.s:3: warning: T"},
        {orva::severity::error, "b.s", 0, 0, "", "b.s: error: T"},
        {orva::severity::error, "", 0, 0, "", "orva: error: T"},
        {orva::severity::error, "m.s", 2, 4, " (in macro M called at a.s:9)",
         "m.s:2:4: error: T (in macro M called at a.s:9)"},
    };
    for (const auto& c : cases) {
        orva::diagnostic d{c.level, {c.file, c.line, c.col, c.context}, "T"};
        EXPECT_EQ(orva::format_diagnostic(d), c.expected);
    }
}

}  // namespace
