// Deep and large inputs, and files that are folders or pipes: every tool
// either does the work or stops with a clear message, never crashes or
// hangs. Each run is bounded in time; a run that outlives its bound fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library_format.h"
#include "object_format.h"
#include "sanitized.h"
#include "test_support.h"

using orv::obj::CodeStream;
using orv::obj::Select;
using orv::obj::Symbol;
using orvtest::Bytes;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

constexpr unsigned LABEL = 0x7;  // defined, relocatable, global
constexpr unsigned EXT = 0x4;    // global, not defined

void expect_clean_end(const RunResult& r, const std::string& what, int failed = 1);
void expect_success(const RunResult& r, const std::string& what);

class Large : public ::testing::Test {
protected:
    TempDir dir;

    std::string at(const std::string& name) const { return dir.file(name); }

    // Runs tool in the folder, killed (signal 9) after seconds.
    RunResult tool(const std::string& program, const std::vector<std::string>& args, int seconds = 120) const {
        std::vector<std::string> a = {"-s", "KILL", std::to_string(seconds), program};
        a.insert(a.end(), args.begin(), args.end());
        RunOptions o;
        o.cwd = dir.path();
        return orvtest::run("/usr/bin/timeout", a, o);
    }

    // The same under a ulimit (such as "-n 64", at most 64 descriptors).
    RunResult tool_limited(const std::string& limit, const std::string& program,
                           const std::vector<std::string>& args) const {
        std::string command = "ulimit " + limit + " && exec /usr/bin/timeout -s KILL 60 " + program;
        for (const std::string& a : args) command += " '" + a + "'";
        RunOptions o;
        o.cwd = dir.path();
        return orvtest::run("/bin/sh", {"-c", command}, o);
    }

    // Runs the tool under address-space limits from 6 MB up: each run either
    // writes exactly what an unlimited run writes, or fails with a message
    // and (when whole_outputs) leaves neither outputs nor temporary files.
    void out_of_memory_sweep(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& outputs, bool whole_outputs = true) {
        std::set<std::string> before = names();
        expect_success(tool(program, args), "unlimited");
        std::map<std::string, Bytes> expected;
        for (const std::string& o : outputs) {
            expected[o] = orvtest::read_bytes(at(o));
            ::unlink(at(o).c_str());
        }
        int failures = 0;
        for (int kb = 6000; kb <= 60000; kb += kb < 20000 ? 1000 : 4000) {
            std::string what = "ulimit -v " + std::to_string(kb);
            RunResult r = tool_limited("-v " + std::to_string(kb), program, args);
            if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) continue;
            expect_clean_end(r, what);
            if (r.status == 0) {
                for (const std::string& o : outputs) EXPECT_EQ(orvtest::read_bytes(at(o)), expected[o]) << what << " " << o;
            } else {
                ++failures;
                EXPECT_NE(r.err.find("out of memory"), std::string::npos) << what << "\n" << r.err.substr(0, 500);
            }
            for (const std::string& name : names())
                if (!before.count(name)) {
                    EXPECT_TRUE(!whole_outputs || (r.status == 0 && expected.count(name))) << what << ": left " << name;
                    ::unlink(at(name).c_str());
                }
        }
        EXPECT_GT(failures, 0) << "no limit was low enough to matter";
    }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.insert(e.path().filename().string());
        return out;
    }
};

// The run ended by itself with status 0, or with status 1 (or failed, the
// status of a failure besides 1) and a message.
void expect_clean_end(const RunResult& r, const std::string& what, int failed) {
    EXPECT_EQ(r.signal, 0) << what;
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == failed)
        << what << ": status " << r.status << "\n" << r.err.substr(0, 2000);
    if (r.status != 0) {
        EXPECT_FALSE(r.err.empty()) << what << ": failed without a message";
    }
}

void expect_success(const RunResult& r, const std::string& what) {
    EXPECT_EQ(r.signal, 0) << what;
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out.substr(0, 2000) << r.err.substr(0, 2000);
}

// A module that defines name at offset 0 with size bytes of code, and uses
// each of uses (a word item per name).
Bytes module_defining(const std::string& name, unsigned size, const std::vector<std::string>& uses = {}) {
    std::vector<Symbol> syms = {{name, 0, LABEL}};
    CodeStream c;
    c.literal(Bytes(size, 0xEA));
    for (const std::string& u : uses) {
        c.symbol(Select::word, unsigned(syms.size()), 0);
        syms.push_back({u, 0, EXT});
    }
    return orv::obj::encode_module(syms, c);
}

std::string object_name(unsigned i) { return "m" + std::to_string(i) + ".obj"; }

// ---- the assembler ----

TEST_F(Large, AssemblerTwoMillionLines) {
    std::string src;
    src.reserve(2000000 * 4);
    for (int i = 0; i < 2000000; ++i) src += i % 40 == 0 ? "\tnop\n" : i % 2 ? ";c\n" : "\n";
    orvtest::write_file(at("big.s"), src);
    RunResult r = tool(ORVA_BIN, {"-q", "big.s"});
    expect_success(r, "2,000,000 lines");
    Bytes obj = orvtest::read_bytes(at("big.obj"));
    ASSERT_GE(obj.size(), 10u);
    EXPECT_EQ(obj[4] | obj[5] << 8, 50000) << "segment bytes";
}

TEST_F(Large, AssemblerTenMegabyteLines) {
    std::string big(10 << 20, 'x');
    orvtest::write_file(at("comment.s"), ";" + big + "\n\tnop\n");
    expect_success(tool(ORVA_BIN, {"-q", "comment.s"}), "10 MB comment");
    EXPECT_EQ(orvtest::read_bytes(at("comment.obj")).size(), 12u);

    // Short lines after a long one are still read a block at a time: the
    // buffer the long line grew does not make the reader's bookkeeping
    // grow with it (8,000,000 empty lines fit in well under 100 MB).
    if (!orvtest::sanitized()) {
        orvtest::write_file(at("after.s"), ";" + big + "\n" + std::string(8000000, '\n') + "\tnop\n");
        expect_success(tool_limited("-v 100000", ORVA_BIN, {"-q", "after.s"}), "short lines after 10 MB");
        EXPECT_EQ(orvtest::read_bytes(at("after.obj")).size(), 12u);
    }

    // A name of 10 MB cannot go into an object module; it is used or refused.
    orvtest::write_file(at("name.s"), "L" + big + ":\tnop\n\tjmp L" + big + "\n");
    expect_clean_end(tool(ORVA_BIN, {"-q", "name.s"}), "10 MB name");

    std::string sum = "1";
    for (int i = 0; i < 2000000; ++i) sum += "+1";
    orvtest::write_file(at("sum.s"), "\t.word " + sum + "\n");
    expect_clean_end(tool(ORVA_BIN, {"-q", "sum.s"}), "4 MB expression");

    for (const char* unary : {"-", "<", ">", "("}) {
        orvtest::write_file(at("deep.s"), "\t.word " + std::string(1000000, unary[0]) + "1\n");
        expect_clean_end(tool(ORVA_BIN, {"-q", "deep.s"}), std::string("1,000,000 times ") + unary);
    }
}

// Files that include the next one twice, 40 deep, would open 2^40 files:
// the budget of included files ends the run soon, with the error on the
// line that goes over it.
TEST_F(Large, AssemblerIncludeFanOutEndsSoon) {
    for (int i = 0; i < 41; ++i) {
        std::string next = "f" + std::to_string(i + 1) + ".s";
        orvtest::write_file(at("f" + std::to_string(i) + ".s"),
                            i < 40 ? "\t.include \"" + next + "\"\n\t.include \"" + next + "\"\n" : "\tnop\n");
    }
    RunResult r = tool(ORVA_BIN, {"-q", "f0.s"}, 20);
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 500);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^f[0-9]+\\.s:[12]: error: more than 10000 files included in "
                                                    "one run; 'f[0-9]+\\.s' is not included\n$")))
        << r.err.substr(0, 500);
    EXPECT_FALSE(orvtest::file_exists(at("f0.obj")));
}

// Inputs that never end: a device is refused, and a pipe that brings no
// line end or name end stops at the longest line or name.
TEST_F(Large, EndlessInputsEndSoon) {
    const std::string orva = std::string("timeout -s KILL 20 ") + ORVA_BIN, orvbind = std::string("timeout -s KILL 20 ") + ORVBIND_BIN;
    const std::string zeros = "cat /dev/zero 2>/dev/null | ";
    struct Case {
        std::string command, err;
    } cases[] = {
        {orva + " -q -o z.obj /dev/zero", "/dev/zero: error: can't open input file: not a regular file or pipe\n"},
        {orvbind + " -r @/dev/zero", "can't open indirect file /dev/zero: not a regular file or pipe\n\n"},
        {zeros + orva + " -q -o z.obj /dev/stdin",
         "/dev/stdin: error: line 1 is longer than 16777216 bytes; the rest of the file is not read\n"},
        {zeros + orvbind + " -r @/dev/stdin", "indirect file /dev/stdin holds a name longer than 4096 bytes\n\n"},
    };
    for (const Case& c : cases) {
        RunOptions o;
        o.cwd = dir.path();
        RunResult r = orvtest::run("/bin/sh", {"-c", c.command}, o);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_FALSE(orvtest::file_exists(at("z.obj"))) << c.command;
        EXPECT_FALSE(orvtest::file_exists(at("foo.com"))) << c.command;
    }
}

// The longest line is read; one byte more is an error that names the line.
TEST_F(Large, AssemblerLongestLine) {
    const std::size_t longest = 16 << 20;
    orvtest::write_file(at("edge.s"), "\tnop\n;" + std::string(longest - 1, 'x') + "\n\tnop\n");
    expect_success(tool(ORVA_BIN, {"-q", "edge.s"}), "the longest line");
    orvtest::write_file(at("two.s"), "\tnop\n\tnop\n");
    expect_success(tool(ORVA_BIN, {"-q", "two.s"}), "two nops");
    EXPECT_EQ(orvtest::read_bytes(at("edge.obj")), orvtest::read_bytes(at("two.obj")));
    orvtest::write_file(at("over.s"), "\tnop\n;" + std::string(longest, 'x') + "\n\tnop\n");
    RunResult r = tool(ORVA_BIN, {"-q", "over.s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "over.s: error: line 2 is longer than 16777216 bytes; the rest of the file is not read\n");
    EXPECT_FALSE(orvtest::file_exists(at("over.obj")));
}

TEST_F(Large, AssemblerHundredThousandNames) {
    std::string consts, labels;
    for (int i = 0; i < 100000; ++i) {
        consts += "C" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        labels += "\t.globl L" + std::to_string(i) + "\nL" + std::to_string(i) + ":\n";
    }
    // Local names stay out of the module: this one works.
    orvtest::write_file(at("consts.s"), consts + "\t.word C99999\n");
    expect_success(tool(ORVA_BIN, {"-q", "consts.s"}), "100,000 local names");
    // 100,000 exported names do not fit in a module: refused, no object.
    orvtest::write_file(at("labels.s"), labels + "\tnop\n");
    RunResult r = tool(ORVA_BIN, {"-q", "labels.s"});
    expect_clean_end(r, "100,000 global names");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(orvtest::file_exists(at("labels.obj")));
}

TEST_F(Large, AssemblerThousandsOfInputFiles) {
    std::vector<std::string> args = {"-q", "-o", "all"};
    for (int i = 0; i < 5000; ++i) {
        std::string name = "s" + std::to_string(i) + ".s";
        orvtest::write_file(at(name), "\t.globl f" + std::to_string(i) + "\nf" + std::to_string(i) + ":\tnop\n");
        args.push_back(name);
        if (i + 1 == 2000) {
            expect_success(tool(ORVA_BIN, args), "2,000 files");
            EXPECT_EQ(orv::obj::decode_module(orvtest::read_bytes(at("all.obj"))).symbols.size(), 2000u);
        }
    }
    expect_success(tool(ORVA_BIN, args), "5,000 files");
    EXPECT_EQ(orv::obj::decode_module(orvtest::read_bytes(at("all.obj"))).symbols.size(), 5000u);
}

// ---- the librarian ----

TEST_F(Large, LibrarianThousandsOfFiles) {
    std::vector<std::string> args = {"a", "lib.olb"};
    for (unsigned i = 0; i < 5000; ++i) {
        orvtest::write_file(at(object_name(i)), module_defining("f" + std::to_string(i), 1 + i % 7));
        args.push_back(object_name(i));
    }
    expect_success(tool(ORVSTOW_BIN, args), "5,000 files");
    auto lib = orv::lib::decode_library(orvtest::read_bytes(at("lib.olb")));
    EXPECT_EQ(lib.dir.size(), 5000u);
    RunResult r = tool(ORVSTOW_BIN, {"l", "lib.olb"});
    expect_success(r, "listing 5,000 members");
    EXPECT_NE(r.out.find("m4999.obj"), std::string::npos);
}

TEST_F(Large, LibraryOfTheMostMembers) {
    std::vector<orv::lib::Member> members;
    for (unsigned i = 0; i < 65535; ++i) members.push_back({object_name(i), module_defining("f" + std::to_string(i), 1)});
    Bytes full = orv::lib::encode_library(members);
    orvtest::write_file(at("full.olb"), full);
    orvtest::write_file(at("extra.obj"), module_defining("extra", 1));
    orvtest::write_file(at("m7.obj"), module_defining("f7", 3));

    RunResult r = tool(ORVSTOW_BIN, {"l", "full.olb"});
    expect_success(r, "listing 65,535 members");
    EXPECT_NE(r.out.find("m65534.obj"), std::string::npos);

    // One more member cannot be counted in the header: refused, library kept.
    r = tool(ORVSTOW_BIN, {"a", "full.olb", "extra.obj"});
    expect_clean_end(r, "a 65,536th member");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(orvtest::read_bytes(at("full.olb")), full);

    // Replacing one keeps the count.
    expect_success(tool(ORVSTOW_BIN, {"a", "full.olb", "m7.obj"}), "replacing a member of a full library");
    EXPECT_EQ(orv::lib::decode_library(orvtest::read_bytes(at("full.olb"))).dir.size(), 65535u);
    expect_success(tool(ORVSTOW_BIN, {"d", "full.olb", "m0.obj"}), "deleting from a full library");
    EXPECT_EQ(orv::lib::decode_library(orvtest::read_bytes(at("full.olb"))).dir.size(), 65534u);

    // The linker finds the member it needs among them.
    orvtest::write_file(at("main.obj"), module_defining("start", 2, {"f65000"}));
    r = tool(ORVBIND_BIN, {"-r", "-o", "p.com", "main.obj", "full.olb"});
    expect_success(r, "linking against 65,534 members");
    EXPECT_EQ(orvtest::read_bytes(at("p.com")).size(), 10u + 4 + 1);
}

// ---- the linker ----

TEST_F(Large, LinkerTwoThousandModulesAndSixteenLibraries) {
    std::vector<std::string> args = {"-r", "-m", "-o", "p.com"};
    unsigned length = 0;
    for (unsigned i = 0; i < 2000; ++i) {
        orvtest::write_file(at(object_name(i)), module_defining("g" + std::to_string(i), 3, {"f" + std::to_string(i % 1600)}));
        args.push_back(object_name(i));
        length += 5;
    }
    for (unsigned l = 0; l < 16; ++l) {
        std::vector<orv::lib::Member> members;
        for (unsigned k = 0; k < 100; ++k) {
            unsigned f = l * 100 + k;
            members.push_back({"f" + std::to_string(f) + ".obj", module_defining("f" + std::to_string(f), 2)});
            length += 2;
        }
        std::string name = "l" + std::to_string(l) + ".olb";
        orvtest::write_file(at(name), orv::lib::encode_library(members));
        args.push_back(name);
    }
    RunResult r = tool(ORVBIND_BIN, args);
    expect_success(r, "2,000 modules and 16 libraries");
    EXPECT_EQ(orvtest::read_bytes(at("p.com")).size(), 10u + length);
    EXPECT_NE(orvtest::read_text(at("p.map")).find("f1599"), std::string::npos);

    // The same link through one indirect file.
    std::string list;
    for (std::size_t i = 4; i < args.size(); ++i) list += args[i] + "\n";
    orvtest::write_file(at("all.lnk"), list);
    r = tool(ORVBIND_BIN, {"-r", "-o", "q.com", "@all.lnk"});
    expect_success(r, "the link through an indirect file");
    EXPECT_EQ(orvtest::read_bytes(at("q.com")), orvtest::read_bytes(at("p.com")));
}

TEST_F(Large, LinkerIndirectFilesNestedDeep) {
    orvtest::write_file(at("main.obj"), module_defining("start", 4));
    const int depth = 10000;
    for (int i = 0; i < depth; ++i)
        orvtest::write_file(at("f" + std::to_string(i)), i + 1 < depth ? "@f" + std::to_string(i + 1) + "\n" : "main.obj\n");
    RunResult r = tool(ORVBIND_BIN, {"-r", "-o", "p.com", "@f0"});
    expect_clean_end(r, "indirect files 10,000 deep");
    if (r.status == 0) {
        EXPECT_EQ(orvtest::read_bytes(at("p.com")).size(), 14u);
    } else {
        // Refused: the message gives a reason, not a bare "can't open" of a
        // file that exists.
        EXPECT_FALSE(std::regex_search(r.err, std::regex("[Cc]an't open[^:\n]*\n"))) << r.err.substr(0, 500);
    }
    // Deeper than the descriptors allow.
    r = tool_limited("-n 64", ORVBIND_BIN, {"-r", "-o", "p.com", "@f0"});
    expect_clean_end(r, "indirect files 10,000 deep with 64 descriptors");
    EXPECT_FALSE(std::regex_search(r.err, std::regex("[Cc]an't open[^:\n]*\n"))) << r.err.substr(0, 500);
    // An indirect file that names itself.
    orvtest::write_file(at("self"), "@self\n");
    expect_clean_end(tool(ORVBIND_BIN, {"-r", "-o", "s.com", "@self"}, 60), "an indirect file naming itself");
}

// ---- out of memory ----

TEST_F(Large, OutOfMemoryInTheAssembler) {
    if (orvtest::sanitized()) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    std::string name(3 << 20, 'x');
    orvtest::write_file(at("name.s"), "\tnop\nL" + name + ":\tnop\n\tjmp L" + name + "\n");
    // A line that does not fit is no end of file.
    out_of_memory_sweep(ORVA_BIN, {"-q", "name.s"}, {"name.obj"});
}

TEST_F(Large, OutOfMemoryInTheLinker) {
    if (orvtest::sanitized()) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    std::vector<std::string> args = {"-r", "-m", "-o", "p.com"};
    std::vector<orv::lib::Member> members;
    for (unsigned i = 0; i < 3000; ++i) {
        orvtest::write_file(at(object_name(i)), module_defining("g" + std::to_string(i), 3, {"f" + std::to_string(i)}));
        args.push_back(object_name(i));
        members.push_back({"f" + std::to_string(i) + ".obj", module_defining("f" + std::to_string(i), 2)});
    }
    orvtest::write_file(at("l.olb"), orv::lib::encode_library(members));
    args.push_back("l.olb");
    out_of_memory_sweep(ORVBIND_BIN, args, {"p.com", "p.map"});
}

TEST_F(Large, OutOfMemoryInTheLibrarian) {
    if (orvtest::sanitized()) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    std::vector<std::string> args = {"a", "lib.olb"};
    for (unsigned i = 0; i < 5000; ++i) {
        orvtest::write_file(at(object_name(i)), module_defining("f" + std::to_string(i), 1 + i % 7));
        args.push_back(object_name(i));
    }
    out_of_memory_sweep(ORVSTOW_BIN, args, {"lib.olb"});
}

// ---- folders and pipes ----

class Special : public Large {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(at("folder.s").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(at("dir.obj").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(at("dir.olb").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
        orvtest::write_file(at("a.obj"), module_defining("start", 2));
        orvtest::write_file(at("a.s"), "\tnop\n");
    }
};

// Each command names a folder where a file belongs: each ends by itself,
// with status 0 or a message.
TEST_F(Special, FoldersWhereFilesBelong) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        {ORVA_BIN, {"-q", "folder.s"}},
        {ORVA_BIN, {"-q", "a.s", "folder.s"}},
        {ORVA_BIN, {"-q", "-o", "dir", "a.s"}},
        {ORVSTOW_BIN, {"l", "dir.olb"}},
        {ORVSTOW_BIN, {"a", "lib.olb", "dir.obj"}},
        {ORVSTOW_BIN, {"a", "dir.olb", "a.obj"}},
        {ORVBIND_BIN, {"-r", "-o", "p.com", "dir.obj"}},
        {ORVBIND_BIN, {"-r", "-o", "p.com", "a.obj", "dir.olb"}},
        {ORVBIND_BIN, {"-r", "-o", "p.com", "@folder.s"}},
        {ORVBIND_BIN, {"-r", "-o", "dir.obj", "a.obj"}},
        {ORVBIND_BIN, {"-r", "-m", "-o", "p.com", "a.obj", "-o", "dir"}},
    };
    ASSERT_EQ(::mkdir(at("dir.com").c_str(), 0755), 0);
    for (const Case& c : cases) {
        std::string what = c.program.substr(c.program.rfind('/') + 1);
        for (const std::string& a : c.args) what += " " + a;
        RunResult r = tool(c.program, c.args, 20);
        // orva's status when it cannot create its object file is 9.
        expect_clean_end(r, what, c.program == ORVA_BIN ? 9 : 1);
    }
}

// A pipe that a writer feeds is read like a file, or refused clearly; it
// is read once (a second open would wait for ever) and never replaced.
TEST_F(Special, WrittenPipesAsInputs) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        Bytes feed;
    } cases[] = {
        {ORVA_BIN, {"-q", "-o", "p", "fifo"}, orvtest::unhex("096E6F700A")},  // "\tnop\n"
        {ORVBIND_BIN, {"-r", "-o", "p.com", "fifo"}, module_defining("start", 2)},
        {ORVSTOW_BIN, {"a", "lib.olb", "fifo"}, module_defining("start", 2)},
        {ORVSTOW_BIN, {"l", "fifo"}, orv::lib::encode_library({{"a.obj", module_defining("a", 2)}})},
        {ORVSTOW_BIN, {"d", "fifo", "a.obj"}, orv::lib::encode_library({{"a.obj", module_defining("a", 2)}})},
        {ORVBIND_BIN, {"-r", "-o", "p.com", "@fifo"}, {'a', '.', 'o', 'b', 'j', '\n'}},
    };
    for (const Case& c : cases) {
        std::string what = c.program.substr(c.program.rfind('/') + 1);
        for (const std::string& a : c.args) what += " " + a;
        // The writer waits for a reader without blocking, so that a tool
        // that refuses the pipe unopened lets it go too.
        std::atomic<bool> done{false};
        std::thread writer([&] {
            int fd = -1;
            while (!done && (fd = ::open(at("fifo").c_str(), O_WRONLY | O_NONBLOCK)) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (fd < 0) return;
            ::fcntl(fd, F_SETFL, 0);
            ssize_t ignored = ::write(fd, c.feed.data(), c.feed.size());
            (void)ignored;
            ::close(fd);
        });
        RunResult r = tool(c.program, c.args, 20);
        done = true;
        writer.join();
        expect_clean_end(r, what, c.program == ORVA_BIN ? 9 : 1);
        struct stat st;
        EXPECT_EQ(::stat(at("fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << what << " replaced the pipe";
    }
}

}  // namespace
