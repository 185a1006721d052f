// orva: conditional assembly. Conditionals nest: each .if family directive
// opens one, .elif begins a further branch, .else the last one, and .endc
// closes it.
#pragma once

#include <cstddef>

#include "assembler_state.h"

namespace orva {

// Opens a conditional for the current line's directive; taken tells
// whether its condition held (it is not looked at while lines around it
// are skipped).
void open_conditional(State& a, bool taken);
void direlse(State& a);
// .elif and its forms: true when the line's condition is to be evaluated
// (no branch of the innermost conditional was taken yet and lines around
// it are assembled); otherwise its branch is off, or the misuse (no .if,
// after .else) was reported. take_elif then gives the condition's outcome.
bool start_elif(State& a);
void take_elif(State& a, bool holds);
void endcond(State& a);

// Reports and closes the conditionals beyond the first depth ones: they
// were left open at the end of a file.
void close_conditionals(State& a, std::size_t depth);

}  // namespace orva
