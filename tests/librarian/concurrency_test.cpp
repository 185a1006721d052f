// Many orvstow runs at once, as make -j starts them: runs that build
// different libraries in one folder do not disturb one another, and
// concurrent updates of one library are all applied, one after the other.
// Links to one image name at once likewise take turns, as do assemblies to
// one object name.
#include <fcntl.h>
#include <set>
#include <sys/wait.h>

#include "object_format.h"
#include "stow_test_support.h"

using orvtest::hex;
using stowtest::Bytes;
using stowtest::library;
using stowtest::module;

namespace {

class Concurrency : public stowtest::StowTest {
protected:
    // Starts every command line at the same moment, in the test folder, and
    // returns their exit statuses (-1 for one that did not exit normally).
    std::vector<int> run_at_once(const std::vector<std::vector<std::string>>& commands,
                                 const char* program = ORVSTOW_BIN) {
        int gate[2];
        EXPECT_EQ(::pipe(gate), 0);
        // Everything a child needs is made before the first fork.
        std::vector<std::vector<char*>> argvs;
        for (const auto& args : commands) {
            std::vector<char*> argv{const_cast<char*>(program)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            argvs.push_back(argv);
        }
        std::string folder = dir.path();
        std::vector<pid_t> pids;
        for (auto& argv : argvs) {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                while (::read(gate[0], &c, 1) > 0) {
                }
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::dup2(null, 2);
                if (::chdir(folder.c_str()) != 0) ::_exit(127);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            pids.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);  // go
        std::vector<int> statuses;
        for (pid_t pid : pids) {
            int st = 0;
            ::waitpid(pid, &st, 0);
            statuses.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        }
        return statuses;
    }

    // The members of a library as name -> bytes; fails the test when the
    // library is damaged or names a member twice.
    std::map<std::string, Bytes> members_of(const std::string& name) {
        orv::lib::Library lib = orv::lib::decode_library(get(name));
        std::map<std::string, Bytes> m;
        for (std::size_t i = 0; i < lib.dir.size(); ++i)
            EXPECT_TRUE(m.emplace(orv::lib::trim_name(lib.dir[i].name), lib.members[i]).second)
                << name << " holds " << orv::lib::trim_name(lib.dir[i].name) << " twice";
        return m;
    }
};

constexpr int runs = 24;

std::string member(int i, int j) { return "m" + std::to_string(i) + "_" + std::to_string(j) + ".obj"; }

TEST_F(Concurrency, RunsBuildingDifferentLibrariesInOneFolder) {
    std::vector<std::vector<std::string>> commands;
    std::set<std::string> want_names;
    for (int i = 0; i < runs; ++i) {
        std::vector<std::string> args{"a", "lib" + std::to_string(i) + ".olb"};
        for (int j = 0; j < 3; ++j) {
            put(member(i, j), module(40 + j, unsigned(i * 3 + j)));
            args.push_back(member(i, j));
            want_names.insert(member(i, j));
        }
        commands.push_back(args);
        want_names.insert(args[1]);
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < runs; ++i) ::unlink(at("lib" + std::to_string(i) + ".olb").c_str());
        std::vector<int> statuses = run_at_once(commands);
        for (int i = 0; i < runs; ++i) {
            EXPECT_EQ(statuses[i], 0) << "run " << i;
            std::vector<orv::lib::Member> want;
            for (int j = 0; j < 3; ++j) want.push_back({member(i, j), module(40 + j, unsigned(i * 3 + j))});
            EXPECT_EQ(hex(get("lib" + std::to_string(i) + ".olb")), hex(library(want))) << "lib " << i;
        }
        std::vector<std::string> names = folder_names("");
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want_names) << "no temporary file is left";
    }
}

TEST_F(Concurrency, UpdatesOfOneLibraryAreAllApplied) {
    // Starting with no library (the creators take turns) and with one.
    for (bool existing : {false, true}) {
        ::unlink(at("shared.olb").c_str());
        std::map<std::string, Bytes> want;
        if (existing) {
            put("shared.olb", library({{"old.obj", module(30, 99)}}));
            want["old.obj"] = module(30, 99);
        }
        std::vector<std::vector<std::string>> commands;
        for (int i = 0; i < runs; ++i) {
            put(member(i, 0), module(20 + i, unsigned(i)));
            want[member(i, 0)] = module(20 + i, unsigned(i));
            commands.push_back({"a", "shared.olb", member(i, 0)});
        }
        std::vector<int> statuses = run_at_once(commands);
        for (int i = 0; i < runs; ++i) EXPECT_EQ(statuses[i], 0) << "run " << i;
        EXPECT_EQ(members_of("shared.olb"), want) << (existing ? "existing" : "new") << " library";
    }

    // Deleting every member at once, while others list it: each listing sees
    // a whole library and none waits for the updates.
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < runs; ++i) {
        commands.push_back({"d", "shared.olb", member(i, 0)});
        commands.push_back({"l", "shared.olb"});
    }
    commands.push_back({"d", "shared.olb", "old.obj"});
    std::vector<int> statuses = run_at_once(commands);
    for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], 0) << commands[i][0] << " " << i;
    EXPECT_EQ(hex(get("shared.olb")), hex(library({})));
}

// Links to one image at once, each of a different program: the image and
// the map in place at the end always come from one link, and no link's
// temporary file is left.
TEST_F(Concurrency, LinksToOneImageTakeTurns) {
    constexpr int links = 16;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::pair<Bytes, Bytes>> outputs;  // each link's image and map, made alone
    std::set<std::string> want_names = {"prog.com", "prog.map"};
    for (int i = 0; i < links; ++i) {
        orv::obj::CodeStream code;
        code.literal(Bytes(std::size_t(100 + 50 * i), std::uint8_t(i)));
        std::string name = "p" + std::to_string(i) + ".obj";
        put(name, orv::obj::encode_module({{"START" + std::to_string(i), 0, 0x7}}, code));
        want_names.insert(name);
        commands.push_back({"-r", "-m", "-o", "prog.com", name});
        EXPECT_EQ(run_at_once({commands.back()}, ORVBIND_BIN), std::vector<int>{0});
        outputs.emplace_back(get("prog.com"), get("prog.map"));
    }
    for (int round = 0; round < 20; ++round) {
        std::vector<int> statuses = run_at_once(commands, ORVBIND_BIN);
        for (int i = 0; i < links; ++i) EXPECT_EQ(statuses[i], 0) << "link " << i;
        std::pair<Bytes, Bytes> now(get("prog.com"), get("prog.map"));
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), now), outputs.end())
            << "round " << round << ": the image and the map come from different links";
        std::vector<std::string> names = folder_names("");
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want_names) << "round " << round;
    }
}

// Assemblies writing one object name at once take turns too: the object,
// its listing and its debug file always come from one run.
TEST_F(Concurrency, AssembliesToOneObjectTakeTurns) {
    constexpr int assemblies = 8;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::vector<Bytes>> outputs;  // each run's object, listing and debug file, made alone
    const std::vector<std::string> files = {"same.obj", "same.lst", "same.dbg"};
    for (int i = 0; i < assemblies; ++i) {
        std::string source = "s" + std::to_string(i) + ".s", text = "\t.globl f" + std::to_string(i) + "\n";
        text += "f" + std::to_string(i) + ":\n";
        for (int k = 0; k < 200 * (i + 1); ++k) text += "\tlda #" + std::to_string((k + i) % 256) + "\n";
        put(source, Bytes(text.begin(), text.end()));
        commands.push_back({"-q", "-g", "-l", "-o", "same", source});
        EXPECT_EQ(run_at_once({commands.back()}, ORVA_BIN), std::vector<int>{0});
        outputs.push_back({});
        for (const std::string& f : files) outputs.back().push_back(get(f));
    }
    for (int round = 0; round < 20; ++round) {
        std::vector<int> statuses = run_at_once(commands, ORVA_BIN);
        for (int i = 0; i < assemblies; ++i) EXPECT_EQ(statuses[i], 0) << "assembly " << i;
        std::vector<Bytes> now;
        for (const std::string& f : files) now.push_back(get(f));
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), now), outputs.end())
            << "round " << round << ": the object, listing and debug file come from different runs";
    }
    for (const std::string& name : folder_names(""))
        EXPECT_EQ(name.find("same.obj."), std::string::npos) << "left " << name;
}

}  // namespace
