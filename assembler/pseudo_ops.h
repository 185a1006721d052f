// orva: pseudo-ops and the macro instructions ldax and lbeq to lbmi.
#pragma once

#include <cstdint>
#include <string_view>

#include "assembler_state.h"

namespace orva {

using pseudo_handler = void (*)(State&);

struct ps_entry {
    const char* name;  // null in the end entry
    pseudo_handler handler;
};

// The pseudo-ops in table order (the 22 classic ones, then .else,
// .include, .macro, .endm and the later ones), then the end entry.
extern const ps_entry ps[];

// Runs the handler of the current line's operation: 1, or 0 when no
// pseudo-op has that name.
int do_pseudo(State& a);
// True when name is a pseudo-op's, without regard to case.
bool directive_p(std::string_view name);

// For the handlers of every file of directives:
// False, after "operand required", when the line has no operand.
bool has_operand(State& a);
// An operand whose value must be known now: a value that depends on a label
// or on a name not yet defined is reported, once.
void report_relocatable(State& a, const expr& e);
// False, after a report, when a block of count bytes cannot fit beside the
// segment so far.
bool block_fits(State& a, std::int32_t count);
// The operands of the line as .byte takes them: strings and byte values.
void byte_operands(State& a);

// At the end of the pass: a name a condition took as 0 that proved to be a
// label, or a constant other than 0, is reported on the condition's line.
void check_condition_names(State& a);

}  // namespace orva
