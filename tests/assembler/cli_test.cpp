// The orva command line, its trace lines, messages and exit statuses, and
// the object file's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sys/stat.h>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::file_exists;
using orvtest::read_text;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;
using orvtest::write_file;

namespace {

RunResult orva(const TempDir& dir, const std::vector<std::string>& args, const std::string& cwd = "") {
    RunOptions options;
    options.cwd = cwd.empty() ? dir.path() : cwd;
    options.close_input = true;
    return orvtest::run(ORVA_BIN, args, options);
}

const std::string usage = "Usage: ORVA [-losvn] <file>\n";

TEST(AsmCli, UsageWithoutInputFile) {
    TempDir dir;
    RunResult r = orva(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");

    r = orva(dir, {"-v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("ORVAS v 1\\.0p2 \\[[^\\]\n]+\\]\n" + std::string("Usage: ORVA \\[-losvn\\] <file>\n"))))
        << r.out;

    r = orva(dir, {"-o", "x"});  // -o consumes its value
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
}

TEST(AsmCli, NoticeEndsTheRun) {
    for (std::vector<std::string> args : {std::vector<std::string>{"-n", "t.s"}, {"t.s", "-N"}}) {
        TempDir dir;
        write_file(dir.file("t.s"), " nop\n");
        RunResult r = orva(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, 2), "\n\n");
        EXPECT_NE(r.out.find("\n[PRESS RETURN TO CONTINUE]\r\n"), std::string::npos);
        EXPECT_EQ(r.out.find("gen-output-open"), std::string::npos);
        EXPECT_FALSE(file_exists(dir.file("t.obj")));
    }
}

TEST(AsmCli, OutputNameOption) {
    const struct {
        std::vector<std::string> args;
        const char* object;
    } cases[] = {
        {{"-oout", "t.s"}, "out.obj"},   {{"-o", "out", "t.s"}, "out.obj"},
        {{"-O", "out", "t.s"}, "out.obj"}, {{"-o", "out.bin", "t.s"}, "out.obj"},
        {{"-o", "-v", "t.s"}, "t.obj"},  // -o last is a usage error (OptionsOrvaDoesNotKnow)
        {{"-oa", "-ob", "t.s"}, "b.obj"}, {{"-o", "", "t.s"}, "t.obj"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir.file("t.s"), " nop\n");
        RunResult r = orva(dir, c.args);
        EXPECT_EQ(r.status, 0) << c.object << r.out;
        EXPECT_TRUE(file_exists(dir.file(c.object))) << c.object << r.out;
        bool named = c.args[0] == "-oout" || c.args[1] == "out" || c.args[1] == "out.bin" ||
                     c.args[0] == "-oa" || c.args[1] == "";
        // The first placeholder shows 0 only when there is no output name.
        EXPECT_EQ(r.out.find("gen-output-open(0, t.s)\n") == std::string::npos, named) << r.out;
        EXPECT_NE(r.out.find(std::string("output '") + c.object + "'->"), std::string::npos) << r.out;
        // Only an extension of its own that is replaced is said.
        const bool replaced = c.args[1] == "out.bin";
        EXPECT_EQ(r.err, replaced ? "orva: note: the object is written as 'out.obj', not 'out.bin': objects are NAME.obj\n"
                                  : "")
            << c.object;
    }
}

TEST(AsmCli, ObjectNameFromTheInputName) {
    const struct {
        const char* input;
        const char* object;
    } cases[] = {
        {"prog.s", "prog.obj"}, {"game.v2.s", "game.obj"}, {"../src/x.s", "../src/x.obj"},
        {"./y.s", "./y.obj"},   {"noext", "noext.obj"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("src").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.file("work").c_str(), 0755), 0);
        std::string work = dir.file("work");
        write_file(work + "/" + c.input, " nop\n");
        RunResult r = orva(dir, {c.input}, work);
        EXPECT_EQ(r.status, 0) << c.input << r.out;
        EXPECT_TRUE(file_exists(work + "/" + c.object)) << c.input;
        EXPECT_NE(r.out.find(std::string("output '") + c.object + "'->"), std::string::npos) << r.out;
    }
}

TEST(AsmCli, ObjectFileCannotBeCreated) {
    TempDir dir;
    write_file(dir.file("t.s"), " nop\n");
    RunResult r = orva(dir, {"-o", "nodir/x", "t.s"});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err,
              "Can't open output file, -1\n"
              "orva: error: can't create the object file 'nodir/x.obj': No such file or directory\n");

    // An object file that would overwrite a source is refused too.
    write_file(dir.file("prog.obj"), " rts\n");
    r = orva(dir, {"prog.obj"});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, "Object file 'prog.obj' is also an input file\n");
    EXPECT_EQ(read_text(dir.file("prog.obj")), " rts\n");

    // So is a listing or dependency file (-l, -M) that would: -l takes no
    // argument, so prog.lst is the first source and gives the names.
    for (const char* option : {"-l", "-M"}) {
        std::string side = option[1] == 'l' ? "prog.lst" : "prog.d";
        write_file(dir.file(side), "first lda #1\n");
        r = orva(dir, {option, side, "prog.asm"});
        EXPECT_EQ(r.status, 9);
        EXPECT_EQ(r.err, std::string(option[1] == 'l' ? "Listing" : "Dependency") + " file '" + side +
                             "' is also an input file\n");
        EXPECT_EQ(read_text(dir.file(side)), "first lda #1\n");
    }
}

// An included file is an input as much as a command-line file: no output
// is written over it, whatever name the include uses, nor removed after
// errors. Nothing at all is written then.
TEST(AsmCli, OutputsNeverOverwriteIncludedFiles) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> files;
        std::string err;
    } cases[] = {
        {{"-l", "t.s"}, {{"t.s", "\t.include \"t.lst\"\n\tnop\n"}, {"t.lst", "; kept\n"}},
         "Listing file 't.lst' is also an input file\n"},
        {{"-M", "-o", "t", "u.s"}, {{"u.s", "\t.include \"t.d\"\n\tnop\n"}, {"t.d", "; kept\n"}},
         "Dependency file 't.d' is also an input file\n"},
        {{"x.s"}, {{"x.s", "\t.include \"inc/x.i\"\n"}, {"inc/x.i", "\t.include \"../x.obj\"\n"}, {"x.obj", "; kept\n"}},
         "Object file 'x.obj' is also an input file\n"},
        {{"-l", "b.s"}, {{"b.s", "\t.incbin \"b.lst\"\n"}, {"b.lst", "; kept\n"}},
         "Listing file 'b.lst' is also an input file\n"},
        // With an error, which would otherwise remove an older object.
        {{"y.s"}, {{"y.s", "\t.include \"y.obj\"\n\tbogus\n"}, {"y.obj", "; kept\n"}},
         "y.s:2:2: error: Bogus line: 'bogus' is neither an instruction nor a directive\n"
         "Object file 'y.obj' is also an input file\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("inc").c_str(), 0755), 0);
        for (const auto& [name, text] : c.files) write_file(dir.file(name), text);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = orva(dir, args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 9) << what;
        EXPECT_EQ(r.err, c.err) << what;
        std::size_t names = 0;
        for (const auto& [name, text] : c.files) {
            EXPECT_EQ(read_text(dir.file(name)), text) << what << " " << name;
            names += name.find('/') == std::string::npos;
        }
        std::size_t now = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) now += e.path().filename() != "inc";
        EXPECT_EQ(now, names) << what << ": a file was written";
    }
}

TEST(AsmCli, IgnoredOptionsDoNotConsumeTheNextArgument) {
    TempDir dir;
    write_file(dir.file("prog.lst"), "first lda #1\n");
    write_file(dir.file("prog.asm"), " jmp first\n");
    RunResult r = orva(dir, {"-s", "prog.lst", "-x", "prog.asm", "-", "-z"});
    EXPECT_EQ(r.status, 0) << r.out;
    Bytes obj = orvtest::read_bytes(dir.file("prog.obj"));
    EXPECT_EQ(orvtest::hex(segment(orv::obj::decode_module(obj), 0x1000)), "A9 01 4C 00 10");
}

TEST(AsmCli, VerboseTrace) {
    TempDir dir;
    write_file(dir.file("a.asm"), "one nop\n");
    write_file(dir.file("b.asm"), " jmp one\n rts");
    RunResult r = orva(dir, {"a.asm", "-v", "b.asm"});
    EXPECT_EQ(r.status, 0);
    std::string expected_tail =
        "output 'a.obj'->[0-9a-f]+\n"
        "   0: 'one nop'\n"
        "   0: ' jmp one'\n"
        "   1: ' rts'\n"
        " 0005 segment bytes in 8 object bytes\n";
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Input file 2 b\\.asm\n"
                                                     "ORVAS v 1\\.0p2 \\[[^\\]\n]+\\]\n"
                                                     "gen-output-open\\(0, a\\.asm\\)\n" +
                                                     expected_tail)))
        << r.out;
}

TEST(AsmCli, ErrorCountAndStatus) {
    TempDir dir;
    write_file(dir.file("t.s"), " nop\n bogus\n lda\n");
    RunResult r = orva(dir, {"t.s"});
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.out.size(), 9u);
    EXPECT_EQ(r.out.substr(r.out.size() - 9), "2 errors\n");
    EXPECT_EQ(error_count(r.out), 2);
    EXPECT_FALSE(file_exists(dir.file("t.obj")));

    write_file(dir.file("t.s"), " nop\n");
    r = orva(dir, {"t.s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("errors"), std::string::npos);
}

TEST(AsmCli, UnopenableInputIsReportedAndTheOthersAssembled) {
    TempDir dir;
    write_file(dir.file("t.s"), " rts\n");
    RunResult r = orva(dir, {"missing.s", "t.s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: can't open input file 'missing.s'\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 9), "1 errors\n");
    EXPECT_EQ(r.err, "missing.s: error: can't open input file: No such file or directory\n");
    EXPECT_FALSE(file_exists(dir.file("missing.obj")));
    r = orva(dir, {"-k", "missing.s", "t.s"});
    Bytes obj = orvtest::read_bytes(dir.file("missing.obj"));
    EXPECT_EQ(orvtest::hex(segment(orv::obj::decode_module(obj))), "60");

    // A folder opens but cannot be read: reported the same way.
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
    r = orva(dir, {"t.s", "d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: can't read input file 'd'\n"), std::string::npos) << r.out;
}

TEST(AsmCli, LineEndsAndTheLastLine) {
    TempDir dir;
    write_file(dir.file("t.s"), " lda #1\r\n\f lda #2\r\n lda #3");
    RunResult r = orva(dir, {"t.s"});
    EXPECT_EQ(r.status, 0) << r.out;
    Bytes obj = orvtest::read_bytes(dir.file("t.obj"));
    EXPECT_EQ(orvtest::hex(segment(orv::obj::decode_module(obj))), "A9 01 A9 02 A9 03");
}

}  // namespace
