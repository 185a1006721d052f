// orva: the expression evaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "assembler_state.h"

namespace orva {

// Evaluates the whole text: value, flags, the symbol named last, and what
// the caller needs to judge whether a relocation item can carry the value.
// col is the source column of text[0] (0: unknown); it becomes the column
// of the operand being assembled (a.operand_col), and messages about a
// character of the text point at that character.
expr eval(State& a, std::string_view text, int col = 0);
// The same for a condition (.if, .elif, .assert): relations == != < <= > >=
// at the top level of the text, outside brackets, are taken after the other
// operators and give 1 or 0.
expr eval_condition(State& a, std::string_view text, int col = 0);

// The value of the "=" constant late_equates[index], once it can be known.
using equate_resolver = std::function<std::optional<std::int32_t>(int index)>;

// Evaluates text again at the end of the pass, silently: each name as the
// line saw it (names), "=" constants settled late through resolve, labels
// at their values then. Names that cancel out (end-start) leave a constant.
expr settle_eval(State& a, std::string_view text, const std::vector<name_ref>& names,
                 const equate_resolver& resolve, bool relations = false);

// A label of the module: defined and not a constant.
bool is_label(const sym& s);
// True when the labels of terms add up to none and every other symbol
// cancels itself out: the value is a constant once the module is sized.
bool terms_cancel(const std::vector<term>& terms);

// Value of a digit character (0-9, A-F, a-f), or -1.
int digit(int c);

// Reads an optionally negative number in radix from text[pos]; returns the
// position after it.
std::size_t grok_fixnum(std::string_view text, std::size_t pos, int radix, std::int32_t& value);

}  // namespace orva
