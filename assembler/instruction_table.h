// orva: the 6502 mnemonics, operand decoding and instruction assembly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assembler_state.h"

namespace orva {

// Addressing modes, one bit each.
inline constexpr int m_immediate = 0x1;
inline constexpr int m_absolute = 0x2;
inline constexpr int m_zero_page = 0x4;
inline constexpr int m_absolute_x = 0x8;
inline constexpr int m_zero_page_x = 0x10;
inline constexpr int m_absolute_y = 0x20;
inline constexpr int m_zero_page_y = 0x40;
inline constexpr int m_indirect_x = 0x80;   // (zp,X)
inline constexpr int m_indirect_y = 0x100;  // (zp),Y
inline constexpr int m_accumulator = 0x200;
inline constexpr int m_indirect = 0x400;    // (abs)
inline constexpr int m_relative = 0x800;

struct op_row {
    const char* name;  // null in the end row
    int opcode;
    int modes;
};

// The 56 mnemonics in table order, then the end row.
inline constexpr const op_row optab[] = {
    {"LDA", 0xAD, 0x1BF}, {"STA", 0x8D, 0x1BE}, {"JMP", 0x4C, 0x402}, {"JSR", 0x20, 0x002},
    {"RTS", 0x60, 0},     {"LDX", 0xAE, 0x067}, {"STX", 0x8E, 0x046}, {"LDY", 0xAC, 0x01F},
    {"STY", 0x8C, 0x016}, {"AND", 0x2D, 0x1BF}, {"BIT", 0x2C, 0x006}, {"CMP", 0xCD, 0x1BF},
    {"CPX", 0xEC, 0x007}, {"CPY", 0xCC, 0x007}, {"ADC", 0x6D, 0x1BF}, {"SBC", 0xED, 0x1BF},
    {"ORA", 0x0D, 0x1BF}, {"EOR", 0x4D, 0x1BF}, {"INC", 0xEE, 0x01E}, {"DEC", 0xCE, 0x01E},
    {"INX", 0xE8, 0},     {"DEX", 0xCA, 0},     {"INY", 0xC8, 0},     {"DEY", 0x88, 0},
    {"ASL", 0x0E, 0x21E}, {"ROL", 0x2E, 0x21E}, {"LSR", 0x4E, 0x21E}, {"ROR", 0x6E, 0x21E},
    {"TAX", 0xAA, 0},     {"TXA", 0x8A, 0},     {"TAY", 0xA8, 0},     {"TYA", 0x98, 0},
    {"TSX", 0xBA, 0},     {"TXS", 0x9A, 0},     {"CLV", 0xB8, 0},     {"CLD", 0xD8, 0},
    {"SED", 0xF8, 0},     {"CLI", 0x58, 0},     {"SEI", 0x78, 0},     {"CLC", 0x18, 0},
    {"SEC", 0x38, 0},     {"BPL", 0x10, 0x800}, {"BMI", 0x30, 0x800}, {"BVC", 0x50, 0x800},
    {"BVS", 0x70, 0x800}, {"BCC", 0x90, 0x800}, {"BCS", 0xB0, 0x800}, {"BNE", 0xD0, 0x800},
    {"BEQ", 0xF0, 0x800}, {"BRK", 0x00, 0},     {"RTI", 0x40, 0},     {"PHP", 0x08, 0},
    {"PLP", 0x28, 0},     {"PHA", 0x48, 0},     {"PLA", 0x68, 0},     {"NOP", 0xEA, 0},
    {nullptr, 0, 0},
};

// True when name is a mnemonic; gives its base opcode and mode set.
bool opcode_p(std::string_view name, int& opcode, int& modes);

// The addressing mode the operands ask for (0 after an operand error), with
// the evaluated operand in e and, when text is given, the text evaluated.
int decode_operand(State& a, int modes, expr& e, const std::vector<std::string_view>& operand,
                   std::string_view* text = nullptr);

// The name of a mode in messages ("zero page,X", "(absolute) indirect").
const char* mode_name(int mode);

// The opcode of base in mode.
constexpr int form_opcode(int base, int mode) {
    switch (mode) {
    case m_immediate: return (base & 1) ? (base ^ 0x04) : ((base ^ 0x04) & 0xF7);
    case m_zero_page: return base ^ 0x08;
    case m_absolute_x: return base ^ 0x10;
    case m_zero_page_x: return base ^ 0x18;
    case m_absolute_y: return base == 0xAE ? (base ^ 0x10) : (base ^ 0x14);  // LDX abs,Y
    case m_zero_page_y: return base ^ 0x18;
    case m_indirect_x: return base ^ 0x0C;
    case m_indirect_y: return base ^ 0x1C;
    case m_accumulator: return base ^ 0x04;
    case m_indirect: return base ^ 0x20;
    default: return base;  // implied, absolute, relative
    }
}

struct cpu_op;

// Assembles one instruction line of mnemonic op: its label, the opcode and
// the operand.
void assemble_op(State& a, const cpu_op& op);

}  // namespace orva
