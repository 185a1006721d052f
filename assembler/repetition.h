// orva: .rept N[,NAME] ... .endr, the body N times over. The body is read
// up to its matching .endr and then delivered as an expansion, once per
// repetition; NAME is a constant 0, 1, ... N-1, and @ labels are new in
// each repetition, as in a macro expansion.
#pragma once

#include "assembler_state.h"

namespace orva {

void dirrept(State& a);
void direndr(State& a);

// While a .rept body is being read, takes the line a.line into it (or, at
// its .endr, starts the repetitions): true when the line was taken.
bool collect_rept_line(State& a);

// The .rept was still open when the frame that began it ended.
void end_rept_at_eof(State& a);

// At the end of the top frame's lines: begins its next repetition, if it is
// a .rept with one to come; true then.
bool next_repetition(State& a);

}  // namespace orva
