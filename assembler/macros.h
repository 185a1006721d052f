// orva: macros. ".macro NAME P,..." up to ".endm" defines NAME; a line whose
// operation is NAME assembles the body with each parameter replaced by the
// matching argument of the call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assembler_state.h"

namespace orva {

// Calls nest at most this deep.
inline constexpr std::size_t max_macro_depth = 64;

void dirmacro(State& a);
void direndm(State& a);

// While a definition is open, takes the line a.line into its body (or ends
// the definition at .endm): true when the line was taken.
bool collect_macro_line(State& a);

// The definition was still open when the file that began it ended.
void end_definition_at_eof(State& a);

// Expands the current line when its operation names a macro: true then.
bool expand_macro_call(State& a);

// A body line with every parameter named as a whole name in its label,
// operation and operand fields replaced by the matching argument; strings,
// character constants, numbers, @ labels and the comment stay as written.
std::string substitute(std::string_view line, const std::vector<std::string>& params,
                       const std::vector<std::string>& args);

// " (in macro NAME called at FILE:LINE)" for each expansion the current line
// comes from, innermost first; empty outside macros.
std::string macro_context(const State& a);

}  // namespace orva
