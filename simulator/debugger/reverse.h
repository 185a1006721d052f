// Stepping back through the run's history: an instruction, a source line
// (into or over calls), out to the caller's JSR, or back to the previous
// breakpoint or watchpoint hit. Registers, flags, memory, cycles and the call
// stack become what they were at that instruction; the output written and
// the input read are not taken back.
#pragma once

#include "debugger.h"

namespace orvsim::dbg {

enum class Back { stepi, step, next, finish, cont };

// Runs backwards until the mode is done, a breakpoint or watchpoint is hit
// (cont), a pause is asked for or the history's oldest instruction is
// reached (Reason::history_start).
StopInfo reverse(Debugger& d, Back mode);

// Turns the history on for the last steps instructions (0: off).
void set_history(Debugger& d, std::size_t steps);

// The history's capacity that fits 256 MiB.
std::size_t default_history_steps();

}  // namespace orvsim::dbg
