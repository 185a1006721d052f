// orva: blocks of data beyond .byte and .blkb: .fill N[,VALUE], .null
// "text" (also spelt .asciiz), and .incbin "FILE"[,OFFSET[,LENGTH]].
#pragma once

#include "assembler_state.h"

namespace orva {

void dirfill(State& a);
void dirnull(State& a);
void dirincbin(State& a);

}  // namespace orva
