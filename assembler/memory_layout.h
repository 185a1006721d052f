// orva: the directives of the memory layout: bytes at fixed addresses,
// zero page and uninitialised data.
#pragma once

#include "assembler_state.h"

namespace orva {

// .at ADDR: the bytes up to the .endat go to the absolute address ADDR.
void dirat(State& a);
// .endat: ends the fixed block.
void direndat(State& a);
// .zp NAME,N and .bss NAME,N: N bytes of zero page or of uninitialised
// data under NAME, placed by the linker.
void dirzp(State& a);
void dirbss(State& a);
// .globlzp NAME,...: imports known to lie in zero page.
void dirglobzp(State& a);

// Whether e is a zero-page name (.zp, .globlzp) plus a constant, which a
// byte operand carries as a checked zero-page byte for the linker.
bool zero_page_name(const expr& e);
// A byte operand: a zero-page name's byte, or as gen_operand makes it.
void byte_operand(State& a, std::string_view text, const expr& e);

// At the end of the pass: a block left open is reported on its .at line
// (and closed there).
void check_blocks(State& a);
// After sizing: a block running past $FFFF is reported on its .at line.
void check_block_sizes(State& a);

}  // namespace orva
