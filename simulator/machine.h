// The simulated 6502 and its memory: 64 KiB of RAM with three ports.
//
// The CPU is one of three: the NMOS 6502 with its documented opcodes, the
// NMOS chip with its undocumented ones too, or the WDC 65C02. Every opcode
// runs with its exact cycle count, decimal mode included. A run stops at an
// opcode the CPU does not run (an undocumented one on the 6502, JAM on the
// NMOS chip, WAI or STP on the 65C02), at BRK when the vector at
// $FFFE-$FFFF holds zero, at a jump or branch to itself, at a write to the
// exit port, or at the step limit. A real machine's devices (devices.h)
// take the example machine's ports' place when one is set.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cpu_kind.h"

namespace orvsim {

struct History;  // history.h

// Ports. Writes to the output and exit ports are not stored in memory.
inline constexpr std::uint16_t output_port = 0xF001;  // write: one byte of output
inline constexpr std::uint16_t exit_port = 0xF002;    // write: end with that exit status
inline constexpr std::uint16_t input_port = 0xF004;   // read: next input byte, $00 at its end

inline constexpr std::uint16_t irq_vector = 0xFFFE;

// Status register bits.
inline constexpr std::uint8_t flag_c = 0x01;
inline constexpr std::uint8_t flag_z = 0x02;
inline constexpr std::uint8_t flag_i = 0x04;
inline constexpr std::uint8_t flag_d = 0x08;
inline constexpr std::uint8_t flag_b = 0x10;  // only in copies pushed by BRK and PHP
inline constexpr std::uint8_t flag_u = 0x20;  // always reads as 1
inline constexpr std::uint8_t flag_v = 0x40;
inline constexpr std::uint8_t flag_n = 0x80;

// Why a run stopped.
enum class Stop {
    none,          // still running
    brk,           // BRK with a zero vector: the program's end (not executed)
    jump_self,     // a jump or branch to itself (executed once)
    exit_port,     // a write to the exit port (executed)
    undocumented,  // 6502: an opcode that is not one of the 151 (not executed)
    jam,           // 6502x: a JAM opcode (not executed)
    wai,           // 65c02: WAI, with no interrupt to wait for (not executed)
    stp,           // 65c02: STP (not executed)
    step_limit,    // the step limit was reached before the next instruction
    write_error,   // the output port's stream or the trace could not be written
    returned,      // a machine's program gave control back to it (C64: to BASIC)
    unmapped,      // an address the simulated machine does not have (stop_text names it)
};

struct Bus;

struct Machine {
    orv::CpuKind cpu = orv::CpuKind::mos6502;
    std::uint8_t a = 0, x = 0, y = 0;
    std::uint8_t s = 0xFD;
    std::uint8_t p = flag_u | flag_i;  // bit 5 always set, B always clear
    std::uint16_t pc = 0;
    std::uint64_t cycles = 0;
    std::uint64_t instructions = 0;  // executed
    std::array<std::uint8_t, 0x10000> mem{};

    // Output port bytes go to out when it is set, else to output.
    std::FILE* out = nullptr;
    std::string output;
    // Input port bytes come from in when it is set, else from input.
    std::FILE* in = nullptr;
    std::string input;
    std::size_t input_pos = 0;

    Stop stop = Stop::none;    // set by the instruction that ends the run
    std::uint8_t exit_status = 0;  // the byte written to the exit port
    std::string stop_text;         // what a device's stop says

    // A real machine's devices and routines, or null for the example
    // machine's ports.
    const Bus* bus = nullptr;
    std::uint16_t insn = 0;  // with a Bus: where the instruction running began

    bool flag(std::uint8_t f) const { return (p & f) != 0; }
};

// Output: to m.out when set, else into m.output (a failed write stops the
// run with Stop::write_error). Input: the next byte of m.in or m.input, or
// -1 at its end.
void put_output(Machine& m, std::uint8_t v);
int get_input(Machine& m);

// Executes one instruction at m.pc (or sets m.stop without executing it).
void step(Machine& m);

// Called before each instruction when tracing; false ends the run with
// Stop::write_error (the trace could not be written).
struct Tracer {
    bool (*before)(const Machine& m, void* context);
    void* context;
};

// Runs until a stop; max_steps instructions at most (0: no limit). With a
// tracer, it is called before every instruction that is executed.
Stop run(Machine& m, std::uint64_t max_steps, const Tracer* tracer = nullptr);

// What a debugger asks of a run: stops before marked addresses and after
// accesses to watched ones, and word of each change of routine. The run
// that takes them is a loop of its own, so that a run without them costs
// nothing more.
struct DebugHooks {
    // 64 KiB each. breaks: nonzero stops the run before the instruction
    // there (but for the run's first). watches, or null for none: bit 0 stops
    // it after a write there, bit 1 after a read.
    const std::uint8_t* breaks = nullptr;
    const std::uint8_t* watches = nullptr;
    // Called after each JSR, RTS, BRK, RTI and TXS with its opcode, address
    // and the stack pointer before it.
    void (*flow)(const Machine& m, std::uint8_t op, std::uint16_t at, std::uint8_t s_before, void* context) = nullptr;
    void* context = nullptr;
    // Where each instruction is recorded before it runs, or null.
    History* history = nullptr;

    // Why the run returned Stop::none.
    enum class Hit { none, breakpoint, watch, budget } hit = Hit::none;
    std::uint16_t access = 0;  // for a watch: the address touched,
    bool write = false;        //   how,
    std::uint16_t by = 0;      //   and by the instruction at this address
};

// Runs like run with the hooks, at most budget instructions (0: no limit).
// Returns Stop::none when a hook or the budget stopped it (hooks.hit says
// which), else the stop as run does.
Stop run_hooked(Machine& m, std::uint64_t budget, DebugHooks& hooks);

// ADC and SBC as the NMOS chip computes them, decimal mode included, and
// the 65C02's decimal mode (without its extra cycle); exposed for tests.
void adc(Machine& m, std::uint8_t operand);
void sbc(Machine& m, std::uint8_t operand);
void adc_65c02(Machine& m, std::uint8_t operand);
void sbc_65c02(Machine& m, std::uint8_t operand);

// The one-line message for a stop at m.pc ("jump to itself at $0412"), or
// "" for a stop without one.
std::string describe_stop(const Machine& m, Stop stop, std::uint64_t max_steps);

// What to do about a stop, for a line after its message: for an opcode the
// 6502 lacks and the 65c02 has, "PHX is an instruction of the 65c02: run it
// with -c 65c02"; else "".
std::string stop_hint(const Machine& m, Stop stop);

// The exit status a run that ended so gives: the program's own (0 at BRK,
// a jump to itself, WAI or STP; the byte written to the exit port), 1 when
// output could not be written, 2 for the other stops.
int exit_status_of(const Machine& m, Stop stop);

}  // namespace orvsim
