// orva: checks written in the source: .error "text" and .warning "text",
// reported where the line is assembled, and .assert EXPR[,"text"], an
// error when EXPR is 0 (on its line, or at the end of the pass when EXPR
// depends on label differences).
#pragma once

#include "assembler_state.h"

namespace orva {

void direrror(State& a);
void dirwarning(State& a);
void dirassert(State& a);

}  // namespace orva
