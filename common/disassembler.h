// The 6502 disassembler shared by the tools: one opcode table per CPU
// (mnemonic, addressing mode, length, base cycles): the 151 documented NMOS
// opcodes, the NMOS chip with its undocumented ones, and the WDC 65C02;
// decoding of one instruction from memory or a file, and its text in the
// assembler's own syntax ("LDA #$12", "LDA ($20),Y", "JMP ($1234)", "ASL A").
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cpu_kind.h"

namespace orv::dis {

enum class Mode : std::uint8_t {
    imp,   // no operand
    acc,   // A
    imm,   // #$12
    zp,    // $12
    zpx,   // $12,X
    zpy,   // $12,Y
    abs,   // $1234
    absx,  // $1234,X
    absy,  // $1234,Y
    ind,   // ($1234)
    indx,  // ($12,X)
    indy,  // ($12),Y
    rel,   // branch displacement, shown as its target address
    zpind,    // ($12)                    65c02
    absxind,  // ($1234,X)                65c02 JMP
    zprel,    // $12,$0412: BBRn/BBSn     65c02, a zero-page byte and a branch
};

struct Opcode {
    const char* name = nullptr;  // upper-case mnemonic; null: no instruction of the CPU
    Mode mode = Mode::imp;
    // Bytes, the opcode included, and base cycles. An opcode without a name
    // has 1 and 0, except on the 65c02, whose unused opcodes are NOPs of
    // their own length and cycles.
    std::uint8_t length = 1;
    std::uint8_t cycles = 0;
    // One more cycle when the indexed address lies in another page than the
    // unindexed one (reads through abs,X, abs,Y and (zp),Y).
    bool page_penalty = false;
};

// Bytes an instruction of the mode takes, the opcode included.
constexpr std::uint8_t mode_length(Mode m) {
    switch (m) {
    case Mode::imp:
    case Mode::acc: return 1;
    case Mode::abs:
    case Mode::absx:
    case Mode::absy:
    case Mode::ind:
    case Mode::absxind:
    case Mode::zprel: return 3;
    default: return 2;
    }
}

namespace detail {

struct Row {
    std::uint8_t opcode;
    const char* name;
    Mode mode;
    std::uint8_t cycles;
    bool page_penalty;
};

// The documented opcodes by mnemonic, with their NMOS cycle counts.
inline constexpr Row rows[] = {
    {0x69, "ADC", Mode::imm, 2, false}, {0x65, "ADC", Mode::zp, 3, false},
    {0x75, "ADC", Mode::zpx, 4, false}, {0x6D, "ADC", Mode::abs, 4, false},
    {0x7D, "ADC", Mode::absx, 4, true}, {0x79, "ADC", Mode::absy, 4, true},
    {0x61, "ADC", Mode::indx, 6, false}, {0x71, "ADC", Mode::indy, 5, true},
    {0x29, "AND", Mode::imm, 2, false}, {0x25, "AND", Mode::zp, 3, false},
    {0x35, "AND", Mode::zpx, 4, false}, {0x2D, "AND", Mode::abs, 4, false},
    {0x3D, "AND", Mode::absx, 4, true}, {0x39, "AND", Mode::absy, 4, true},
    {0x21, "AND", Mode::indx, 6, false}, {0x31, "AND", Mode::indy, 5, true},
    {0x0A, "ASL", Mode::acc, 2, false}, {0x06, "ASL", Mode::zp, 5, false},
    {0x16, "ASL", Mode::zpx, 6, false}, {0x0E, "ASL", Mode::abs, 6, false},
    {0x1E, "ASL", Mode::absx, 7, false},
    {0x90, "BCC", Mode::rel, 2, false}, {0xB0, "BCS", Mode::rel, 2, false},
    {0xF0, "BEQ", Mode::rel, 2, false}, {0x30, "BMI", Mode::rel, 2, false},
    {0xD0, "BNE", Mode::rel, 2, false}, {0x10, "BPL", Mode::rel, 2, false},
    {0x50, "BVC", Mode::rel, 2, false}, {0x70, "BVS", Mode::rel, 2, false},
    {0x24, "BIT", Mode::zp, 3, false}, {0x2C, "BIT", Mode::abs, 4, false},
    {0x00, "BRK", Mode::imp, 7, false},
    {0x18, "CLC", Mode::imp, 2, false}, {0xD8, "CLD", Mode::imp, 2, false},
    {0x58, "CLI", Mode::imp, 2, false}, {0xB8, "CLV", Mode::imp, 2, false},
    {0xC9, "CMP", Mode::imm, 2, false}, {0xC5, "CMP", Mode::zp, 3, false},
    {0xD5, "CMP", Mode::zpx, 4, false}, {0xCD, "CMP", Mode::abs, 4, false},
    {0xDD, "CMP", Mode::absx, 4, true}, {0xD9, "CMP", Mode::absy, 4, true},
    {0xC1, "CMP", Mode::indx, 6, false}, {0xD1, "CMP", Mode::indy, 5, true},
    {0xE0, "CPX", Mode::imm, 2, false}, {0xE4, "CPX", Mode::zp, 3, false},
    {0xEC, "CPX", Mode::abs, 4, false},
    {0xC0, "CPY", Mode::imm, 2, false}, {0xC4, "CPY", Mode::zp, 3, false},
    {0xCC, "CPY", Mode::abs, 4, false},
    {0xC6, "DEC", Mode::zp, 5, false}, {0xD6, "DEC", Mode::zpx, 6, false},
    {0xCE, "DEC", Mode::abs, 6, false}, {0xDE, "DEC", Mode::absx, 7, false},
    {0xCA, "DEX", Mode::imp, 2, false}, {0x88, "DEY", Mode::imp, 2, false},
    {0x49, "EOR", Mode::imm, 2, false}, {0x45, "EOR", Mode::zp, 3, false},
    {0x55, "EOR", Mode::zpx, 4, false}, {0x4D, "EOR", Mode::abs, 4, false},
    {0x5D, "EOR", Mode::absx, 4, true}, {0x59, "EOR", Mode::absy, 4, true},
    {0x41, "EOR", Mode::indx, 6, false}, {0x51, "EOR", Mode::indy, 5, true},
    {0xE6, "INC", Mode::zp, 5, false}, {0xF6, "INC", Mode::zpx, 6, false},
    {0xEE, "INC", Mode::abs, 6, false}, {0xFE, "INC", Mode::absx, 7, false},
    {0xE8, "INX", Mode::imp, 2, false}, {0xC8, "INY", Mode::imp, 2, false},
    {0x4C, "JMP", Mode::abs, 3, false}, {0x6C, "JMP", Mode::ind, 5, false},
    {0x20, "JSR", Mode::abs, 6, false},
    {0xA9, "LDA", Mode::imm, 2, false}, {0xA5, "LDA", Mode::zp, 3, false},
    {0xB5, "LDA", Mode::zpx, 4, false}, {0xAD, "LDA", Mode::abs, 4, false},
    {0xBD, "LDA", Mode::absx, 4, true}, {0xB9, "LDA", Mode::absy, 4, true},
    {0xA1, "LDA", Mode::indx, 6, false}, {0xB1, "LDA", Mode::indy, 5, true},
    {0xA2, "LDX", Mode::imm, 2, false}, {0xA6, "LDX", Mode::zp, 3, false},
    {0xB6, "LDX", Mode::zpy, 4, false}, {0xAE, "LDX", Mode::abs, 4, false},
    {0xBE, "LDX", Mode::absy, 4, true},
    {0xA0, "LDY", Mode::imm, 2, false}, {0xA4, "LDY", Mode::zp, 3, false},
    {0xB4, "LDY", Mode::zpx, 4, false}, {0xAC, "LDY", Mode::abs, 4, false},
    {0xBC, "LDY", Mode::absx, 4, true},
    {0x4A, "LSR", Mode::acc, 2, false}, {0x46, "LSR", Mode::zp, 5, false},
    {0x56, "LSR", Mode::zpx, 6, false}, {0x4E, "LSR", Mode::abs, 6, false},
    {0x5E, "LSR", Mode::absx, 7, false},
    {0xEA, "NOP", Mode::imp, 2, false},
    {0x09, "ORA", Mode::imm, 2, false}, {0x05, "ORA", Mode::zp, 3, false},
    {0x15, "ORA", Mode::zpx, 4, false}, {0x0D, "ORA", Mode::abs, 4, false},
    {0x1D, "ORA", Mode::absx, 4, true}, {0x19, "ORA", Mode::absy, 4, true},
    {0x01, "ORA", Mode::indx, 6, false}, {0x11, "ORA", Mode::indy, 5, true},
    {0x48, "PHA", Mode::imp, 3, false}, {0x08, "PHP", Mode::imp, 3, false},
    {0x68, "PLA", Mode::imp, 4, false}, {0x28, "PLP", Mode::imp, 4, false},
    {0x2A, "ROL", Mode::acc, 2, false}, {0x26, "ROL", Mode::zp, 5, false},
    {0x36, "ROL", Mode::zpx, 6, false}, {0x2E, "ROL", Mode::abs, 6, false},
    {0x3E, "ROL", Mode::absx, 7, false},
    {0x6A, "ROR", Mode::acc, 2, false}, {0x66, "ROR", Mode::zp, 5, false},
    {0x76, "ROR", Mode::zpx, 6, false}, {0x6E, "ROR", Mode::abs, 6, false},
    {0x7E, "ROR", Mode::absx, 7, false},
    {0x40, "RTI", Mode::imp, 6, false}, {0x60, "RTS", Mode::imp, 6, false},
    {0xE9, "SBC", Mode::imm, 2, false}, {0xE5, "SBC", Mode::zp, 3, false},
    {0xF5, "SBC", Mode::zpx, 4, false}, {0xED, "SBC", Mode::abs, 4, false},
    {0xFD, "SBC", Mode::absx, 4, true}, {0xF9, "SBC", Mode::absy, 4, true},
    {0xE1, "SBC", Mode::indx, 6, false}, {0xF1, "SBC", Mode::indy, 5, true},
    {0x38, "SEC", Mode::imp, 2, false}, {0xF8, "SED", Mode::imp, 2, false},
    {0x78, "SEI", Mode::imp, 2, false},
    {0x85, "STA", Mode::zp, 3, false}, {0x95, "STA", Mode::zpx, 4, false},
    {0x8D, "STA", Mode::abs, 4, false}, {0x9D, "STA", Mode::absx, 5, false},
    {0x99, "STA", Mode::absy, 5, false}, {0x81, "STA", Mode::indx, 6, false},
    {0x91, "STA", Mode::indy, 6, false},
    {0x86, "STX", Mode::zp, 3, false}, {0x96, "STX", Mode::zpy, 4, false},
    {0x8E, "STX", Mode::abs, 4, false},
    {0x84, "STY", Mode::zp, 3, false}, {0x94, "STY", Mode::zpx, 4, false},
    {0x8C, "STY", Mode::abs, 4, false},
    {0xAA, "TAX", Mode::imp, 2, false}, {0xA8, "TAY", Mode::imp, 2, false},
    {0xBA, "TSX", Mode::imp, 2, false}, {0x8A, "TXA", Mode::imp, 2, false},
    {0x9A, "TXS", Mode::imp, 2, false}, {0x98, "TYA", Mode::imp, 2, false},
};

// The NMOS chip's undocumented opcodes, named as 64tass names them with -i.
// Read-modify-write combinations take no page penalty; JAM has no cycles,
// as it never completes. The cycles of NOP abs (3) and NOP abs,X (4, also
// across a page) are those of the public per-instruction test sets.
inline constexpr Row nmos_extra_rows[] = {
#define ORV_RMW_GROUP(base, NAME)                                                                     \
    {base + 0x03, NAME, Mode::indx, 8, false}, {base + 0x07, NAME, Mode::zp, 5, false},               \
        {base + 0x0F, NAME, Mode::abs, 6, false}, {base + 0x13, NAME, Mode::indy, 8, false},          \
        {base + 0x17, NAME, Mode::zpx, 6, false}, {base + 0x1B, NAME, Mode::absy, 7, false},          \
        {base + 0x1F, NAME, Mode::absx, 7, false},
    ORV_RMW_GROUP(0x00, "SLO") ORV_RMW_GROUP(0x20, "RLA") ORV_RMW_GROUP(0x40, "SRE")
    ORV_RMW_GROUP(0x60, "RRA") ORV_RMW_GROUP(0xC0, "DCP") ORV_RMW_GROUP(0xE0, "ISB")
#undef ORV_RMW_GROUP
    {0x83, "SAX", Mode::indx, 6, false}, {0x87, "SAX", Mode::zp, 3, false},
    {0x8F, "SAX", Mode::abs, 4, false}, {0x97, "SAX", Mode::zpy, 4, false},
    {0xA3, "LAX", Mode::indx, 6, false}, {0xA7, "LAX", Mode::zp, 3, false},
    {0xAB, "LAX", Mode::imm, 2, false}, {0xAF, "LAX", Mode::abs, 4, false},
    {0xB3, "LAX", Mode::indy, 5, true}, {0xB7, "LAX", Mode::zpy, 4, false},
    {0xBF, "LAX", Mode::absy, 4, true},
    {0x0B, "ANC", Mode::imm, 2, false}, {0x2B, "ANC", Mode::imm, 2, false},
    {0x4B, "ASR", Mode::imm, 2, false}, {0x6B, "ARR", Mode::imm, 2, false},
    {0x8B, "ANE", Mode::imm, 2, false}, {0xCB, "SBX", Mode::imm, 2, false},
    {0xEB, "SBC", Mode::imm, 2, false},
    {0x93, "SHA", Mode::indy, 6, false}, {0x9F, "SHA", Mode::absy, 5, false},
    {0x9E, "SHX", Mode::absy, 5, false}, {0x9C, "SHY", Mode::absx, 5, false},
    {0x9B, "SHS", Mode::absy, 5, false}, {0xBB, "LDS", Mode::absy, 4, true},
    {0x1A, "NOP", Mode::imp, 2, false}, {0x3A, "NOP", Mode::imp, 2, false},
    {0x5A, "NOP", Mode::imp, 2, false}, {0x7A, "NOP", Mode::imp, 2, false},
    {0xDA, "NOP", Mode::imp, 2, false}, {0xFA, "NOP", Mode::imp, 2, false},
    {0x80, "NOP", Mode::imm, 2, false}, {0x82, "NOP", Mode::imm, 2, false},
    {0x89, "NOP", Mode::imm, 2, false}, {0xC2, "NOP", Mode::imm, 2, false},
    {0xE2, "NOP", Mode::imm, 2, false},
    {0x04, "NOP", Mode::zp, 3, false}, {0x44, "NOP", Mode::zp, 3, false},
    {0x64, "NOP", Mode::zp, 3, false},
    {0x14, "NOP", Mode::zpx, 4, false}, {0x34, "NOP", Mode::zpx, 4, false},
    {0x54, "NOP", Mode::zpx, 4, false}, {0x74, "NOP", Mode::zpx, 4, false},
    {0xD4, "NOP", Mode::zpx, 4, false}, {0xF4, "NOP", Mode::zpx, 4, false},
    {0x0C, "NOP", Mode::abs, 3, false},
    {0x1C, "NOP", Mode::absx, 4, false}, {0x3C, "NOP", Mode::absx, 4, false},
    {0x5C, "NOP", Mode::absx, 4, false}, {0x7C, "NOP", Mode::absx, 4, false},
    {0xDC, "NOP", Mode::absx, 4, false}, {0xFC, "NOP", Mode::absx, 4, false},
    {0x02, "JAM", Mode::imp, 0, false}, {0x12, "JAM", Mode::imp, 0, false},
    {0x22, "JAM", Mode::imp, 0, false}, {0x32, "JAM", Mode::imp, 0, false},
    {0x42, "JAM", Mode::imp, 0, false}, {0x52, "JAM", Mode::imp, 0, false},
    {0x62, "JAM", Mode::imp, 0, false}, {0x72, "JAM", Mode::imp, 0, false},
    {0x92, "JAM", Mode::imp, 0, false}, {0xB2, "JAM", Mode::imp, 0, false},
    {0xD2, "JAM", Mode::imp, 0, false}, {0xF2, "JAM", Mode::imp, 0, false},
};

// The WDC 65C02's additions and the documented opcodes whose cycles differ
// from the NMOS chip's (JMP (abs) without the page wrap; the shifts and
// rotates through abs,X take 6 cycles, 7 across a page). BBRn and BBSn take
// 6 cycles, whether they branch or not.
inline constexpr Row cmos_extra_rows[] = {
    {0x80, "BRA", Mode::rel, 2, false},
    {0xDA, "PHX", Mode::imp, 3, false}, {0x5A, "PHY", Mode::imp, 3, false},
    {0xFA, "PLX", Mode::imp, 4, false}, {0x7A, "PLY", Mode::imp, 4, false},
    {0x64, "STZ", Mode::zp, 3, false}, {0x74, "STZ", Mode::zpx, 4, false},
    {0x9C, "STZ", Mode::abs, 4, false}, {0x9E, "STZ", Mode::absx, 5, false},
    {0x14, "TRB", Mode::zp, 5, false}, {0x1C, "TRB", Mode::abs, 6, false},
    {0x04, "TSB", Mode::zp, 5, false}, {0x0C, "TSB", Mode::abs, 6, false},
    {0x1A, "INC", Mode::acc, 2, false}, {0x3A, "DEC", Mode::acc, 2, false},
    {0x89, "BIT", Mode::imm, 2, false}, {0x34, "BIT", Mode::zpx, 4, false},
    {0x3C, "BIT", Mode::absx, 4, true},
    {0x12, "ORA", Mode::zpind, 5, false}, {0x32, "AND", Mode::zpind, 5, false},
    {0x52, "EOR", Mode::zpind, 5, false}, {0x72, "ADC", Mode::zpind, 5, false},
    {0x92, "STA", Mode::zpind, 5, false}, {0xB2, "LDA", Mode::zpind, 5, false},
    {0xD2, "CMP", Mode::zpind, 5, false}, {0xF2, "SBC", Mode::zpind, 5, false},
    {0x6C, "JMP", Mode::ind, 6, false}, {0x7C, "JMP", Mode::absxind, 6, false},
    {0x1E, "ASL", Mode::absx, 6, true}, {0x3E, "ROL", Mode::absx, 6, true},
    {0x5E, "LSR", Mode::absx, 6, true}, {0x7E, "ROR", Mode::absx, 6, true},
#define ORV_BIT_GROUP(n)                                                                              \
    {0x07 + n * 16, "RMB" #n, Mode::zp, 5, false}, {0x87 + n * 16, "SMB" #n, Mode::zp, 5, false},     \
        {0x0F + n * 16, "BBR" #n, Mode::zprel, 6, false}, {0x8F + n * 16, "BBS" #n, Mode::zprel, 6, false},
    ORV_BIT_GROUP(0) ORV_BIT_GROUP(1) ORV_BIT_GROUP(2) ORV_BIT_GROUP(3)
    ORV_BIT_GROUP(4) ORV_BIT_GROUP(5) ORV_BIT_GROUP(6) ORV_BIT_GROUP(7)
#undef ORV_BIT_GROUP
    {0xCB, "WAI", Mode::imp, 3, false}, {0xDB, "STP", Mode::imp, 3, false},
};

enum class Extra { none, nmos, cmos };

constexpr std::array<Opcode, 256> build_table(Extra extra) {
    std::array<Opcode, 256> t{};
    auto put = [&t](const Row& r) { t[r.opcode] = {r.name, r.mode, mode_length(r.mode), r.cycles, r.page_penalty}; };
    for (const Row& r : rows) put(r);
    if (extra == Extra::nmos)
        for (const Row& r : nmos_extra_rows) put(r);
    if (extra == Extra::cmos) {
        for (const Row& r : cmos_extra_rows) put(r);
        // The unused opcodes are NOPs: $x2 two bytes of 2 cycles, $x3 and
        // $xB one byte of 1 cycle, $44 two bytes of 3, $54 $D4 $F4 two bytes
        // of 4, $5C $DC $FC three bytes of 4.
        for (unsigned op = 0; op < 256; ++op) {
            if (t[op].name) continue;
            const unsigned lo = op & 0x0F;
            Opcode& o = t[op];
            o.length = lo == 0x02 || lo == 0x04 ? 2 : lo == 0x0C ? 3 : 1;
            o.cycles = lo == 0x02 ? 2 : lo == 0x03 || lo == 0x0B ? 1 : op == 0x44 ? 3 : 4;
        }
    }
    return t;
}

}  // namespace detail

// Indexed by opcode byte: the documented NMOS 6502, the NMOS chip with its
// undocumented opcodes, and the WDC 65C02.
inline constexpr std::array<Opcode, 256> opcode_table = detail::build_table(detail::Extra::none);
inline constexpr std::array<Opcode, 256> opcode_table_6502x = detail::build_table(detail::Extra::nmos);
inline constexpr std::array<Opcode, 256> opcode_table_65c02 = detail::build_table(detail::Extra::cmos);

constexpr const std::array<Opcode, 256>& opcode_table_for(CpuKind cpu) {
    switch (cpu) {
    case CpuKind::mos6502x: return opcode_table_6502x;
    case CpuKind::wdc65c02: return opcode_table_65c02;
    case CpuKind::mos6502: break;
    }
    return opcode_table;
}

constexpr bool documented_p(std::uint8_t opcode) { return opcode_table[opcode].name != nullptr; }

// Whether the opcode is the one the assembler picks for its mnemonic and
// mode: the documented opcode where there is one, else the lowest of those
// sharing the mnemonic and mode (NOP #$12 is $80, JAM is $02).
bool canonical_p(CpuKind cpu, std::uint8_t opcode);

// One decoded instruction.
struct Insn {
    std::uint16_t address = 0;
    std::uint8_t opcode = 0;
    std::uint8_t length = 1;        // bytes of the instruction, or fewer when cut short
    std::uint8_t bytes[3] = {0, 0, 0};
    bool complete = true;           // false: the bytes ended inside the instruction
    const Opcode* op = nullptr;     // its row in its CPU's opcode table
    CpuKind cpu = CpuKind::mos6502;
    // The operand as the instruction uses it: the immediate byte, the
    // zero-page or absolute address, the pointer's address, or a branch's
    // target address (for BBRn/BBSn the branch's target; the zero-page
    // address is bytes[1]). 0 without an operand.
    std::uint16_t value = 0;
};

// Decodes the instruction whose opcode is bytes[0], located at address, for
// the CPU. An opcode the CPU has no instruction for decodes as one byte.
// bytes must not be empty.
Insn decode_insn(std::span<const std::uint8_t> bytes, std::uint16_t address, CpuKind cpu = CpuKind::mos6502);

// Whether orva would pick the shorter zero-page form for this instruction's
// text: an absolute, absolute,X or absolute,Y operand below $100 of an
// instruction that also has the matching zero-page form. Such an
// instruction cannot be written back with a plain number as its operand.
bool zero_page_twin_p(const Insn& insn);

// What a caller may replace by a name: the operand expression without its
// "#", parentheses or index register.
struct Operand {
    const Insn& insn;
    Mode mode;
    std::uint16_t value;  // as Insn::value
    std::uint16_t at;     // address of the operand's first byte
    unsigned size;        // operand bytes in the instruction: 1 or 2
};

// Returns the text to show instead of the number, or nothing to keep it.
using OperandNamer = std::function<std::optional<std::string>(const Operand&)>;

// The number as the assembler reads it: "$12" (one byte) or "$1234".
std::string hex_operand(std::uint16_t value, unsigned digits);

// The instruction as assembler text: "LDA ($20),Y", "BNE $0412", "ASL A".
// An undocumented or cut-short instruction becomes ".byte $FF" (its bytes).
std::string format_insn(const Insn& insn, const OperandNamer& namer = nullptr);

}  // namespace orv::dis
