// orva: -D NAME[=VALUE], a constant given on the command line, as if the
// source began with NAME = VALUE.
#pragma once

#include <cstdint>
#include <string>

#include "assembler_state.h"

namespace orva {

// Reads NAME or NAME=VALUE (VALUE an expression of numbers; 1 when left
// out) into a.defines; false, with the reason in problem, when it is not.
// What the value warns of is kept in a.define_warnings.
bool add_define(State& a, const std::string& text, std::string& problem);

// Gives every name of a.defines its value, before the first line is read.
void apply_defines(State& a);

}  // namespace orva
