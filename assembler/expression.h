// orva: the expression evaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assembler_state.h"

namespace orva {

// Evaluates the whole text: value, flags, the symbol named last, and what
// the caller needs to judge whether a relocation item can carry the value.
// col is the source column of text[0] (0: unknown); it becomes the column
// of the operand being assembled (a.operand_col), and messages about a
// character of the text point at that character.
expr eval(State& a, std::string_view text, int col = 0);

// Value of a digit character (0-9, A-F, a-f), or -1.
int digit(int c);

// Reads an optionally negative number in radix from text[pos]; returns the
// position after it.
std::size_t grok_fixnum(std::string_view text, std::size_t pos, int radix, std::int32_t& value);

}  // namespace orva
