// tool_main: standard output checked at exit, out of memory and fatal
// unwinding; run_in_process keeps fatal inside the process.
#include <gtest/gtest.h>

#include <cstdio>

#include "fatal.h"
#include "test_support.h"
#include "tool_main.h"

using orvtest::file_exists;
using orvtest::run;
using orvtest::RunOptions;
using orvtest::TempDir;

namespace {

// Runs the probe with its standard output sent to target (a shell redirection).
orvtest::RunResult run_redirected(const std::string& args, const std::string& target) {
    // exec puts the probe in the shell's place, so status and signal are the probe's own. The
    // target goes straight after '>', which lets "&-" close standard output.
    return run("/bin/sh", {"-c", std::string("exec ") + TOOL_MAIN_PROBE + " " + args + " >" + target});
}

TEST(ToolMain, StandardOutputOnAFullDeviceFails) {
    // Both sizes fail at different moments: 10 bytes stay in the stdio buffer until the probe
    // flushes at i = 5, while 100000 overflow it earlier. The reason has to survive until the
    // check at exit in both cases.
    for (const char* n : {"10", "100000"}) {
        auto r = run_redirected(std::string("print ") + n, "/dev/full");
        EXPECT_EQ(r.status, 1) << n;
        EXPECT_EQ(r.err, "probe: can't write standard output: No space left on device\n") << n;
    }
}

TEST(ToolMain, AssemblerTraceOnAFullDeviceFails) {
    TempDir dir;
    orvtest::write_file(dir.file("a.s"), " lda #1\n");
    RunOptions o;
    o.cwd = dir.path();
    auto r = run("/bin/sh", {"-c", std::string("exec ") + ORVA_BIN + " -v a.s >/dev/full"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orva: can't write standard output: No space left on device\n");
}

TEST(ToolMain, ClosedStandardOutput) {
    auto r = run_redirected("print 10", "&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "probe: can't write standard output: Bad file descriptor\n");
    // Nothing written: a closed standard output is no failure.
    r = run_redirected("print 0", "&-");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(ToolMain, GoodStandardOutput) {
    auto r = run(TOOL_MAIN_PROBE, {"print", "70000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(70000, 'x'));
    EXPECT_EQ(r.err, "");
}

TEST(ToolMain, FatalUnwindsRemovingTemporaries) {
    TempDir dir;
    auto r = run(TOOL_MAIN_PROBE, {"fatal", dir.file("t.tmp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "before\n");
    // The format ends in a newline and fatal adds one of its own, hence two; a message without
    // one, as in the RunInProcess test below, ends in a single newline.
    EXPECT_EQ(r.err, "Can't open 'a.obj'\n\n");
    // The probe deletes this file only in a destructor, so its absence shows that the stack was
    // unwound and the process did not exit on the spot.
    EXPECT_FALSE(file_exists(dir.file("t.tmp")));
}

TEST(ToolMain, OutOfMemoryIsReportedAndUnwinds) {
    TempDir dir;
    auto r = run(TOOL_MAIN_PROBE, {"oom", dir.file("t.tmp")});
    if (r.status == 77) GTEST_SKIP() << "address-space limit unusable under the sanitizers";
    // An exception that leaves main ends in abort and a signal; 0 means it was caught first.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "probe: out of memory\n");
    EXPECT_FALSE(file_exists(dir.file("t.tmp")));
}

TEST(ToolMain, EscapedExceptionIsReportedNotAborted) {
    auto r = run(TOOL_MAIN_PROBE, {"throw"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "probe: something broke\n");
}

TEST(RunInProcess, FatalReturnsItsStatusAndKeepsItsOutput) {
    bool destroyed = false;
    // Its destructor is the witness that fatal unwound the body instead of merely reporting a
    // status.
    struct Flag {
        bool& f;
        ~Flag() { f = true; }
    };
    testing::internal::CaptureStderr();
    int status = orv::run_in_process([&] {
        Flag flag{destroyed};
        orv::fatal("Add what files?");
        return 0;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Add what files?\n");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(orv::run_in_process([] { return 5; }), 5);
}

TEST(RunInProcess, FatalOutsideARunStillExits) {
    // A finished run comes first, so that anything it left switched on would show: fatal must end
    // the process again once no run is active. EXPECT_EXIT tries this in a child process.
    int ignored = orv::run_in_process([] { return 0; });
    (void)ignored;
    EXPECT_EXIT(orv::fatal("Can't open '%s'\n", "x"), testing::ExitedWithCode(1), "Can't open 'x'\n\n");
}

}  // namespace
