// orva: pseudo-ops and the macro instructions ldax and lbeq to lbmi.
#pragma once

#include "assembler_state.h"

namespace orva {

using pseudo_handler = void (*)(State&);

struct ps_entry {
    const char* name;  // null in the end entry
    pseudo_handler handler;
};

// The pseudo-ops in table order (the 22 classic ones, then .else,
// .include, .macro and .endm), then the end entry.
extern const ps_entry ps[];

// Runs the handler of the current line's operation: 1, or 0 when no
// pseudo-op has that name.
int do_pseudo(State& a);

// At the end of the pass: a name a condition took as 0 that proved to be a
// label, or a constant other than 0, is reported on the condition's line.
void check_condition_names(State& a);

}  // namespace orva
