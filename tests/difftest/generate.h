// Builds a random program from a seed: every 6502 mnemonic in every mode,
// data directives, constants, labels and their differences, selectors,
// imports between modules and library members, long branches, ldax,
// macros, includes and conditionals, as the features allow.
#pragma once

#include <cstdint>

#include "feature_table.h"
#include "program.h"

namespace difftest {

Program generate(std::uint64_t seed, const Features& features);

}  // namespace difftest
