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
// Expansions of one run make at most this many lines in all: macros that
// call others twice over would otherwise grow without bound.
inline constexpr std::size_t max_expanded_lines = 200000;

void dirmacro(State& a);
void direndm(State& a);

// While a definition is open, takes the line a.line into its body (or ends
// the definition at .endm): true when the line was taken.
bool collect_macro_line(State& a);

// The definition was still open when the file that began it ended.
void end_definition_at_eof(State& a);

// A runaway expansion (a macro calling itself without end) is given up:
// the expansions and repetitions open now deliver no more lines.
void end_expansions(State& a);

// Expands the current line when its operation names a macro: true then.
bool expand_macro_call(State& a);

// A body line split before and after every parameter named as a whole name
// in its label, operation and operand fields; strings, character constants,
// numbers, @ labels and the comment are text.
std::vector<body_piece> split_body_line(std::string_view line, const std::vector<std::string>& params);
// The line with each parameter replaced by the matching argument (missing
// arguments are empty).
std::string expand_body_line(const std::vector<body_piece>& pieces, const std::vector<std::string_view>& args);

// Gives f, the expansion of macro name called on the current line, the
// text shown after messages about its lines: " (in macro NAME called at
// FILE:LINE)" for it and the expansions it lies in, innermost first.
void set_context(const State& a, input_frame& f, const std::string& name);
// The same for an expansion whose own text is own_call.
void set_call_context(const State& a, input_frame& f, const std::string& own_call);

}  // namespace orva
