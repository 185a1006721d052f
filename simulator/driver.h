// orvsim's command line and run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "machine_formats.h"
#include "targets.h"

namespace orvsim {

// Enough for the usual test images (some tens of millions of instructions),
// small enough that a program that never stops ends within a second.
inline constexpr std::uint64_t default_step_limit = 100'000'000;
// Instructions per unit test: an endless loop ends in some tens of
// milliseconds.
inline constexpr std::uint64_t default_test_limit = 10'000'000;

struct State {
    std::string file;
    std::optional<orv::fmt::Format> format;  // -f; else told by content (a .prg name: PRG)
    bool raw = false;            // -b: load the file as raw memory
    std::uint16_t raw_at = 0;
    bool start_given = false;    // -g
    std::uint16_t start = 0;
    std::uint64_t max_steps = default_step_limit;  // -l; 0: no limit
    bool limit_given = false;    // -l given: the monitor keeps to it too
    std::optional<std::uint64_t> history;  // --history N: the monitor's history, 0: none
    bool registers = false;      // -r
    bool trace = false;          // -t
    std::string map_file;        // -m
    std::string debug_file;      // -d: the image's .dbg for the trace
    orv::CpuKind cpu = orv::CpuKind::mos6502;  // -c
    bool cpu_given = false;      // else the CPU the image's .dbg records
    std::string memory_file;     // -o: the memory at the end of the run
    bool monitor = false;        // -i: the monitor, commands from stdin
    bool dap = false;            // --dap: the Debug Adapter Protocol on stdin/stdout
    bool profile = false;        // -p: the profile on stderr at the end
    bool profile_lines = false;  // -p lines: per source line
    bool test = false;           // --test: run the image's unit tests
    std::uint64_t test_limit = default_test_limit;  // --test-limit: per test
    std::string filter;          // --filter: the tests to run (a glob)
    std::string junit_file;      // --junit: the results as JUnit XML
    std::string coverage_file;   // --coverage: an lcov tracefile
    orv::target::Id target = orv::target::Id::example;  // --target
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
};

// Runs orvsim with the arguments after the program name; returns the exit
// status: the program's (0 at BRK, a jump to itself, WAI or STP, the byte
// written to the exit port), 2 when it ran into the step limit, an
// undocumented opcode of the 6502 or a JAM, 1 for a usage error, a file that
// cannot be loaded, output or a trace that cannot be written (which ends the
// run), or a memory file (-o) that cannot be written.
int run(State& st, const std::vector<std::string>& args);

}  // namespace orvsim
