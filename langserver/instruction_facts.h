// orvls: what an instruction costs and changes: its cycles on a CPU (as
// orva's listing shows them) and the flags it sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_kind.h"
#include "instruction_cycles.h"

namespace orvls {

using orv::Cycles;
using orv::cycles_of;
using orv::cycles_text;

// The flags an instruction changes, as "NZC"; "none" when it changes none.
std::string flags_changed(std::string_view upper_mnemonic, orv::CpuKind cpu);

// The mnemonics of a CPU, upper case, in alphabetical order.
std::vector<std::string> mnemonics_of(orv::CpuKind cpu);
// The directives, as written ("ldax" and the long branches among them).
std::vector<std::string> directive_names();

// The CPU the settings name for the run (orva's default when none).
orv::CpuKind settings_cpu(const std::string& cpu);

// The CPU of a line: the run's CPU, then the last .cpu line above it in
// its file.
orv::CpuKind line_cpu(const std::vector<std::string>& lines, int line, orv::CpuKind run_cpu);

}  // namespace orvls
