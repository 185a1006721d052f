// An instruction-level 6502 simulator for running linked images in tests.
// It knows the 151 documented opcodes; decimal arithmetic is not simulated,
// so SED (and ADC/SBC with the decimal flag set) stop the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvsim {

// A byte written to this address is one character of the program's output.
inline constexpr std::uint16_t output_port = 0xF001;

// Status register bits.
inline constexpr std::uint8_t flag_c = 0x01;
inline constexpr std::uint8_t flag_z = 0x02;
inline constexpr std::uint8_t flag_i = 0x04;
inline constexpr std::uint8_t flag_d = 0x08;
inline constexpr std::uint8_t flag_b = 0x10;  // exists only in pushed copies
inline constexpr std::uint8_t flag_u = 0x20;  // always reads as 1
inline constexpr std::uint8_t flag_v = 0x40;
inline constexpr std::uint8_t flag_n = 0x80;

enum class Mode { imp, acc, imm, zp, zpx, zpy, abs, absx, absy, ind, indx, indy, rel };

enum class Op {
    none,  // not a documented opcode
    adc, and_, asl, bcc, bcs, beq, bit, bmi, bne, bpl, brk, bvc, bvs, clc,
    cld, cli, clv, cmp, cpx, cpy, dec, dex, dey, eor, inc, inx, iny, jmp,
    jsr, lda, ldx, ldy, lsr, nop, ora, pha, php, pla, plp, rol, ror, rti,
    rts, sbc, sec, sed, sei, sta, stx, sty, tax, tay, tsx, txa, txs, tya,
};

struct Decoded {
    Op op = Op::none;
    Mode mode = Mode::imp;
};

// What an opcode byte means; op is Op::none for undocumented opcodes.
Decoded decode(std::uint8_t opcode);
std::string_view mnemonic(Op op);
// Bytes an instruction of this mode occupies, the opcode included.
unsigned instruction_length(Mode mode);

// Why a step (or a run) stopped.
enum class Stop {
    none,          // the instruction was executed; go on
    brk,           // BRK reached: the program's normal end
    undocumented,  // an opcode that is not one of the 151
    decimal,       // SED, or ADC/SBC with the decimal flag set
    step_limit,    // run(): the step limit was reached first
};

struct Machine {
    std::uint8_t a = 0, x = 0, y = 0;
    std::uint8_t s = 0xFD;
    std::uint8_t p = flag_u | flag_i;
    std::uint16_t pc = 0;
    std::array<std::uint8_t, 0x10000> mem{};
    std::string output;  // bytes written to the output port, in order

    std::uint8_t read(std::uint16_t addr) const { return mem[addr]; }
    // Stores the byte; a write to the output port is output instead.
    void write(std::uint16_t addr, std::uint8_t value);
    void set_flag(std::uint8_t flag, bool on) { p = on ? (p | flag) : (p & ~flag); }
    bool flag(std::uint8_t f) const { return (p & f) != 0; }
};

// Executes one instruction at m.pc. On a stop other than Stop::none the
// machine is left as it was before the instruction (pc at the opcode).
Stop step(Machine& m);

struct RunResult {
    Stop stop = Stop::none;
    std::uint64_t steps = 0;  // instructions executed
};

// Steps until a stop or until max_steps instructions have been executed.
// after_step, when given, is called after every executed instruction.
template <typename AfterStep>
RunResult run(Machine& m, std::uint64_t max_steps, AfterStep&& after_step) {
    RunResult r;
    while (r.steps < max_steps) {
        r.stop = step(m);
        if (r.stop != Stop::none) return r;
        ++r.steps;
        after_step();
    }
    r.stop = Stop::step_limit;
    return r;
}

inline RunResult run(Machine& m, std::uint64_t max_steps) {
    return run(m, max_steps, [] {});
}

// A one-line description of a stop at m.pc, for error messages.
std::string describe_stop(const Machine& m, const RunResult& r, std::uint64_t max_steps);

}  // namespace orvsim
