// orva: conditional assembly. Conditionals nest: each .if family directive
// opens one, .else flips the innermost and .endc closes it.
#pragma once

#include <cstddef>

#include "assembler_state.h"

namespace orva {

// Opens a conditional for the current line's directive; taken tells
// whether its condition held (it is not looked at while lines around it
// are skipped).
void open_conditional(State& a, bool taken);
void direlse(State& a);
void endcond(State& a);

// Reports and closes the conditionals beyond the first depth ones: they
// were left open at the end of a file.
void close_conditionals(State& a, std::size_t depth);

}  // namespace orva
