// orvsim's command line and run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "machine_formats.h"

namespace orvsim {

// Enough for the usual test images (some tens of millions of instructions),
// small enough that a program that never stops ends within a second.
inline constexpr std::uint64_t default_step_limit = 100'000'000;

struct State {
    std::string file;
    std::optional<orv::fmt::Format> format;  // -f; else told by content (a .prg name: PRG)
    bool raw = false;            // -b: load the file as raw memory
    std::uint16_t raw_at = 0;
    bool start_given = false;    // -g
    std::uint16_t start = 0;
    std::uint64_t max_steps = default_step_limit;  // -l; 0: no limit
    bool registers = false;      // -r
    bool trace = false;          // -t
    std::string map_file;        // -m
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
};

// Runs orvsim with the arguments after the program name; returns the exit
// status: the program's (0 at BRK or a jump to itself, the byte written to
// the exit port), 2 when it ran into the step limit or an undocumented
// opcode, 1 for a usage error, a file that cannot be loaded, or output or a
// trace that cannot be written (which ends the run).
int run(State& st, const std::vector<std::string>& args);

}  // namespace orvsim
