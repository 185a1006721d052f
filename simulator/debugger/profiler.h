// The profiler, `orvsim -p`: cycles, instructions and calls counted per
// address during the run, then summed per routine (the span from one
// routine label to the next, or from one JSR target to the next without
// labels) or per source line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"
#include "symbols.h"

namespace orvsim::dbg {

struct Profile {
    std::vector<std::uint64_t> cycles = std::vector<std::uint64_t>(0x10000);
    std::vector<std::uint64_t> instructions = std::vector<std::uint64_t>(0x10000);
    std::vector<std::uint64_t> calls = std::vector<std::uint64_t>(0x10000);  // JSRs to each address
    std::uint16_t entry = 0;
};

// Runs like orvsim::run, counting as it goes.
Stop run_profiled(Machine& m, std::uint64_t max_steps, Profile& p);

// The report: a heading line, then one line per routine (or, with by_line,
// per source line) that ran, most cycles first.
std::string profile_report(const Profile& p, const Symbols& s, bool by_line);

}  // namespace orvsim::dbg
