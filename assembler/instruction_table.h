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
extern const op_row optab[];

// True when name is a mnemonic; gives its base opcode and mode set.
bool opcode_p(std::string_view name, int& opcode, int& modes);

// The addressing mode the operands ask for (0 after an operand error), with
// the evaluated operand in e and, when text is given, the text evaluated.
int decode_operand(State& a, int modes, expr& e, const std::vector<std::string_view>& operand,
                   std::string_view* text = nullptr);

// The name of a mode in messages ("zero page,X", "(absolute) indirect").
const char* mode_name(int mode);

// The opcode of base in mode.
int form_opcode(int base, int mode);

struct cpu_op;

// Assembles one instruction line of mnemonic op: its label, the opcode and
// the operand.
void assemble_op(State& a, const cpu_op& op);

}  // namespace orva
