// orvsim as a debugger: the monitor driven by scripts and the profiler, on
// programs linked with a map or with debug information.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using orvtest::run;
using orvtest::RunOptions;
using orvtest::TempDir;

namespace {

// Nested calls, a hot loop and a counter in memory; every name global, so
// that the map holds them all.
// What -i and -p say first when hot.bin has no .dbg beside it.
const std::string no_dbg = "orvsim: no debug information: 'hot.dbg' not found beside hot.bin (orvbind -g writes it)\n";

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

// A loop with a local label, a macro and a call of a library member, built
// with -g: the objects and their .dbg files in obj/, the library and the
// member's .dbg in lib/, the image prog.bin and prog.dbg at the top.
void build_with_lines(const TempDir& dir) {
    std::filesystem::create_directory(dir.file("obj"));
    std::filesystem::create_directory(dir.file("lib"));
    orvtest::write_file(dir.file("rt.s"), "\t.globl\tstart\n\tjsr\tstart\n\tbrk\n");
    orvtest::write_file(dir.file("main.s"),
                        "; a loop with a local label, a macro and a call into a library\n"  // 1
                        "\t.globl\tstart,twice\n"
                        "\t.macro\tbump\tcell\n"
                        "\tinc\tcell\n"
                        "\tinc\tcell\n"  // 5
                        "\t.endm\n"
                        "start\tldx\t#3\n"
                        "@next\tjsr\ttwice\n"
                        "\tbump\ttotal\n"
                        "\tdex\n"  // 10
                        "\tbne\t@next\n"
                        "\trts\n"
                        "total\t.byte\t0\n");
    orvtest::write_file(dir.file("lib/twice.s"), "; twice: A = A * 2\n\t.globl\ttwice\ntwice\tasl\ta\n\trts\n");
    RunOptions obj = in(dir), lib = in(dir);
    obj.cwd = dir.file("obj");
    lib.cwd = dir.file("lib");
    ASSERT_EQ(run(ORVA_BIN, {"-g", "-o", "rt", "../rt.s"}, obj).status, 0);
    std::filesystem::rename(dir.file("obj/rt.obj"), dir.file("runtime.run"));
    std::filesystem::rename(dir.file("obj/rt.dbg"), dir.file("runtime.dbg"));
    ASSERT_EQ(run(ORVA_BIN, {"-g", "-o", "main", "../main.s"}, obj).status, 0);
    ASSERT_EQ(run(ORVA_BIN, {"-g", "twice.s"}, lib).status, 0);
    ASSERT_EQ(run(ORVSTOW_BIN, {"a", "my.olb", "twice.obj"}, lib).status, 0);
    std::filesystem::remove(dir.file("lib/twice.obj"));
    const auto link = run(ORVBIND_BIN, {"-g", "-o", "prog.bin", "obj/main.obj", "lib/my.olb"}, in(dir));
    ASSERT_EQ(link.status, 0) << link.out << link.err;
    ASSERT_TRUE(orvtest::file_exists(dir.file("prog.dbg")));
}

// A monitor command and the lines it answers.
struct Exchange {
    std::string command, answer;
};

// Runs the commands under the monitor on hot.bin with its map; each must
// answer as the table says, after the entry line.
void expect_answers(const TempDir& dir, const std::vector<Exchange>& table) {
    std::string script, expected = "entry at $0400\n";
    for (const Exchange& row : table) {
        script += row.command + "\n";
        expected += row.answer + "\n";
    }
    const auto r = run(ORVSIM_BIN, {"-i", "-m", "hot.map", "hot.bin"}, in(dir, script + "q\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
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
    EXPECT_EQ(r.err, no_dbg);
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

TEST(Monitor, WatchpointsOnReadsAndOnTheStack) {
    TempDir dir;
    build(dir, hot_source);
    // JSR OUTER pushes $0406 at $01FB-$01FA (high byte first); INC reads
    // COUNT before it writes it; RTS and STA do neither of what is watched.
    const auto r = run(ORVSIM_BIN, {"-i", "-m", "hot.map", "hot.bin"}, in(dir, "rwatch COUNT\nwatch $01FA,2\nc\nc\nc\n"));
    EXPECT_EQ(r.out,
              "entry at $0400\n"
              "watchpoint 1 on $041A-$041A (read)\n"
              "watchpoint 2 on $01FA-$01FB (write)\n"
              "watchpoint 2 at $040D OUTER: wrote $04 to $01FB at $0404 START\n"
              "watchpoint 1 at $0413 OUTER+6: read $041A COUNT at $0410 OUTER+3\n"
              "exited with status 0: BRK at $0403\n");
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

TEST(Monitor, SourceLinesLocalLabelsMacrosAndALibraryMember) {
    TempDir dir;
    build_with_lines(dir);
    const std::string script =
        "b twice.s:3\n"  // the library member's line, from its own .dbg
        "c\n"
        "bt\n"
        "finish\n"
        "s\n"  // the macro's call is one line
        "n\n"
        "n\n"
        "n\n"  // the call's breakpoint stops next
        "list\n"
        "delete\n"
        "b main.s:5\n"  // a line of the macro's body: in each expansion
        "c\n"
        "c\n"
        "delete\n"
        "b main.s:1\n"  // no bytes: the next line that has some
        "b START.@NEXT+3\n"
        "b start@next\n"  // the same label without the dot
        "delete\n"
        "watch TOTAL\n"
        "c\n"
        "c\n";
    const auto r = run(ORVSIM_BIN, {"-i", "prog.bin"}, in(dir, script));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "entry at $0400 (../rt.s:2)\n"
              "breakpoint 1 at $0414 TWICE (twice.s:3)\n"
              "breakpoint 1 at $0414 TWICE (twice.s:3)\n"
              "#0  $0414 TWICE (twice.s:3)\n"
              "#1  $0406 START@NEXT (../main.s:8)\n"
              "#2  $0400 (../rt.s:2)\n"
              "finish at $0409 START@NEXT+3 (../main.s:9)\n"
              "step at $040F START@NEXT+9 (../main.s:10)\n"
              "step at $0410 START@NEXT+$A (../main.s:11)\n"
              "step at $0406 START@NEXT (../main.s:8)\n"
              "breakpoint 1 at $0414 TWICE (twice.s:3)\n"
              "twice.s:3\n"
              "      1  ; twice: A = A * 2\n"
              "      2  \t.globl\ttwice\n"
              "=>    3  twice\tasl\ta\n"
              "      4  \trts\n"
              "deleted all breakpoints and watchpoints\n"
              "breakpoint 2 at $040C START@NEXT+6 (../main.s:9)\n"
              "breakpoint 2 at $040C START@NEXT+6 (../main.s:9)\n"
              "breakpoint 2 at $040C START@NEXT+6 (../main.s:9)\n"
              "deleted all breakpoints and watchpoints\n"
              "breakpoint 3 at $0404 START (../main.s:7)\n"
              "breakpoint 4 at $0409 START@NEXT+3 (../main.s:9)\n"
              "breakpoint 5 at $0406 START@NEXT (../main.s:8)\n"
              "deleted all breakpoints and watchpoints\n"
              "watchpoint 6 on $0413-$0413 (write)\n"
              // The second INC of the third round makes 6.
              "watchpoint 6 at $040F START@NEXT+9 (../main.s:10): wrote $06 to $0413 TOTAL (../main.s:13) at "
              "$040C START@NEXT+6 (../main.s:9)\n"
              "exited with status 0: BRK at $0403\n");
}

TEST(Profiler, HotLoopLeadsTheProfile) {
    TempDir dir;
    build(dir, hot_source);
    // SPIN: 200 DEY (2 cycles), 199 taken BNE (3), one not taken (2), RTS (6).
    const auto r = run(ORVSIM_BIN, {"-p", "-m", "hot.map", "hot.bin"}, in(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              no_dbg +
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
              no_dbg +
              "BRK at $0403\n"
              "profile: 1049 cycles, 410 instructions\n"
              "        cycles       %   instructions      calls  routine\n"
              "          1007  96.00%            402          1  $0414\n"
              "            18   1.72%              4          1  $0404\n"
              "            18   1.72%              3          1  $040D\n"
              "             6   0.57%              1          0  $0400\n");
}

TEST(Profiler, PerSourceLine) {
    TempDir dir;
    build_with_lines(dir);
    // Three rounds of the loop; the macro's two INCs count for its call.
    const auto r = run(ORVSIM_BIN, {"-p", "lines", "prog.bin"}, in(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "BRK at $0403\n"
              "profile: 106 cycles, 24 instructions\n"
              "        cycles       %   instructions      calls  line\n"
              "            36  33.96%              6          0  ../main.s:9\n"
              "            18  16.98%              3          0  ../main.s:8\n"
              "            18  16.98%              3          0  twice.s:4\n"
              "             8   7.55%              3          0  ../main.s:11\n"
              "             6   5.66%              1          0  ../rt.s:2\n"
              "             6   5.66%              3          0  ../main.s:10\n"
              "             6   5.66%              1          0  ../main.s:12\n"
              "             6   5.66%              3          3  twice.s:3\n"
              "             2   1.89%              1          1  ../main.s:7\n");
}

TEST(Monitor, OptionsThatDoNotGoTogether) {
    TempDir dir;
    build(dir, hot_source);
    const struct {
        std::vector<std::string> args;
        std::string why;
    } table[] = {
        {{"-i", "-p", "hot.bin"}, "-i and -p do not go together"},
        {{"-i", "-t", "hot.bin"}, "-i does not go with -t, -r or -o"},
        {{"-i", "-o", "mem", "hot.bin"}, "-i does not go with -t, -r or -o"},
        {{"-p", "-t", "hot.bin"}, "-p and -t do not go together"},
        {{"--dap", "hot.bin"}, "--dap takes no file or other option"},
        // A named .dbg that cannot be read ends the run before the monitor.
        {{"-i", "-d", "nosuch.dbg", "hot.bin"}, "Can't read 'nosuch.dbg': No such file or directory"},
    };
    for (const auto& row : table) {
        const auto r = run(ORVSIM_BIN, row.args, in(dir));
        EXPECT_EQ(r.status, 1) << row.why;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "orvsim: " + row.why);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(orvtest::file_exists(dir.file("mem")));
}

// orvsim --dap on what a broken or hostile client sends: each request gets
// its answer (a refusal where it cannot be served) and the session goes on.
TEST(Dap, HostileRequestsAreRefusedAndTheSessionGoesOn) {
    TempDir dir;
    build(dir, hot_source);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string body, answer;  // the answer: a text its response holds
    } cases[] = {
        // An endless file is not read on, a missing one is said.
        {R"({"seq":1,"type":"request","command":"launch","arguments":{"program":"/dev/zero"}})",
         R"("message":"/dev/zero: not a regular file")"},
        {R"({"seq":2,"type":"request","command":"launch","arguments":{"program":"hot.bin","map":"/dev/zero"}})",
         R"("message":"/dev/zero: longer than 67108864 bytes")"},
        {R"({"seq":3,"type":"request","command":"launch","arguments":{"program":"none.bin"}})",
         R"("message":"Can't open 'none.bin'")"},
        // Nesting beyond any request's is refused as it is read.
        {R"({"seq":4,"type":"request","command":"launch","arguments":{"program":"hot.bin","args":[)" + deep + "]}}",
         R"("message":"malformed message: nested more than 64 deep")"},
        {R"({"seq":5,"type":"request","command":"launch","arguments":{"program":"hot.bin","stopOnEntry":true}})",
         R"("command":"launch","request_seq":5,"seq")"},
        // Numbers too large for what they count, or not whole.
        {R"({"seq":6,"type":"request","command":"readMemory","arguments":{"memoryReference":"0x10","count":9223372036854775807}})",
         R"("message":"count is out of range: 9223372036854775807")"},
        {R"({"seq":7,"type":"request","command":"readMemory","arguments":{"memoryReference":"0x10","count":1e300}})",
         R"("message":"count is out of range: 1e+300")"},
        {R"({"seq":8,"type":"request","command":"stackTrace","arguments":{"startFrame":0.5}})",
         R"("message":"startFrame is not a whole number")"},
        {R"({"seq":9,"type":"request","command":"scopes","arguments":{"frameId":4294967297}})",
         R"("message":"frameId is out of range: 4294967297")"},
        {R"({"seq":10,"type":"request","command":"readMemory","arguments":{"memoryReference":65535,"count":2.0}})",
         R"("data":"AA==","unreadableBytes":1)"},
        // A seq that is no int is answered as seq 0.
        {R"({"seq":1e30,"type":"request","command":"threads"})", R"("request_seq":0,"seq")"},
        {R"({"seq":11,"type":"request","command":"disconnect"})", R"("command":"disconnect","request_seq":11)"},
    };
    std::string input;
    for (const Case& c : cases) input += "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    const auto r = run(ORVSIM_BIN, {"--dap"}, in(dir, input));
    EXPECT_EQ(r.status, 0) << r.err;
    // One response a request, in turn.
    std::vector<std::string> responses;
    for (std::size_t at = r.out.find("{\"body\""); at != std::string::npos;) {
        const std::size_t next = r.out.find("Content-Length", at);
        const std::string message = r.out.substr(at, next == std::string::npos ? next : next - at);
        if (message.find("\"type\":\"response\"") != std::string::npos) responses.push_back(message);
        at = next == std::string::npos ? next : r.out.find('{', next);
    }
    ASSERT_EQ(responses.size(), std::size(cases)) << r.out;
    for (std::size_t i = 0; i < responses.size(); ++i)
        EXPECT_NE(responses[i].find(cases[i].answer), std::string::npos) << cases[i].answer << "\n" << responses[i];
}

// A .dbg whose source files are now devices: list is not left reading one
// and shows the instructions instead.
TEST(Monitor, ListOfASourceThatIsADeviceShowsTheInstructions) {
    TempDir dir;
    build_with_lines(dir);
    std::string text = orvtest::read_text(dir.file("prog.dbg")), out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl - at);
        if (line.rfind("file\t", 0) == 0) line = line.substr(0, line.find('\t', 5)) + "\t/dev/zero\t/dev/zero";
        out += line + "\n";
        at = nl + 1;
    }
    orvtest::write_file(dir.file("prog.dbg"), out);
    const auto r = run(ORVSIM_BIN, {"-i", "prog.bin"}, in(dir, "list\nq\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("=> 0400  20 "), std::string::npos) << r.out;
}

// Lengths and offsets that would wrap around the address space are refused,
// never taken modulo 64 KiB.
TEST(Monitor, LocationsAndLengthsPastTheAddressSpaceAreRefused) {
    TempDir dir;
    build(dir, hot_source);
    expect_answers(dir, {
        {"rwatch $FFF0,$FFFFFFFF", "bad length 4294967295"},
        {"watch $FFFF,2", "bad length 2"},
        {"watch $FFFF,1", "watchpoint 1 on $FFFF-$FFFF (write)"},
        {"b START+65536", "address out of range: START+65536"},
        {"x START+$FBFC", "address out of range: START+$FBFC"},
        {"x START+$FBFB 1", "FFFF  00                                               ."},
    });
}

// Numbers are read as the monitor prints them: hex by default, +decimal;
// a word that is a label and a hex number is the label, and the answer says
// so; counts stay decimal.
TEST(Monitor, NumbersAreReadAsTheyArePrinted) {
    TempDir dir;
    build(dir,
          "\t.globl\tstart,add,cell\n"
          "start\tldx\t#0\n"
          "add\tinx\n"
          "\tcpx\t#$12\n"
          "\tbne\tadd\n"
          "\tstx\tcell\n"
          "\trts\n"
          "cell\t.byte\t0\n");
    expect_answers(dir, {
        {"break 0406", "breakpoint 1 at $0406 ADD"},
        {"break $40B", "breakpoint 2 at $040B ADD+5"},
        {"b add+1", "breakpoint 3 at $0407 ADD+1\nadd is the label; $add is the number"},
        {"delete", "deleted all breakpoints and watchpoints"},
        {"set PC 485", "PC=0485 A=00 X=00 Y=00 S=FD P=24 (nv-bdIzc) instructions=0 cycles=0"},
        {"set A +10", "PC=0485 A=0A X=00 Y=00 S=FD P=24 (nv-bdIzc) instructions=0 cycles=0"},
        {"set X %101", "PC=0485 A=0A X=05 Y=00 S=FD P=24 (nv-bdIzc) instructions=0 cycles=0"},
        {"set Y A+1", "PC=0485 A=0A X=05 Y=0B S=FD P=24 (nv-bdIzc) instructions=0 cycles=0"},
        {"set cell 1F", "$040F = $1F"},
        {"set 410 [cell]+1", "$0410 = $20"},
        {"set PC +1024", "PC=0400 A=0A X=05 Y=0B S=FD P=24 (nv-bdIzc) instructions=0 cycles=0"},
        // The count is decimal, the address hex.
        {"x 400 17",
         "0400  20 04 04 00 A2 00 E8 E0 12 D0 FB 8E 0F 04 60 1F   .............`.\n"
         "0410  20                                                "},
        {"disas 406 2", "ADD:\n   0406  E8        INX\n   0407  E0 12     CPX #$12"},
        {"b nosuch", "no such name: nosuch"},
        {"set A 1G", "no such name: 1G"},
        {"set A $1G", "bad number: $1G"},
        {"b 10000", "address out of range: 10000"},
        {"b cell:", "bad line number in cell:"},
    });
}

// Under the monitor, continue runs until a stop: the step limit of a plain
// run does not end a long loop unless -l is given.
TEST(Monitor, ContinueIsNotEndedByThePlainRunsStepLimit) {
    TempDir dir;
    // 3 rounds of 256 * 256 * 256 DEY/BNE pairs and more: past 100 million.
    build(dir,
          "\t.globl\tstart\n"
          "start\tlda\t#3\n"
          "\tsta\t$10\n"
          "l4\tldx\t#0\n"
          "l3\tldy\t#0\n"
          "l2\tdey\n"
          "\tbne\tl2\n"
          "\tinc\t$11\n"
          "\tbne\tl3\n"
          "\tdex\n"
          "\tbne\tl3\n"
          "\tdec\t$10\n"
          "\tbne\tl4\n"
          "\trts\n");
    const auto r = run(ORVSIM_BIN, {"-i", "hot.bin"}, in(dir, "c\nr\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', 20)), "entry at $0400\nexited with status 0: BRK at $0403") << r.out;
    const auto limited = run(ORVSIM_BIN, {"-i", "-l", "100000000", "hot.bin"}, in(dir, "c\n"));
    EXPECT_EQ(limited.status, 2);
    EXPECT_NE(limited.out.find("step limit of 100000000 instructions reached"), std::string::npos) << limited.out;
}

// Conditions over registers, flags, memory and names; hit counts; logpoints
// that print and go on; wrong ones refused with the breakpoint left out.
TEST(Monitor, ConditionsIgnoreCountsAndLogpoints) {
    TempDir dir;
    // X counts from 1 to $20, stored in COUNT each round.
    build(dir,
          "\t.globl\tstart,loop,count\n"
          "start\tldx\t#0\n"
          "loop\tinx\n"
          "\tstx\tcount\n"
          "\tcpx\t#$20\n"
          "\tbne\tloop\n"
          "\trts\n"
          "count\t.byte\t0\n");
    const std::string loop_at = "breakpoint 1 at $0406 LOOP";
    expect_answers(dir, {
        {"break loop if X == +10", loop_at + " if X == +10"},
        {"c", loop_at},
        {"set A X", "PC=0406 A=0A X=0A Y=00 S=FB P=A4 (Nv-bdIzc) instructions=42 cycles=118"},
        // Memory, names, && and ! over orva's arithmetic; N as a flag.
        {"condition 1 [count] >= 12 && !(X & 1) && N", loop_at + " if [count] >= 12 && !(X & 1) && N, 1 hit"},
        {"c", loop_at},
        {"x count 1", "040F  12                                               ."},
        {"ignore 1 2", loop_at + " if [count] >= 12 && !(X & 1) && N, 2 hits, 2 to ignore"},
        {"c", loop_at},
        {"x count 1", "040F  18                                               ."},
        {"condition 1", loop_at + ", 5 hits"},
        {"delete 1", "deleted 1"},
        {"logpoint loop+1 x={X} cell {[count].w} at {PC}", "logpoint 2 at $0407 LOOP+1: x={X} cell {[count].w} at {PC}"},
        {"condition 2 X >= 1E", "logpoint 2 at $0407 LOOP+1 if X >= 1E: x={X} cell {[count].w} at {PC}"},
        {"c",
         "x=$1E cell $1D at $0407\n"
         "x=$1F cell $1E at $0407\n"
         "x=$20 cell $1F at $0407\n"
         "exited with status 0: BRK at $0403"},
        {"b", "logpoint 2 at $0407 LOOP+1 if X >= 1E: x={X} cell {[count].w} at {PC}, 3 hits"},
        // Errors leave no breakpoint behind.
        {"break loop when X", "usage: break LOC [if EXPR]"},
        {"break loop if X ==", "an expression ends too soon: X =="},
        {"break loop if (X", "a ( without its ) in (X"},
        {"break loop if X = 1", "unexpected '= 1' in X = 1"},
        {"logpoint loop {X", "a { without its } in {X"},
        {"logpoint loop {nosuch}", "no such name: nosuch"},
        {"condition 9 X", "no breakpoint 9"},
        {"ignore 2", "usage: ignore N COUNT"},
        {"b", "logpoint 2 at $0407 LOOP+1 if X >= 1E: x={X} cell {[count].w} at {PC}, 3 hits"},
    });
}

// The reverse commands on source lines: back a line into and over calls,
// out to the caller, to the previous watchpoint hit, and to where the
// history begins.
TEST(Monitor, ReverseCommandsOnSourceLines) {
    TempDir dir;
    build_with_lines(dir);
    const std::string script =
        "b main.s:10\nc\nc\n"
        "rs\nrs\nrs\nrs\nbt\n"  // back into TWICE's lines and out to the JSR
        "rn\nrn\n"              // over the call, into the round before
        "reverse-finish\nrsi\n"
        "delete\nwatch total\nc\nc\nc\n"
        "rc\nrc\nrc\nx total 1\n";
    const auto r = run(ORVSIM_BIN, {"-i", "prog.bin"}, in(dir, script));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string wrote = "watchpoint 2 at $040C START@NEXT+6 (../main.s:9): wrote $0";
    const std::string by = " to $0413 TOTAL (../main.s:13) at $0409 START@NEXT+3 (../main.s:9)\n";
    EXPECT_EQ(r.out,
              "entry at $0400 (../rt.s:2)\n"
              "breakpoint 1 at $040F START@NEXT+9 (../main.s:10)\n"
              "breakpoint 1 at $040F START@NEXT+9 (../main.s:10)\n"
              "breakpoint 1 at $040F START@NEXT+9 (../main.s:10)\n"
              "step at $0409 START@NEXT+3 (../main.s:9)\n"
              "step at $0415 TWICE+1 (twice.s:4)\n"
              "step at $0414 TWICE (twice.s:3)\n"
              "step at $0406 START@NEXT (../main.s:8)\n"
              "#0  $0406 START@NEXT (../main.s:8)\n"
              "#1  $0400 (../rt.s:2)\n"
              "step at $0410 START@NEXT+$A (../main.s:11)\n"
              "step at $040F START@NEXT+9 (../main.s:10)\n"
              "finish at $0400 (../rt.s:2)\n"
              "the history begins here, at instruction 0: $0400 (../rt.s:2)\n"
              "deleted all breakpoints and watchpoints\n"
              "watchpoint 2 on $0413-$0413 (write)\n" +
                  wrote + "1" + by +
                  "watchpoint 2 at $040F START@NEXT+9 (../main.s:10): wrote $02 to $0413 TOTAL (../main.s:13) at "
                  "$040C START@NEXT+6 (../main.s:9)\n" +
                  wrote + "3" + by +
                  "watchpoint 2 at $040F START@NEXT+9 (../main.s:10): wrote $02 to $0413 TOTAL (../main.s:13) at "
                  "$040C START@NEXT+6 (../main.s:9)\n" +
                  wrote + "1" + by + "the history begins here, at instruction 0: $0400 (../rt.s:2)\n" +
                  "0413  00                                               .\n");
    // Without a history the reverse commands say so.
    const auto none = run(ORVSIM_BIN, {"-i", "--history", "0", "prog.bin"}, in(dir, "si\nrsi\n"));
    EXPECT_EQ(none.out, "entry at $0400 (../rt.s:2)\nstep at $0404 START (../main.s:7)\nno history is kept (--history 0)\n");
    const auto bad = run(ORVSIM_BIN, {"-i", "--history", "many", "prog.bin"}, in(dir));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), "orvsim: --history needs a count of instructions");
}
