// orva: the directives of the memory layout: bytes at fixed addresses.
#pragma once

#include "assembler_state.h"

namespace orva {

// .at ADDR: the bytes up to the .endat go to the absolute address ADDR.
void dirat(State& a);
// .endat: ends the fixed block.
void direndat(State& a);
// At the end of the pass: a block left open is reported on its .at line
// (and closed there).
void check_blocks(State& a);
// After sizing: a block running past $FFFF is reported on its .at line.
void check_block_sizes(State& a);

}  // namespace orva
