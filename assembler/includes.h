// orva: .include "FILE", which reads another file's lines in place of the
// directive.
#pragma once

#include <string>

#include "assembler_state.h"

namespace orva {

// Includes nest at most this deep.
inline constexpr std::size_t max_include_depth = 64;
// At most this many files are included in one run, however they nest, so
// that files including each other many times over end soon.
inline constexpr std::size_t max_includes = 10000;

void dirinclude(State& a);

// Where .include "name" looks, in order: beside the including file, then
// in each -I folder. An absolute name is taken as it stands.
std::vector<std::string> include_candidates(const State& a, const std::string& name);

}  // namespace orva
