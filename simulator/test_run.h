// Running one routine of a program as a unit test: called with S at $FF
// and a return address that leads to the return trap, under a budget of
// instructions, with the assertion traps of test.inc checked on the way,
// optionally counting every instruction and branch for coverage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"
#include "symbols.h"

namespace orvsim::test {

// Where a routine called by the runner returns to: an RTS that leaves S at
// $FF and the PC here ends the call (the instruction here never runs).
inline constexpr std::uint16_t return_trap = 0xFFFF;

// An assertion trap: BRK, then these two bytes, then the kind.
inline constexpr std::uint8_t trap_mark[2] = {0xDB, 0x54};

// The kinds of trap (test.inc describes their bytes).
enum class Trap : std::uint8_t {
    fail = 1,
    reg = 2,
    mem_byte = 3,
    mem_word = 4,
    flag = 5,
    bytes = 6,
    output = 7,
    cycles_begin = 8,
    cycles_at_most = 9,
};

// Per address: instructions run there, and for a conditional branch there,
// how often it was taken.
struct Counts {
    std::vector<std::uint64_t> runs = std::vector<std::uint64_t>(0x10000);
    std::vector<std::uint64_t> taken = std::vector<std::uint64_t>(0x10000);
    void add(const Counts& other);
};

// Whether the opcode is a conditional branch on the CPU (BRA is not).
bool conditional_branch_p(orv::CpuKind cpu, std::uint8_t op);

// One test's machine while it runs its routines.
struct Session {
    Machine& m;
    const dbg::Symbols& syms;
    Counts* counts = nullptr;      // null: nothing counted
    std::uint64_t limit = 0;       // instructions for the whole test
    std::uint64_t steps = 0;       // run so far
    std::size_t output_seen = 0;   // output bytes already matched by assert_output
    bool cycles_marked = false;    // cycles_begin was passed,
    std::uint64_t cycles_mark = 0; //   at this count
};

// How a call ended: returned, or failed with a message ("math_test.s:14: A
// is $03, expected $04"); stopped tells a stop of the machine (BRK, an
// undocumented opcode, the budget) from a failed assertion.
struct CallEnd {
    bool returned = false;
    bool stopped = false;
    std::string message;
};

// Calls the routine at addr: S := $FF, the return trap pushed, PC := addr.
CallEnd call(Session& t, std::uint16_t addr);

// Runs the machine from its PC as a plain run does, counting; returns the
// stop. Assertion traps are not looked for.
Stop run_counted(Machine& m, std::uint64_t max_steps, Counts& counts);

// "file.s:12" for addr, else "$0412".
std::string place_of(const dbg::Symbols& s, std::uint16_t addr);

}  // namespace orvsim::test
