// orvsim as a debugger: the monitor driven by scripts and the profiler, on
// programs linked with a map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

using orvtest::run;
using orvtest::RunOptions;
using orvtest::TempDir;

namespace {

// Nested calls, a hot loop and a counter in memory; every name global, so
// that the map holds them all.
const char* hot_source =
    "; nested calls, a hot loop and a counter\n"
    "\t.globl\tstart,outer,inner,spin,count\n"
    "start\tjsr\touter\n"
    "\tlda\t#3\n"
    "\tsta\tcount\n"
    "\trts\n"
    "outer\tjsr\tinner\n"
    "\tinc\tcount\n"
    "\trts\n"
    "inner\tldy\t#200\n"
    "spin\tdey\n"
    "\tbne\tspin\n"
    "\trts\n"
    "count\t.byte\t0\n";

RunOptions in(const TempDir& dir, const std::string& input = "") {
    RunOptions o;
    o.cwd = dir.path();
    o.input = input;
    return o;
}

// A start-up module that calls start and ends with BRK, then the program,
// linked at $0400 with a map: runtime at $0400, START at $0404.
void build(const TempDir& dir, const char* source) {
    orvtest::write_file(dir.file("rt.s"), "\t.globl\tstart\n\tjsr\tstart\n\tbrk\n");
    orvtest::write_file(dir.file("hot.s"), source);
    ASSERT_EQ(run(ORVA_BIN, {"rt.s"}, in(dir)).status, 0);
    ASSERT_EQ(std::rename(dir.file("rt.obj").c_str(), dir.file("runtime.run").c_str()), 0);
    ASSERT_EQ(run(ORVA_BIN, {"hot.s"}, in(dir)).status, 0);
    const auto link = run(ORVBIND_BIN, {"-m", "-o", "hot.bin", "hot.obj"}, in(dir));
    ASSERT_EQ(link.status, 0) << link.out << link.err;
}

}  // namespace

TEST(Monitor, ScriptedSession) {
    TempDir dir;
    build(dir, hot_source);
    const std::string script =
        "b INNER\n"
        "watch COUNT\n"
        "rwatch $0300,4\n"
        "b\n"
        "c\n"
        "bt\n"
        "finish\n"
        "where\n"
        "si\n"
        "r\n"
        "delete 3\n"
        "c\n"
        "x COUNT 2\n"
        "set COUNT $41\n"
        "set A $1FF\n"
        "set x 7\n"
        "set Z 1\n"
        "disas OUTER 3\n"
        "delete 9\n"
        "n\n"
        "bogus\n"
        "b NOPE\n"
        "c\n"
        "c\n";
    const auto r = run(ORVSIM_BIN, {"-i", "-m", "hot.map", "hot.bin"}, in(dir, script));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "entry at $0400\n"
              "breakpoint 1 at $0414 INNER\n"
              "watchpoint 2 on $041A-$041A (write)\n"
              "watchpoint 3 on $0300-$0303 (read)\n"
              "breakpoint 1 at $0414 INNER\n"
              "watchpoint 2 on $041A-$041A (write)\n"
              "watchpoint 3 on $0300-$0303 (read)\n"
              // The first instruction of a continued run is the one the
              // breakpoint stopped before.
              "breakpoint 1 at $0414 INNER\n"
              "#0  $0414 INNER\n"
              "#1  $040D OUTER\n"
              "#2  $0404 START\n"
              "#3  $0400\n"
              "finish at $0410 OUTER+3\n"
              "#0  $0410 OUTER+3\n"
              "#1  $0404 START\n"
              "#2  $0400\n"
              // A watchpoint stops after the instruction that wrote.
              "watchpoint 2 at $0413 OUTER+6: wrote $01 to $041A COUNT at $0410 OUTER+3\n"
              "PC=0413 A=00 X=00 Y=00 S=F9 P=24 (nv-bdIzc) instructions=406 cycles=1031\n"
              "deleted 3\n"
              "watchpoint 2 at $040C START+8: wrote $03 to $041A COUNT at $0409 START+5\n"
              "041A  03 00                                            ..\n"
              "$041A = $41\n"
              "value does not fit: $1FF\n"
              "PC=040C A=03 X=07 Y=00 S=FB P=24 (nv-bdIzc) instructions=409 cycles=1043\n"
              "PC=040C A=03 X=07 Y=00 S=FB P=26 (nv-bdIZc) instructions=409 cycles=1043\n"
              "OUTER:\n"
              "   040D  20 14 04  JSR INNER\n"
              "   0410  EE 1A 04  INC COUNT\n"
              "   0413  60        RTS\n"
              "no breakpoint or watchpoint 9\n"
              "step at $0403\n"
              "unknown command: bogus (help lists them)\n"
              "no such name: NOPE\n"
              "exited with status 0: BRK at $0403\n"
              "the program has ended (exited with status 0: BRK at $0403)\n");
}

TEST(Monitor, NextRunsACallThroughAndStopsAtBreakpointsInIt) {
    TempDir dir;
    build(dir, hot_source);
    // n over JSR OUTER lands behind it; with a breakpoint inside, there.
    const auto r = run(ORVSIM_BIN, {"-i", "-m", "hot.map", "hot.bin"},
                       in(dir, "b START\nc\nn\nregs\nb SPIN\nset PC $0404\nn\nq\nc\n"));
    EXPECT_EQ(r.out,
              "entry at $0400\n"
              "breakpoint 1 at $0404 START\n"
              "breakpoint 1 at $0404 START\n"
              "step at $0407 START+3\n"
              "PC=0407 A=00 X=00 Y=00 S=FB P=24 (nv-bdIzc) instructions=407 cycles=1037\n"
              "breakpoint 2 at $0416 SPIN\n"
              "PC=0404 A=00 X=00 Y=00 S=FB P=24 (nv-bdIzc) instructions=407 cycles=1037\n"
              "breakpoint 2 at $0416 SPIN\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Monitor, ProgramStatusOutputAndTheEndOfInput) {
    TempDir dir;
    // Prints "ok" and ends through the exit port with status 3.
    build(dir,
          "\t.globl\tstart\n"
          "start\tlda\t#'o'\n\tsta\t$F001\n\tlda\t#'k'\n\tsta\t$F001\n"
          "\tlda\t#3\n\tsta\t$F002\n");
    const auto ended = run(ORVSIM_BIN, {"-i", "hot.bin"}, in(dir, "c\n"));
    EXPECT_EQ(ended.out, "entry at $0400\nokexited with status 3\n");
    EXPECT_EQ(ended.status, 3);
    // End of input is quit, with the program still running: status 0.
    const auto quit = run(ORVSIM_BIN, {"-i", "hot.bin"}, in(dir, "si\nsi"));
    EXPECT_EQ(quit.out, "entry at $0400\nstep at $0404\nstep at $0406\n");
    EXPECT_EQ(quit.status, 0);
    // The step limit ends the program as in a plain run.
    const auto limit = run(ORVSIM_BIN, {"-i", "-l", "2", "hot.bin"}, in(dir, "c\n"));
    EXPECT_EQ(limit.out, "entry at $0400\nexited with status 2: step limit of 2 instructions reached at $0406\n");
    EXPECT_EQ(limit.status, 2);
}

TEST(Profiler, HotLoopLeadsTheProfile) {
    TempDir dir;
    build(dir, hot_source);
    // SPIN: 200 DEY (2 cycles), 199 taken BNE (3), one not taken (2), RTS (6).
    const auto r = run(ORVSIM_BIN, {"-p", "-m", "hot.map", "hot.bin"}, in(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "BRK at $0403\n"
              "profile: 1049 cycles, 410 instructions\n"
              "        cycles       %   instructions      calls  routine\n"
              "          1005  95.81%            401          0  SPIN ($0416)\n"
              "            18   1.72%              4          1  START ($0404)\n"
              "            18   1.72%              3          1  OUTER ($040D)\n"
              "             6   0.57%              1          0  (below every label)\n"
              "             2   0.19%              1          1  INNER ($0414)\n");
    // Without names, routines begin at the entry and at each JSR's target.
    const auto bare = run(ORVSIM_BIN, {"-p", "hot.bin"}, in(dir));
    EXPECT_EQ(bare.err,
              "BRK at $0403\n"
              "profile: 1049 cycles, 410 instructions\n"
              "        cycles       %   instructions      calls  routine\n"
              "          1007  96.00%            402          1  $0414\n"
              "            18   1.72%              4          1  $0404\n"
              "            18   1.72%              3          1  $040D\n"
              "             6   0.57%              1          0  $0400\n");
}
