// orva: local labels. A name that begins with @ belongs to the span between
// the ordinary labels around it (or to one macro expansion); the symbol
// table keeps it under its name and the number of its span.
#pragma once

#include <string>
#include <string_view>

#include "assembler_state.h"

namespace orva {

inline bool is_local_name(std::string_view name) { return !name.empty() && name[0] == '@'; }
inline bool is_local(const sym& s) { return is_local_name(s.name); }

// The name under which the symbol table keeps name as written here.
std::string scoped_name(const State& a, std::string_view name);

// The symbol of a label being defined, created when new.
sym* defined_name(State& a, std::string_view name);

// A name as the user wrote it: the symbol table's name without its span.
std::string_view display_name(std::string_view name);

// The symbol of a name used in an expression, created when new; the first
// use of an @ label is kept for the report of a label its span lacks.
sym* lookup_name(State& a, std::string_view name);

// An ordinary label begins a new span.
void start_label_span(State& a);

// Reports every @ label used but not defined in its span.
void check_local_labels(State& a);

}  // namespace orva
