// Inputs that would take memory without bound: each is stopped at its
// limit with a message, under an address-space limit far below what reading
// it whole would take (the limit is left out under the sanitizers, which
// cannot run with one; the messages are checked all the same).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "sanitized.h"
#include "test_support.h"

using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

class MemoryBounds : public ::testing::Test {
protected:
    TempDir dir;

    // Runs the shell command line in the folder under ulimit -v kb, killed
    // after a minute.
    RunResult capped(int kb, const std::string& command) const {
        std::string limit = orvtest::sanitized() ? "" : "ulimit -v " + std::to_string(kb) + " && ";
        RunOptions o;
        o.cwd = dir.path();
        return orvtest::run("/bin/sh", {"-c", limit + command}, o);
    }

    std::string run_line(const std::string& program, const std::vector<std::string>& args) const {
        std::string line = "exec /usr/bin/timeout -s KILL 60 " + program;
        for (const std::string& a : args) line += " '" + a + "'";
        return line;
    }

    // p.s, p.obj with p.dbg, and prog.com with prog.dbg.
    void build() const {
        orvtest::write_file(dir.file("p.s"), "\t.globl start\nstart:\tlda #7\n\tsta $300\n\tbrk\n");
        RunOptions o;
        o.cwd = dir.path();
        ASSERT_EQ(orvtest::run(ORVA_BIN, {"-q", "-g", "p.s"}, o).status, 0);
        RunResult r = orvtest::run(ORVBIND_BIN, {"-r", "-g", "-o", "prog.com", "p.obj"}, o);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Makes name a sparse file of 1 GiB.
    void gigabyte(const std::string& name) const { ASSERT_EQ(::truncate(dir.file(name).c_str(), 1L << 30), 0); }
};

// .rept over data stops on the line that takes the segment past its limit:
// 199,000 repetitions of 30,000 bytes would otherwise keep 6 GB.
TEST_F(MemoryBounds, RepeatedDataStopsAtTheSegmentLimit) {
    std::string items;
    for (int k = 0; k < 30000; ++k) items += (k ? "," : "") + std::to_string(k % 256);
    orvtest::write_file(dir.file("t.s"), "\t.rept 199000\n\t.byte " + items + "\n\t.endr\n\tnop\n");
    RunResult r = capped(200000, run_line(ORVA_BIN, {"t.s"}));
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 500);
    const std::string error = "Error: segment too large for an object module (more than 65535 bytes)\n";
    EXPECT_NE(r.out.find(error), std::string::npos) << r.out.substr(0, 500);
    EXPECT_EQ(r.out.find(error), r.out.rfind(error)) << "said more than once";
    EXPECT_NE(r.err.find("t.s:2: error: segment too large for an object module (more than 65535 bytes) (in "
                         "repetition 3 of .rept at t.s:1)"),
              std::string::npos)
        << r.err.substr(0, 500);
    EXPECT_FALSE(orvtest::file_exists(dir.file("t.obj")));
}

// The .dbg readers and the sources they name stop at 64 MiB: a .dbg of
// 1 GiB is said (and left out where it is only looked for), never read.
TEST_F(MemoryBounds, DebugFilesAndSourcesStopAtTheirLimit) {
    build();
    gigabyte("prog.dbg");
    gigabyte("p.dbg");
    const std::string longer = "longer than 67108864 bytes";
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string message;  // on standard error, or standard output for orvdump
    } cases[] = {
        {ORVSIM_BIN, {"-t", "prog.com"}, 0, "orvsim: prog.dbg: " + longer + "; the trace shows no lines\n"},
        {ORVSIM_BIN, {"-p", "prog.com"}, 0, "orvsim: prog.dbg: " + longer + "; its lines and names are not used\n"},
        {ORVSIM_BIN, {"-t", "-d", "prog.dbg", "prog.com"}, 1, "orvsim: Can't read 'prog.dbg': " + longer + "\n"},
        {ORVDUMP_BIN, {"-S", "p.obj"}, 1, "no source lines: 'p.dbg' cannot be read (" + longer + ")"},
        {ORVBIND_BIN, {"-r", "-g", "-o", "q.com", "p.obj"}, 0, "p.obj: 'p.dbg' is damaged (" + longer + "); it has no lines\n"},
    };
    for (const Case& c : cases) {
        RunResult r = capped(200000, run_line(c.program, c.args));
        const std::string what = c.args.front() + " " + c.args[1];
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err.substr(0, 500);
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << what << "\n" << r.err.substr(0, 500) << r.out.substr(0, 500);
    }

    // A source of 1 GiB: list shows the instructions instead.
    build();
    gigabyte("p.s");
    RunResult r = capped(200000, "printf 'list\\nquit\\n' | " + run_line(ORVSIM_BIN, {"-i", "prog.com"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("=> 0400  A9 07"), std::string::npos) << r.out;
}

// A monitor command line longer than 4096 bytes is said and dropped, and
// the next line is read: a line of 200 MB (or endless input) cannot fill
// memory.
TEST_F(MemoryBounds, MonitorLinesStopAtTheirLimit) {
    build();
    const std::string bytes = orvtest::sanitized() ? "20000000" : "200000000";
    RunResult r = capped(100000, "{ head -c " + bytes + " /dev/zero | tr '\\0' a; printf '\\nregs\\n'; } | " +
                                     run_line(ORVSIM_BIN, {"-i", "prog.com"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("line longer than 4096 bytes: ignored\nPC=0400 A=00"), std::string::npos) << r.out;
    // A line of exactly 4096 bytes is a command as any other.
    r = capped(100000, "{ printf 'regs'; head -c 4092 /dev/zero | tr '\\0' ' '; printf '\\nquit\\n'; } | " +
                           run_line(ORVSIM_BIN, {"-i", "prog.com"}));
    EXPECT_NE(r.out.find("PC=0400 A=00"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ignored"), std::string::npos) << r.out;
}

std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string set_breakpoints(int seq, const std::string& path, unsigned first, unsigned count) {
    std::string lines;
    for (unsigned k = 0; k < count; ++k) lines += (k ? ",{\"line\":" : "{\"line\":") + std::to_string(first + k) + "}";
    return R"({"seq":)" + std::to_string(seq) + R"(,"type":"request","command":"setBreakpoints","arguments":{"source":{"path":")" +
           path + R"("},"breakpoints":[)" + lines + "]}}";
}

// setBreakpoints of a million lines (11 MB) is refused before it is parsed;
// past 65,536 breakpoints in one source it is refused; 65,536 breakpoints
// that cannot be set are answered in a few times the request's size.
TEST_F(MemoryBounds, DapBreakpointRequestsStayWithinAFewTimesTheirSize) {
    build();
    const std::string source = dir.file("p.s");
    const std::string many = set_breakpoints(3, source, 1, 65536);
    std::string input = framed(R"({"seq":1,"type":"request","command":"launch","arguments":{"program":"prog.com","stopOnEntry":true}})") +
                        framed(set_breakpoints(2, source, 1, 1000000)) + framed(set_breakpoints(4, source, 1, 65537)) +
                        framed(many) + framed(R"({"seq":5,"type":"request","command":"disconnect"})");
    orvtest::write_file(dir.file("requests"), input);
    RunResult r = capped(400000, run_line(ORVSIM_BIN, {"--dap"}) + " < requests");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("command":"setBreakpoints","message":"message too large: more than 524288 values","request_seq":2)"),
              std::string::npos)
        << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find(R"("command":"setBreakpoints","message":"more than 65536 breakpoints in one source","request_seq":4)"),
              std::string::npos)
        << r.out.substr(0, 2000);
    // The answer to seq 3: its first lines have code, the others not.
    const std::size_t at = r.out.find(R"("request_seq":3)");
    ASSERT_NE(at, std::string::npos) << r.out.substr(0, 2000);
    const std::size_t begin = r.out.rfind("Content-Length", at), end = r.out.find("Content-Length", at);
    const std::string answer = r.out.substr(begin, end - begin);
    EXPECT_LT(answer.size(), 6 * many.size());
    EXPECT_NE(answer.find(R"({"line":65536,"message":"no code at or after line 65536","verified":false})"), std::string::npos)
        << answer.substr(0, 1000);
    EXPECT_NE(answer.find(R"("verified":true)"), std::string::npos) << answer.substr(0, 1000);
    EXPECT_EQ(answer.find(source + ":"), std::string::npos) << "the path is repeated in each breakpoint";
}

}  // namespace
