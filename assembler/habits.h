// orva: warnings for lines written as other assemblers' users write them,
// whose meaning here differs from what they seem to say.
#pragma once

#include "assembler_state.h"

namespace orva {

// Warns about the current line, when it is assembled: a blank that ends an
// operand before what looks like the rest of its expression, and a label
// in column 1 spelled like a mnemonic, a directive or a macro.
void check_habits(State& a);

}  // namespace orva
