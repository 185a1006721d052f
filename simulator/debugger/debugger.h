// The debugging core over the simulator: breakpoints, watchpoints, stepping
// by instruction, by source line, over a call and out of a routine, and the
// call stack kept from JSR, RTS, BRK and RTI. The monitor and the Debug
// Adapter Protocol server are two faces of it.
//
// A continued run goes through the simulator's hooked run loop (run_hooked:
// breakpoints, watchpoints and calls checked between instructions), the
// stepping modes one instruction at a time through orvsim::step; the plain
// run loop is untouched and keeps its speed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access.h"
#include "expression.h"
#include "history.h"
#include "machine.h"
#include "symbols.h"

namespace orvsim::dbg {

// A piece of a logpoint's message: text, or the value of an expression.
struct LogPart {
    std::string text;
    std::optional<Expression> value;
};

struct Breakpoint {
    int id = 0;
    std::vector<unsigned> addrs;
    std::string text;  // the location as given
    int file = -1;     // for file:line, the file and the line used
    unsigned line = 0;
    std::optional<Expression> condition;  // reached only when it is not 0
    std::uint64_t hits = 0;               // times reached
    std::uint64_t ignore = 0;             // hits still to pass over
    std::uint64_t stop_at_hit = 0;        // nonzero: pass over until this hit
    bool logpoint = false;                // prints its message and goes on
    std::string message;                  // as given
    std::vector<LogPart> log;
};

struct Watchpoint {
    int id = 0;
    unsigned from = 0, length = 1;
    bool on_read = false;  // rwatch: stop on a read, else on a write
    std::string text;
};

// A routine entered by JSR, or an interrupt entered by BRK.
struct Frame {
    std::uint16_t call = 0;    // address of the JSR or BRK
    std::uint16_t target = 0;  // where it went
    std::uint8_t s = 0;        // the stack pointer before the call
    bool interrupt = false;
};

// A change of the call stack, kept with the history: the frame pushed or
// popped by the instruction counted at.
struct FrameEvent {
    std::uint64_t at = 0;
    bool pushed = false;
    Frame frame;
};

// running: the run's instruction budget ran out and it may go on;
// history_start: a reverse run reached the oldest instruction kept.
enum class Reason { entry, breakpoint, watchpoint, step, finish, pause, ended, running, history_start };

struct StopInfo {
    Reason reason = Reason::entry;
    int id = 0;              // breakpoint or watchpoint number
    Access access{};         // for a watchpoint: what was touched
    std::uint8_t value = 0;  //   and the byte read or written
    std::uint16_t by = 0;    //   by the instruction at this address
};

// nexti: one instruction, a JSR with the whole call.
enum class Mode { cont, stepi, nexti, step, next, finish };

// One run in a mode, which may go on over several calls of resume.
struct Run {
    Mode mode = Mode::cont;
    bool begun = false;
    std::size_t depth = 0;   // frames when it began
    int file = -1;           // the line it began on (file -1: none)
    unsigned line = 0;
    unsigned line_addr = 0;
};

struct Debugger {
    explicit Debugger(Machine& machine) : m(machine), break_map(0x10000), watch_map(0x10000) {}
    Machine& m;
    Symbols syms;
    std::vector<Breakpoint> breaks;
    std::vector<Watchpoint> watches;
    int next_id = 1;
    std::vector<std::uint8_t> break_map;  // per address: a breakpoint is there
    std::vector<std::uint8_t> watch_map;  // per address: 1 watched for writes, 2 for reads
    std::vector<Frame> frames;            // innermost last
    std::uint64_t max_steps = 0;          // 0: no limit
    Stop end = Stop::none;                // how the program ended, none while it runs
    std::atomic<bool> pause{false};       // set from another thread to stop a run
    // Where a logpoint's message goes, and word of a condition that cannot
    // be evaluated (which then stops the run).
    std::function<void(const std::string&)> say = [](const std::string&) {};
    // The run's history for the reverse commands (off while its capacity is
    // 0), and the call stack's changes over it.
    History history;
    std::deque<FrameEvent> frame_log;
};

// Adds a breakpoint at every address the location stands for; returns it,
// or null with why set. Set or not, why then holds a note on a word read as a
// name that is a hex number too ("" for none).
const Breakpoint* add_breakpoint(Debugger& d, const std::string& location, std::string& why);
const Watchpoint* add_watchpoint(Debugger& d, const std::string& location, unsigned length, bool on_read,
                                 std::string& why);
// Deletes breakpoint or watchpoint id; false when there is none.
bool delete_point(Debugger& d, int id);
// Deletes every breakpoint and watchpoint whose number is in ids, at once.
void delete_points(Debugger& d, const std::vector<int>& ids);
void delete_all_points(Debugger& d);
// Rebuilds the address maps after breaks or watches changed by hand.
void refresh_maps(Debugger& d);

// Sets or clears (an empty text) breakpoint id's condition; false with why
// set when there is no such breakpoint or the condition is wrong.
bool set_condition(Debugger& d, int id, const std::string& text, std::string& why);

// Makes breakpoint id a logpoint of message, whose {EXPR}s are replaced by
// their values; false with why set when an expression is wrong.
bool set_log_message(Breakpoint& b, const Symbols& syms, const std::string& message, std::string& why);

// The message of a logpoint now.
std::string log_text(const Breakpoint& b, const Machine& m);

Breakpoint* find_breakpoint(Debugger& d, int id);

bool ended(const Debugger& d);

// Runs until the run's mode is done, a breakpoint or watchpoint is hit, a
// pause is asked for (d.pause, which it clears) or the program ends; at most
// budget instructions (0: no limit), after which it returns Reason::running
// and can be called again with the same run. A run that begins on a
// breakpoint executes that instruction first.
StopInfo resume(Debugger& d, Run& run, std::uint64_t budget = 0);
StopInfo resume(Debugger& d, Mode mode);

// The exit status of the ended program: the byte written to the exit port,
// 0 at BRK or a jump to itself, 1 when output failed, else 2.
int exit_status(const Debugger& d);

// The line for a stop, as the monitor prints it:
// "breakpoint 1 at $0412 START+2 (main.s:7)".
std::string describe(const Debugger& d, const StopInfo& stop);

// The addresses of the call stack's frames, innermost first: the pc, then
// the address of each call.
std::vector<std::uint16_t> stack_addresses(const Debugger& d);

}  // namespace orvsim::dbg
