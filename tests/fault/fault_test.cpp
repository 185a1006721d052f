// Injected faults at every write, fsync, close and rename of a whole run: the
// output path always holds the complete old file or the complete new one
// (or nothing, where there was none or the failed run removed it), and a run
// that reports success has written the new one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "test_support.h"

using orvtest::Bytes;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

struct Fault {
    std::string op;      // write, fsync, close, rename, any
    long n;              // which call, from 1
    std::string action;  // fail, short, kill, killafter, signal, signalafter
    std::string error;   // for fail
    int signal = SIGKILL;  // for signal and signalafter
    std::string label() const {
        return action + (error.empty() ? "" : "(" + error + ")") +
               (signal != SIGKILL ? "(" + std::string(strsignal(signal)) + ")" : "") + " at " + op + " #" +
               std::to_string(n);
    }
};

// The signals the tools clean up after, and then end by.
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

std::set<std::string> folder_names(const std::string& path) {
    std::set<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The folder of one run. Every run of a sweep is made in the same place,
// emptied first, so that outputs naming their folder (a .dbg file) are the
// same bytes in each.
class Folder {
public:
    Folder(const TempDir& dir) : path_(dir.path()) {}
    static Folder fresh(const TempDir& base, const std::string& root = "") {
        Folder f(base);
        f.path_ = (root.empty() ? base.path() : root) + "/run";
        std::filesystem::remove_all(f.path_);
        std::filesystem::create_directory(f.path_);
        return f;
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A tool run whose output files are checked under every fault.
struct Scenario {
    std::string tool;
    std::vector<std::string> args;
    std::function<void(const Folder&)> setup;  // inputs and the old outputs
    std::vector<std::string> outputs;           // the files the run replaces
    // outputs[0] is the main output and the others are side outputs, put in
    // place before it: a new main output never stands beside an old side one.
    bool main_last = false;
    std::shared_ptr<TempDir> base = std::make_shared<TempDir>();  // holds each run's folder
    std::string root = "";  // else the folder that holds it
};

RunResult run_in(const Scenario& s, const Folder& dir, const std::map<std::string, std::string>& env) {
    RunOptions o;
    o.cwd = dir.path();
    o.set_env = env;
    o.set_env["LD_PRELOAD"] = FAULT_LIB;
    return orvtest::run(s.tool, s.args, o);
}

struct Outcome {
    std::map<std::string, Bytes> old_files, new_files;  // absent: no such file
    std::map<std::string, long> counts;                 // calls of each kind
    std::set<std::string> old_names;                    // the folder before
};

std::map<std::string, Bytes> read_outputs(const Scenario& s, const Folder& dir) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : s.outputs)
        if (orvtest::file_exists(dir.file(name))) files[name] = orvtest::read_bytes(dir.file(name));
    return files;
}

// The run without a fault: the old and new contents and the number of calls.
Outcome baseline(const Scenario& s) {
    Outcome b;
    Folder dir = Folder::fresh(*s.base, s.root);
    s.setup(dir);
    b.old_files = read_outputs(s, dir);
    b.old_names = folder_names(dir.path());
    RunResult r = run_in(s, dir, {{"FAULT_REPORT", dir.file("fault.report")}});
    EXPECT_EQ(r.status, 0) << r.err;
    b.new_files = read_outputs(s, dir);
    std::istringstream in(orvtest::read_text(dir.file("fault.report")));
    std::string op;
    long n;
    while (in >> op >> n) b.counts[op] = n;
    b.counts["any"] = b.counts["write"] + b.counts["fsync"] + b.counts["close"] + b.counts["rename"];
    return b;
}

// Runs s under fault f in a fresh folder and checks what it left.
void check_fault(const Scenario& s, const Outcome& b, const Fault& f) {
    Folder dir = Folder::fresh(*s.base, s.root);
    s.setup(dir);
    std::map<std::string, std::string> env = {{"FAULT_OP", f.op}, {"FAULT_N", std::to_string(f.n)}, {"FAULT_ACTION", f.action}};
    if (!f.error.empty()) env["FAULT_ERRNO"] = f.error;
    if (f.signal != SIGKILL) env["FAULT_SIGNAL"] = std::to_string(f.signal);
    RunResult r = run_in(s, dir, env);
    bool killed = r.signal != 0;
    if (killed) {
        EXPECT_EQ(r.signal, f.signal) << f.label();
    } else {
        EXPECT_NE(f.action.substr(0, 6), "signal") << f.label() << ": the run did not end by the signal";
    }
    std::map<std::string, bool> is_new_output;
    for (const std::string& name : s.outputs) {
        bool present = orvtest::file_exists(dir.file(name));
        auto o = b.old_files.find(name);
        auto n = b.new_files.find(name);
        if (!present) {
            // Nothing is fine only where there was nothing, or after a failure
            // that removed a stale output.
            EXPECT_TRUE(o == b.old_files.end() || (!killed && r.status != 0))
                << f.label() << ": " << name << " is gone; status " << r.status << "\n" << r.err;
            EXPECT_TRUE(killed || r.status != 0) << f.label() << ": success without " << name;
            continue;
        }
        Bytes now = orvtest::read_bytes(dir.file(name));
        bool is_old = o != b.old_files.end() && now == o->second;
        bool is_new = n != b.new_files.end() && now == n->second;
        EXPECT_TRUE(is_old || is_new) << f.label() << ": " << name << " is neither old nor new (" << now.size()
                                      << " bytes)\n" << r.err;
        is_new_output[name] = is_new && !is_old;
        if (!killed && r.status == 0) {
            EXPECT_TRUE(is_new) << f.label() << ": success with the old " << name;
        }
    }
    // The set as a whole: all old or all new, whatever ended the run, but
    // SIGKILL or a failed rename (which puts the side outputs before it in
    // place); and a failure to write leaves every old output.
    bool all_old = true, all_new = true;
    for (const std::string& name : s.outputs) {
        auto o = b.old_files.find(name);
        auto n = b.new_files.find(name);
        bool present = orvtest::file_exists(dir.file(name));
        Bytes now = present ? orvtest::read_bytes(dir.file(name)) : Bytes();
        all_old = all_old && (o == b.old_files.end() ? !present : present && now == o->second);
        all_new = all_new && n != b.new_files.end() && present && now == n->second;
    }
    if (r.signal != SIGKILL && !(f.op == "rename" && f.action == "fail")) {
        EXPECT_TRUE(all_old || all_new) << f.label() << ": a set of old and new outputs\n" << r.err;
    }
    // (Standard output's last write may fail after the outputs are in place.)
    if (!killed && r.status != 0 && f.op == "write" && r.err.find("can't write standard output") == std::string::npos) {
        EXPECT_TRUE(all_old) << f.label() << ": a failed write changed the outputs\n" << r.err;
    }
    if (s.main_last && is_new_output[s.outputs[0]]) {
        for (std::size_t i = 1; i < s.outputs.size(); ++i) {
            auto n = b.new_files.find(s.outputs[i]);
            bool side_new = n != b.new_files.end() && orvtest::file_exists(dir.file(s.outputs[i])) &&
                            orvtest::read_bytes(dir.file(s.outputs[i])) == n->second;
            EXPECT_TRUE(side_new) << f.label() << ": a new " << s.outputs[0] << " beside an old " << s.outputs[i];
        }
    }
    if (f.action == "short") {
        EXPECT_EQ(r.status, 0) << f.label() << ": a short write is no error\n" << r.err;
    }
    // Only SIGKILL may leave a temporary file: every other signal removes
    // them before it ends the run.
    if (!killed || r.signal != SIGKILL) {
        // A failed run leaves no temporary file, unless its message names it
        // as holding the new contents.
        for (const std::string& name : folder_names(dir.path())) {
            if (b.old_names.count(name) || std::find(s.outputs.begin(), s.outputs.end(), name) != s.outputs.end())
                continue;
            EXPECT_NE(r.err.find(name), std::string::npos) << f.label() << ": left " << name << "\n" << r.err;
        }
    }
}

// Every fault at every call of the run.
void sweep(const Scenario& s) {
    Outcome b = baseline(s);
    ASSERT_GT(b.counts["write"], 0) << "the fault library saw no write";
    ASSERT_GT(b.counts["rename"], 0) << "the output is not renamed into place";
    for (const char* op : {"write", "fsync", "close", "rename"}) {
        for (long n = 1; n <= b.counts[op]; ++n) {
            check_fault(s, b, {op, n, "fail", "EIO"});
            if (std::string(op) == "write") {
                check_fault(s, b, {op, n, "fail", "ENOSPC"});
                check_fault(s, b, {op, n, "short", ""});
            }
        }
    }
    for (long n = 1; n <= b.counts["any"]; ++n) {
        check_fault(s, b, {"any", n, "kill", ""});
        check_fault(s, b, {"any", n, "killafter", ""});
        // Each call meets a catchable signal before it and another after.
        check_fault(s, b, {"any", n, "signal", "", cleanup_signals[n % 4]});
        check_fault(s, b, {"any", n, "signalafter", "", cleanup_signals[(n + 1) % 4]});
    }
}

// Assembles source into name (an object file) in dir.
void assemble(const Folder& dir, const std::string& name, const std::string& source, bool debug = false) {
    std::string src = name.substr(0, name.rfind('.')) + ".s";
    orvtest::write_file(dir.file(src), source);
    RunOptions o;
    o.cwd = dir.path();
    std::vector<std::string> args = {"-o", name, src};
    if (debug) args.insert(args.begin(), "-g");
    RunResult r = orvtest::run(ORVA_BIN, args, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

std::string source(const std::string& name, int size) {
    std::string s = "\t.globl " + name + "\n" + name + ":\n";
    for (int i = 0; i < size; ++i) s += "\t.byte " + std::to_string(i % 256) + "\n";
    return s + "\trts\n";
}

void library_with(const Folder& dir, const std::string& lib, const std::vector<std::string>& members) {
    RunOptions o;
    o.cwd = dir.path();
    std::vector<std::string> args = {"a", lib};
    args.insert(args.end(), members.begin(), members.end());
    RunResult r = orvtest::run(ORVSTOW_BIN, args, o);
    ASSERT_EQ(r.status, 0) << r.err;
}

// Three objects, two of them already in lib.olb; c.obj is larger than a
// buffer so that its member takes several writes.
void librarian_setup(const Folder& dir) {
    assemble(dir, "a.obj", source("alpha", 10));
    assemble(dir, "b.obj", source("beta", 300));
    assemble(dir, "c.obj", source("gamma", 9000));
    library_with(dir, "lib.olb", {"a.obj", "b.obj"});
}

TEST(FaultInjection, LibrarianAddKeepsOldOrNewLibrary) {
    sweep({ORVSTOW_BIN, {"a", "lib.olb", "c.obj", "a.obj"}, librarian_setup, {"lib.olb"}});
}

TEST(FaultInjection, LibrarianDeleteKeepsOldOrNewLibrary) {
    sweep({ORVSTOW_BIN, {"d", "lib.olb", "a.obj"}, librarian_setup, {"lib.olb"}});
}

TEST(FaultInjection, LibrarianNewLibraryIsWholeOrAbsent) {
    auto setup = [](const Folder& dir) {
        assemble(dir, "a.obj", source("alpha", 10));
        assemble(dir, "c.obj", source("gamma", 9000));
    };
    sweep({ORVSTOW_BIN, {"a", "new.olb", "a.obj", "c.obj"}, setup, {"new.olb"}});
}

// The librarian's messages when writing or renaming the new library fails:
// each names the file concerned and the system's reason; a failed rename
// names the temporary file, which holds the new library.
TEST(FaultInjection, LibrarianMessagesNameTheFileAndTheReason) {
    Scenario s{ORVSTOW_BIN, {"a", "lib.olb", "c.obj"}, librarian_setup, {"lib.olb"}};
    Outcome b = baseline(s);
    struct Case {
        const char* op;
        const char* error;
        std::string before, after;  // the message around the temporary file's name
        bool kept;                  // the temporary file stays, holding the new library
    };
    const Case cases[] = {
        {"write", "ENOSPC", "Can't write 'lib.olb.", "': No space left on device; lib.olb is unchanged\n", false},
        {"fsync", "EIO", "Can't write 'lib.olb.", "': Input/output error; lib.olb is unchanged\n", false},
        {"rename", "EXDEV",
         "Copying a.obj\nCopying b.obj\nAdding c.obj\nCan't replace lib.olb (Invalid cross-device link); it is "
         "unchanged and its new contents are in lib.olb.",
         "\n", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        s.setup(dir);
        RunResult r = run_in(s, dir, {{"FAULT_OP", c.op}, {"FAULT_N", "1"}, {"FAULT_ERRNO", c.error}});
        EXPECT_EQ(r.status, 1) << c.op;
        std::size_t at = r.err.find(c.before);
        ASSERT_NE(at, std::string::npos) << c.op << ": " << r.err;
        std::size_t name_at = at + c.before.size() - std::string("lib.olb.").size();
        std::string temp = r.err.substr(name_at, r.err.size() - name_at - c.after.size());
        EXPECT_EQ(r.err.substr(r.err.size() - c.after.size()), c.after) << c.op;
        EXPECT_EQ(temp.size(), std::string("lib.olb.XXXXXX").size()) << c.op << ": " << temp;
        EXPECT_EQ(orvtest::read_bytes(dir.file("lib.olb")), b.old_files.at("lib.olb")) << c.op;
        EXPECT_EQ(orvtest::file_exists(dir.file(temp)), c.kept) << c.op << ": " << temp;
        if (c.kept) {
            EXPECT_EQ(orvtest::read_bytes(dir.file(temp)), b.new_files.at("lib.olb")) << c.op;
        }
    }
}

void assembler_setup(const Folder& dir, bool old_object) {
    if (old_object) assemble(dir, "prog.obj", source("old", 5));
    orvtest::write_file(dir.file("prog.s"), source("prog", 9000));
}

TEST(FaultInjection, AssemblerObjectIsOldNewOrAbsent) {
    sweep({ORVA_BIN, {"prog.s"}, [](const Folder& d) { assembler_setup(d, true); }, {"prog.obj"}});
    sweep({ORVA_BIN, {"prog.s"}, [](const Folder& d) { assembler_setup(d, false); }, {"prog.obj"}});
}

// An object file is made again from its sources: it is renamed into place
// but never synced, which would cost more than the whole assembly of a
// small file.
TEST(FaultInjection, AssemblerObjectIsRenamedButNotSynced) {
    Outcome b = baseline({ORVA_BIN, {"prog.s"}, [](const Folder& d) { assembler_setup(d, true); }, {"prog.obj"}});
    EXPECT_EQ(b.counts["fsync"], 0);
    EXPECT_EQ(b.counts["rename"], 1);
}

// A program calling into a library, linked without the start-up module; the
// old image and map come from a smaller program. With debug, the objects
// have their .dbg files and the old outputs include a debug and label file.
void linker_setup(const Folder& dir, bool old_outputs, bool debug = false) {
    assemble(dir, "main.obj", "\t.globl start, alpha, gamma\nstart:\tjsr alpha\n\tjsr gamma\n\trts\n", debug);
    assemble(dir, "a.obj", source("alpha", 10), debug);
    assemble(dir, "c.obj", source("gamma", 9000), debug);
    library_with(dir, "lib.olb", {"a.obj", "c.obj"});
    if (!old_outputs) return;
    RunOptions o;
    o.cwd = dir.path();
    std::vector<std::string> args = {"-r", "-m", "-o", "prog.com", "a.obj"};
    if (debug) args.insert(args.begin(), {"-g", "-L", "prog.lbl"});
    RunResult r = orvtest::run(ORVBIND_BIN, args, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

TEST(FaultInjection, LinkerImageAndMapAreOldNewOrAbsent) {
    std::vector<std::string> args = {"-r", "-m", "-o", "prog.com", "main.obj", "lib.olb"};
    sweep({ORVBIND_BIN, args, [](const Folder& d) { linker_setup(d, true); }, {"prog.com", "prog.map"}, true});
    sweep({ORVBIND_BIN, args, [](const Folder& d) { linker_setup(d, false); }, {"prog.com", "prog.map"}, true});
}

// The four outputs of orvbind -g -L -m: image, map, debug and label file.
Scenario linker_set(bool old_outputs) {
    return {ORVBIND_BIN,
            {"-r", "-g", "-L", "prog.lbl", "-m", "-o", "prog.com", "main.obj", "lib.olb"},
            [old_outputs](const Folder& d) { linker_setup(d, old_outputs, true); },
            {"prog.com", "prog.map", "prog.dbg", "prog.lbl"},
            true};
}

TEST(FaultInjection, LinkerSetOfFourIsAllOldOrAllNew) {
    sweep(linker_set(true));
    sweep(linker_set(false));
}

// Old object, listing, dependency and debug file of prog.s; a new source
// that includes a file.
void assembler_side_setup(const Folder& dir) {
    orvtest::write_file(dir.file("prog.s"), source("old", 5));
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = orvtest::run(ORVA_BIN, {"-l", "-M", "-g", "prog.s"}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    orvtest::write_file(dir.file("prog.s"), "\t.include \"defs.inc\"\n" + source("prog", 300));
    orvtest::write_file(dir.file("defs.inc"), "K = 1\n");
}

// orva -g -l -M: object, listing, dependency and debug file.
Scenario assembler_set() {
    return {ORVA_BIN,
            {"-q", "-l", "-M", "-g", "prog.s"},
            assembler_side_setup,
            {"prog.obj", "prog.lst", "prog.d", "prog.dbg"},
            true};
}

// orvsim --coverage -o: the coverage report and the memory file, over old
// ones.
Scenario simulator_outputs() {
    auto setup = [](const Folder& dir) {
        assemble(dir, "p.obj", "\t.globl start\nstart:\tlda #7\n\tsta $300\n\tbrk\n", true);
        RunOptions o;
        o.cwd = dir.path();
        RunResult r = orvtest::run(ORVBIND_BIN, {"-r", "-g", "-o", "prog.com", "p.obj"}, o);
        ASSERT_EQ(r.status, 0) << r.err;
        orvtest::write_file(dir.file("mem.bin"), std::string(1000, 'x'));
        orvtest::write_file(dir.file("c.info"), "old\n");
    };
    return {ORVSIM_BIN, {"--coverage", "c.info", "-o", "mem.bin", "prog.com"}, setup, {"mem.bin", "c.info"}, true};
}

TEST(FaultInjection, SimulatorCoverageAndMemoryFileAreAllOldOrAllNew) { sweep(simulator_outputs()); }

// The listing, the dependency file and the debug file go in place before
// the object.
TEST(FaultInjection, AssemblerListingAndDependenciesBeforeTheObject) {
    auto setup = assembler_side_setup;
    sweep({ORVA_BIN, {"-q", "-l", "-M", "prog.s"}, setup, {"prog.obj", "prog.lst", "prog.d"}, true});
    sweep(assembler_set());

    // The debug file names its folder, so it differs from one folder to the
    // next: a run cut after every rename but the object's has the new one
    // beside the old object.
    TempDir dir;
    setup(dir);
    Bytes old_obj = orvtest::read_bytes(dir.file("prog.obj")), old_dbg = orvtest::read_bytes(dir.file("prog.dbg"));
    Scenario s{ORVA_BIN, {"-q", "-l", "-M", "-g", "prog.s"}, setup, {}};
    RunResult r = run_in(s, dir, {{"FAULT_OP", "rename"}, {"FAULT_N", "3"}, {"FAULT_ACTION", "killafter"}});
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(orvtest::read_bytes(dir.file("prog.obj")), old_obj);
    EXPECT_NE(orvtest::read_bytes(dir.file("prog.dbg")), old_dbg);
}

// A small tmpfs mounted for a test, where this user may mount one.
class SmallDisk {
public:
    explicit SmallDisk(const TempDir& dir) : path_(dir.file("disk")) {
        std::filesystem::create_directory(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Fills the disk that holds dir so that about room bytes stay free.
void leave_room(const Folder& dir, std::uint64_t room) {
    struct statvfs v;
    ASSERT_EQ(::statvfs(dir.path().c_str(), &v), 0);
    std::uint64_t free_bytes = std::uint64_t(v.f_bavail) * v.f_frsize;
    std::ofstream(dir.file("filler"), std::ios::binary)
        << std::string(free_bytes > room ? free_bytes - room : 0, '\0');
}

// A real full disk at every output of a run: the run's folder on a small
// tmpfs, filled to leave less and less room. A run that fails leaves every
// old output as it was and no new file; one that succeeds wrote all of them.
TEST(FullDisk, EveryOutputOfARunIsOldOrNewTogether) {
    TempDir top;
    SmallDisk disk(top);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    for (Scenario s : {linker_set(true), linker_set(false), assembler_set(), simulator_outputs()}) {
        s.root = disk.path();
        Outcome b = baseline(s);
        std::uint64_t written = 0;
        for (const auto& [name, bytes] : b.new_files) written += bytes.size();
        bool failed_once = false;
        for (std::uint64_t room = 0; room < written + 16384; room += 2048) {
            std::string label = s.tool + " " + s.args.front() + " with " + std::to_string(room) + " bytes free";
            Folder dir = Folder::fresh(*s.base, s.root);
            s.setup(dir);
            leave_room(dir, room);
            RunOptions o;
            o.cwd = dir.path();
            RunResult r = orvtest::run(s.tool, s.args, o);
            failed_once = failed_once || r.status != 0;
            for (const std::string& name : s.outputs) {
                const auto& expected = r.status == 0 ? b.new_files : b.old_files;
                auto e = expected.find(name);
                bool present = orvtest::file_exists(dir.file(name));
                if (e == expected.end()) {
                    EXPECT_FALSE(present) << label << ": " << name << " left\n" << r.err;
                } else {
                    EXPECT_TRUE(present && orvtest::read_bytes(dir.file(name)) == e->second)
                        << label << ": " << name << " is not the " << (r.status == 0 ? "new" : "old") << " one\n"
                        << r.err;
                }
            }
            std::set<std::string> names = folder_names(dir.path());
            names.erase("filler");
            for (const std::string& name : names)
                EXPECT_TRUE(b.old_names.count(name) ||
                            std::find(s.outputs.begin(), s.outputs.end(), name) != s.outputs.end())
                    << label << ": left " << name;
            if (r.status != 0) {
                EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << label << "\n" << r.err;
            }
        }
        EXPECT_TRUE(failed_once) << s.tool << ": the disk was never full";
    }
}

// Standard output that fails at any write is reported with the reason and
// status 1; one that takes a short write still gets every byte.
TEST(FaultInjection, StandardOutputFaultsAreReported) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string tool;
    } cases[] = {
        {ORVSTOW_BIN, {"l", "lib.olb"}, "orvstow"},
        {ORVDUMP_BIN, {"lib.olb"}, "orvdump"},
    };
    TempDir dir;
    librarian_setup(dir);
    for (const Case& c : cases) {
        Scenario s{c.program, c.args, [](const Folder&) {}, {}};
        RunResult clean = run_in(s, dir, {{"FAULT_REPORT", dir.file("fault.report")}});
        ASSERT_EQ(clean.status, 0) << c.tool << clean.err;
        std::istringstream in(orvtest::read_text(dir.file("fault.report")));
        std::string op;
        long n = 0, writes = 0;
        while (in >> op >> n)
            if (op == "write") writes = n;
        ASSERT_GT(writes, 0) << c.tool;
        for (long k = 1; k <= writes; ++k) {
            std::string label = c.tool + " write #" + std::to_string(k);
            RunResult r = run_in(s, dir, {{"FAULT_OP", "write"}, {"FAULT_N", std::to_string(k)}, {"FAULT_ERRNO", "EIO"}});
            EXPECT_EQ(r.status, 1) << label;
            EXPECT_NE(r.err.find(c.tool + ": can't write standard output: Input/output error\n"), std::string::npos)
                << label << "\n" << r.err;
            r = run_in(s, dir, {{"FAULT_OP", "write"}, {"FAULT_N", std::to_string(k)}, {"FAULT_ACTION", "short"}});
            EXPECT_EQ(r.status, 0) << label << " short";
            EXPECT_EQ(r.out, clean.out) << label << " short";
        }
    }
}

}  // namespace
