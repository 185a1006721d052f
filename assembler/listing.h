// orva: the listing line that goes with every error.
#pragma once

#include <string_view>

#include "assembler_state.h"

namespace orva {

// Lines longer than this are cut.
inline constexpr std::size_t list_width = 130;
inline constexpr int lines_per_page = 56;

void init_list(State& a);
// Lists the current source line; only forced listing exists.
void list_line(State& a, bool force);
void new_page(State& a);

void outlchar(State& a, char c);
void outlstr(State& a, std::string_view s);
// One space, then spaces up to column col.
void out2col(State& a, int col);
// Exactly width characters: the lowest width digits of value in radix, with
// fill left of the value's highest non-zero digit (so 100012 in five columns
// is 00012, and 0 is all fill).
void outnum(State& a, unsigned value, int radix, int width, char fill);

}  // namespace orva
