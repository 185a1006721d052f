// orva: the instruction set of each CPU: every mnemonic it knows, with the
// opcode of each addressing mode it has. The 6502's is built from the
// classic table of base opcodes; the 6502x and the 65c02 add their own
// mnemonics and modes to it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cpu_kind.h"

namespace orva {

// Modes beyond the 6502's twelve, one bit each as those.
inline constexpr int m_zp_indirect = 0x1000;     // (zp): the 65c02's zero-page indirect
inline constexpr int m_indirect_abs_x = 0x2000;  // (abs,X): the 65c02's JMP
inline constexpr int m_zp_relative = 0x4000;     // zp,target: BBR and BBS
inline constexpr int mode_bits = 15;

// The classic rule: the opcode of base in mode (form_opcode).
int classic_opcode(int base, int mode);

// One mnemonic of a CPU.
struct cpu_op {
    const char* name = nullptr;  // upper case
    int base = 0;                // the classic base opcode; for other mnemonics, one of theirs
    int modes = 0;               // the modes with an operand; 0: implied only
    int implied = -1;            // the opcode without operand, -1 for none
    std::array<std::int16_t, mode_bits> opcode{};  // by mode bit number, -1 for none

    bool has(int mode) const { return mode == 0 ? implied >= 0 : (modes & mode) != 0; }
    // The opcode of mode; for a mode the mnemonic lacks, the classic rule
    // applied to the base opcode.
    int opcode_of(int mode) const {
        if (mode == 0) return implied >= 0 ? implied : base;
        int k = std::countr_zero(unsigned(mode));
        if (k < mode_bits && opcode[std::size_t(k)] >= 0) return opcode[std::size_t(k)];
        return classic_opcode(base, mode);
    }
};

// The mnemonic name (without regard to case) on cpu; null when cpu has none.
const cpu_op* find_op(orv::CpuKind cpu, std::string_view name);

// The first CPU other than cpu (in the order of orv::all_cpu_kinds) that
// knows name, if any.
std::optional<orv::CpuKind> other_cpu_with(orv::CpuKind cpu, std::string_view name);

// True when some CPU knows name.
bool any_cpu_op(std::string_view name);

}  // namespace orva
