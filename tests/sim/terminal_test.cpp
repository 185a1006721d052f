// The monitor in a terminal, driven through a pseudo-terminal: the prompt,
// Ctrl-C at the prompt and while the program runs, Ctrl-D, and with libedit
// completion and a history kept across sessions.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "test_support.h"

using orvtest::run;
using orvtest::RunOptions;
using orvtest::TempDir;

namespace {

// orvsim -i on a pseudo-terminal, in dir, with HOME there.
class Terminal {
public:
    Terminal(const TempDir& dir, const std::vector<std::string>& args) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            setenv("HOME", dir.path().c_str(), 1);
            unsetenv("ORVSIM_HISTORY");
            setenv("TERM", "xterm", 1);
            std::vector<char*> argv{const_cast<char*>(ORVSIM_BIN)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ORVSIM_BIN, argv.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void send(const std::string& keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Reads until text has appeared since the last expect; false after a
    // minute without it.
    bool expect(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (const auto at = seen_.find(text); at != std::string::npos) {
                seen_.erase(0, at + text.size());
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[4096];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            all_.append(buf, static_cast<std::size_t>(n));
            seen_.append(buf, static_cast<std::size_t>(n));
        }
    }
    const std::string& all() const { return all_; }

    // The exit status once the session has ended; -1 when it has not within
    // a minute.
    int status() {
        int st = 0;
        for (int i = 0; i < 600 && !reaped_; ++i) {
            reaped_ = waitpid(pid_, &st, WNOHANG) == pid_;
            if (!reaped_) usleep(100000);
        }
        return reaped_ && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // Sends keys once the prompt is there: keys typed ahead of it may meet
    // the terminal in another mode.
    bool at_prompt_send(const std::string& keys) {
        if (!expect("(orvsim) ")) return false;
#ifdef ORV_HAVE_LIBEDIT
        // The editor prints the prompt, then takes the terminal out of
        // line mode: wait for that.
        for (int i = 0; i < 1000; ++i) {
            termios t{};
            if (tcgetattr(fd_, &t) == 0 && !(t.c_lflag & ICANON)) break;
            usleep(10000);
        }
#endif
        send(keys);
        return true;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    std::string seen_, all_;
};

// An endless loop at SPIN ($0406), linked with a map.
void build(const TempDir& dir) {
    orvtest::write_file(dir.file("rt.s"), "\t.globl\tstart\n\tjsr\tstart\n\tbrk\n");
    orvtest::write_file(dir.file("spin.s"),
                        "\t.globl\tstart,spin,count\nstart\tlda\t#1\nspin\tinc\tcount\n\tjmp\tspin\ncount\t.byte\t0\n");
    RunOptions o;
    o.cwd = dir.path();
    ASSERT_EQ(run(ORVA_BIN, {"rt.s"}, o).status, 0);
    ASSERT_EQ(std::rename(dir.file("rt.obj").c_str(), dir.file("runtime.run").c_str()), 0);
    ASSERT_EQ(run(ORVA_BIN, {"spin.s"}, o).status, 0);
    ASSERT_EQ(run(ORVBIND_BIN, {"-m", "-o", "spin.bin", "spin.obj"}, o).status, 0);
}

}  // namespace

TEST(MonitorTerminal, CtrlCPausesTheRunAndClearsTheLineCtrlDEnds) {
    TempDir dir;
    build(dir);
    Terminal t(dir, {"-i", "-m", "spin.map", "spin.bin"});
    ASSERT_TRUE(t.expect("entry at $0400\r\n")) << t.all();
    // The endless loop runs past the plain run's step limit until Ctrl-C.
    ASSERT_TRUE(t.at_prompt_send("c\n")) << t.all();
    ASSERT_TRUE(t.expect("c\r\n")) << t.all();
    usleep(300000);
    t.send("\x03");
    ASSERT_TRUE(t.expect("paused at $0406 SPIN")) << t.all();
    // At the prompt Ctrl-C drops what was typed and the session goes on.
    ASSERT_TRUE(t.at_prompt_send("bogus")) << t.all();
    ASSERT_TRUE(t.expect("bogus")) << t.all();
    t.send("\x03");
    ASSERT_TRUE(t.at_prompt_send("r\n")) << t.all();
    ASSERT_TRUE(t.expect("PC=0406 A=01")) << t.all();
    EXPECT_EQ(t.all().find("unknown command"), std::string::npos) << t.all();
    ASSERT_TRUE(t.at_prompt_send("\x04")) << t.all();
    EXPECT_EQ(t.status(), 0) << t.all();
}

#ifdef ORV_HAVE_LIBEDIT
TEST(MonitorTerminal, TabCompletesAndTheHistoryOutlivesTheSession) {
    TempDir dir;
    build(dir);
    {
        Terminal t(dir, {"-i", "-m", "spin.map", "spin.bin"});
        ASSERT_TRUE(t.at_prompt_send("b sp\t\n")) << t.all();  // a label
        ASSERT_TRUE(t.expect("breakpoint 1 at $0406 SPIN")) << t.all();
        ASSERT_TRUE(t.at_prompt_send("whe\t\n")) << t.all();  // a command
        ASSERT_TRUE(t.expect("#0  $0400")) << t.all();
        ASSERT_TRUE(t.at_prompt_send("x COU\t 1\n")) << t.all();
        ASSERT_TRUE(t.expect("040C  00")) << t.all();
        // The up arrow brings back the last line.
        ASSERT_TRUE(t.at_prompt_send("\x1b[A\n")) << t.all();
        ASSERT_TRUE(t.expect("040C  00")) << t.all();
        ASSERT_TRUE(t.at_prompt_send("quit\n")) << t.all();
        EXPECT_EQ(t.status(), 0) << t.all();
    }
    // A new session finds the last one's lines.
    Terminal t(dir, {"-i", "-m", "spin.map", "spin.bin"});
    ASSERT_TRUE(t.at_prompt_send("\x1b[A\x1b[A\n")) << t.all();  // quit, then x COUNT 1
    ASSERT_TRUE(t.expect("040C  00")) << t.all();
    ASSERT_TRUE(t.at_prompt_send("\x04")) << t.all();
    EXPECT_EQ(t.status(), 0) << t.all();
}
#endif

// A script on standard input: no prompt, no editing, no history file.
TEST(MonitorTerminal, AScriptHasNoPromptAndLeavesNoHistory) {
    TempDir dir;
    build(dir);
    RunOptions o;
    o.cwd = dir.path();
    o.input = "b spin\nc\nq\n";
    o.set_env["HOME"] = dir.path();
    const auto r = run(ORVSIM_BIN, {"-i", "-m", "spin.map", "spin.bin"}, o);
    EXPECT_EQ(r.out, "entry at $0400\nbreakpoint 1 at $0406 SPIN\nbreakpoint 1 at $0406 SPIN\n");
    EXPECT_FALSE(orvtest::file_exists(dir.file(".orvsim_history")));
}
