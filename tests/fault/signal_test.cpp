// Real runs ended by SIGINT, SIGTERM, SIGHUP and SIGXFSZ from outside, at
// moments spread over the whole run: each run ends by that signal (or
// finishes first) and leaves no temporary file, and its outputs are all the
// old ones or all the new ones.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "test_support.h"

using orvtest::Bytes;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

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

// Starts program in folder with the signals at their defaults (whatever
// this process ignores), output thrown away.
pid_t start(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : cleanup_signals) ::signal(sig, SIG_DFL);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return st;
}

// A run whose outputs are checked after it is interrupted.
struct Work {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
};

std::string source(int lines) {
    std::string s = "\t.globl start\nstart:\n";
    for (int i = 0; i < lines; ++i) s += "\t.byte " + std::to_string(i % 256) + "\t; a comment\n";
    return s;
}

// The inputs and the old outputs of every piece of work, in dir.
void setup(const TempDir& dir) {
    RunOptions o;
    o.cwd = dir.path();
    orvtest::write_file(dir.file("big.s"), source(3000));
    ASSERT_EQ(orvtest::run(ORVA_BIN, {"-q", "-l", "-M", "big.s"}, o).status, 0);  // the old outputs
    orvtest::write_file(dir.file("big.s"), source(20000));
    for (int i = 0; i < 600; ++i) {
        std::string name = "m" + std::to_string(i);
        orvtest::write_file(dir.file(name + ".s"), "\t.globl f" + std::to_string(i) + "\nf" + std::to_string(i) +
                                                       ":\t.blkb 100\n\trts\n");
        ASSERT_EQ(orvtest::run(ORVA_BIN, {"-q", name + ".s"}, o).status, 0);
    }
    ASSERT_EQ(orvtest::run(ORVSTOW_BIN, {"a", "lib.olb", "m0.obj"}, o).status, 0);
    ASSERT_EQ(orvtest::run(ORVBIND_BIN, {"-r", "-m", "-o", "prog.com", "m0.obj"}, o).status, 0);
}

std::vector<Work> works() {
    std::vector<std::string> add = {"a", "lib.olb"}, link = {"-r", "-m", "-o", "prog.com"};
    for (int i = 0; i < 600; ++i) {
        add.push_back("m" + std::to_string(i) + ".obj");
        link.push_back("m" + std::to_string(i) + ".obj");
    }
    return {
        {"orva -l -M", ORVA_BIN, {"-q", "-l", "-M", "big.s"}, {"big.obj", "big.lst", "big.d"}},
        {"orvstow a", ORVSTOW_BIN, add, {"lib.olb"}},
        {"orvbind -m", ORVBIND_BIN, link, {"prog.com", "prog.map"}},
    };
}

std::map<std::string, Bytes> read_outputs(const TempDir& dir, const Work& w) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : w.outputs)
        if (orvtest::file_exists(dir.file(name))) files[name] = orvtest::read_bytes(dir.file(name));
    return files;
}

TEST(Signals, InterruptedRunsLeaveNoTemporaryFile) {
    TempDir dir;
    setup(dir);
    for (const Work& w : works()) {
        std::map<std::string, Bytes> old_files = read_outputs(dir, w), new_files;
        std::set<std::string> names = folder_names(dir.path());
        // The run once without a signal: how long it takes, what it makes.
        auto t0 = std::chrono::steady_clock::now();
        int st = wait_for(start(w.program, w.args, dir.path()));
        auto took = std::chrono::steady_clock::now() - t0;
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << w.name;
        new_files = read_outputs(dir, w);
        int interrupted = 0;
        for (int round = 0; round < 24; ++round) {
            int sig = cleanup_signals[round % 4];
            std::string what = w.name + ", " + strsignal(sig) + " in round " + std::to_string(round);
            for (const auto& [name, bytes] : old_files) orvtest::write_file(dir.file(name), bytes);
            pid_t pid = start(w.program, w.args, dir.path());
            std::this_thread::sleep_for(took * round / 24);
            ::kill(pid, sig);
            st = wait_for(pid);
            if (WIFSIGNALED(st)) {
                EXPECT_EQ(WTERMSIG(st), sig) << what;
                ++interrupted;
            } else {
                EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << what;
            }
            EXPECT_EQ(folder_names(dir.path()), names) << what << ": a file is left or gone";
            // Each output old or new, and the set all old or all new.
            bool all_old = true, all_new = true;
            for (const std::string& name : w.outputs) {
                Bytes now = orvtest::read_bytes(dir.file(name));
                EXPECT_TRUE(now == old_files[name] || now == new_files[name]) << what << ": " << name;
                all_old = all_old && now == old_files[name];
                all_new = all_new && now == new_files[name];
            }
            EXPECT_TRUE(all_old || all_new) << what << ": old and new outputs side by side";
        }
        EXPECT_GT(interrupted, 0) << w.name << ": no signal came before the end of the run";
    }
}

// A file size limit ends a run by SIGXFSZ at the write that passes it: the
// run removes its temporary file first, and the old output stays.
TEST(Signals, FileSizeLimitEndsTheRunCleanly) {
    TempDir dir;
    setup(dir);
    for (const Work& w : works()) {
        std::map<std::string, Bytes> old_files = read_outputs(dir, w);
        std::set<std::string> names = folder_names(dir.path());
        // 16 blocks of 512 bytes (dash) or 1024 (bash): less than each new output.
        std::string command = "ulimit -f 16 && exec " + w.program;
        for (const std::string& a : w.args) command += " '" + a + "'";
        RunOptions o;
        o.cwd = dir.path();
        RunResult r = orvtest::run("/bin/sh", {"-c", command}, o);
        EXPECT_EQ(r.signal, SIGXFSZ) << w.name << " status " << r.status << "\n" << r.err.substr(0, 300);
        EXPECT_EQ(folder_names(dir.path()), names) << w.name;
        for (const std::string& name : w.outputs)
            EXPECT_EQ(orvtest::read_bytes(dir.file(name)), old_files[name]) << w.name << ": " << name;
    }
}

}  // namespace
