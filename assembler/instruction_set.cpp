#include "instruction_set.h"

#include <array>
#include <bit>
#include <iterator>
#include <utility>
#include <vector>

#include "instruction_table.h"
#include "line_parser.h"

namespace orva {

using orv::CpuKind;

namespace {

struct mode_opcode {
    int mode;  // 0: implied
    int opcode;
};

// A mnemonic a CPU adds, or modes it adds to a classic one.
struct addition {
    CpuKind cpu;
    const char* name;
    mode_opcode forms[7];  // those with a mnemonic name, then empty ones
};

constexpr CpuKind x = CpuKind::mos6502x;
constexpr CpuKind c02 = CpuKind::wdc65c02;
constexpr int imp = 0;

// The read-modify-write combinations of the NMOS chip share one pattern of
// modes and opcodes; row is the high nibble of its first opcode.
#define NMOS_RMW(name, row)                                                                              \
    {x, name, {{m_zero_page, (row) + 0x07}, {m_zero_page_x, (row) + 0x17}, {m_absolute, (row) + 0x0F},  \
               {m_absolute_x, (row) + 0x1F}, {m_absolute_y, (row) + 0x1B}, {m_indirect_x, (row) + 0x03}, \
               {m_indirect_y, (row) + 0x13}}}

constexpr addition additions[] = {
    // 6502x: the undocumented opcodes, under the names 64tass knows and
    // the common other ones.
    NMOS_RMW("SLO", 0x00), NMOS_RMW("RLA", 0x20), NMOS_RMW("SRE", 0x40), NMOS_RMW("LSE", 0x40),
    NMOS_RMW("RRA", 0x60), NMOS_RMW("DCP", 0xC0), NMOS_RMW("DCM", 0xC0), NMOS_RMW("ISB", 0xE0),
    NMOS_RMW("ISC", 0xE0), NMOS_RMW("INS", 0xE0),
    {x, "SAX", {{m_zero_page, 0x87}, {m_zero_page_y, 0x97}, {m_absolute, 0x8F}, {m_indirect_x, 0x83}}},
    {x, "LAX", {{m_immediate, 0xAB}, {m_zero_page, 0xA7}, {m_zero_page_y, 0xB7}, {m_absolute, 0xAF},
                {m_absolute_y, 0xBF}, {m_indirect_x, 0xA3}, {m_indirect_y, 0xB3}}},
    {x, "ANC", {{m_immediate, 0x0B}}}, {x, "ASR", {{m_immediate, 0x4B}}}, {x, "ALR", {{m_immediate, 0x4B}}},
    {x, "ARR", {{m_immediate, 0x6B}}}, {x, "ANE", {{m_immediate, 0x8B}}}, {x, "XAA", {{m_immediate, 0x8B}}},
    {x, "SBX", {{m_immediate, 0xCB}}}, {x, "AXS", {{m_immediate, 0xCB}}},
    {x, "SHA", {{m_absolute_y, 0x9F}, {m_indirect_y, 0x93}}}, {x, "AHX", {{m_absolute_y, 0x9F}, {m_indirect_y, 0x93}}},
    {x, "SHS", {{m_absolute_y, 0x9B}}}, {x, "TAS", {{m_absolute_y, 0x9B}}},
    {x, "SHX", {{m_absolute_y, 0x9E}}}, {x, "SHY", {{m_absolute_x, 0x9C}}},
    {x, "LDS", {{m_absolute_y, 0xBB}}}, {x, "LAS", {{m_absolute_y, 0xBB}}},
    {x, "JAM", {{imp, 0x02}}}, {x, "KIL", {{imp, 0x02}}},
    // NOP with an operand; SKB and SKW are its two- and three-byte forms.
    {x, "NOP", {{m_immediate, 0x80}, {m_zero_page, 0x04}, {m_zero_page_x, 0x14}, {m_absolute, 0x0C},
                {m_absolute_x, 0x1C}}},
    {x, "SKB", {{m_immediate, 0x80}, {m_zero_page, 0x04}, {m_zero_page_x, 0x14}}},
    {x, "SKW", {{m_absolute, 0x0C}, {m_absolute_x, 0x1C}}},

    // 65c02: the WDC chip's additions, the Rockwell bit instructions below.
    {c02, "BRA", {{m_relative, 0x80}}},
    {c02, "PHX", {{imp, 0xDA}}}, {c02, "PHY", {{imp, 0x5A}}}, {c02, "PLX", {{imp, 0xFA}}},
    {c02, "PLY", {{imp, 0x7A}}}, {c02, "WAI", {{imp, 0xCB}}}, {c02, "STP", {{imp, 0xDB}}},
    {c02, "INA", {{imp, 0x1A}}}, {c02, "DEA", {{imp, 0x3A}}},
    {c02, "INC", {{m_accumulator, 0x1A}}}, {c02, "DEC", {{m_accumulator, 0x3A}}},
    {c02, "STZ", {{m_zero_page, 0x64}, {m_zero_page_x, 0x74}, {m_absolute, 0x9C}, {m_absolute_x, 0x9E}}},
    {c02, "TRB", {{m_zero_page, 0x14}, {m_absolute, 0x1C}}},
    {c02, "TSB", {{m_zero_page, 0x04}, {m_absolute, 0x0C}}},
    {c02, "BIT", {{m_immediate, 0x89}, {m_zero_page_x, 0x34}, {m_absolute_x, 0x3C}}},
    {c02, "ORA", {{m_zp_indirect, 0x12}}}, {c02, "AND", {{m_zp_indirect, 0x32}}},
    {c02, "EOR", {{m_zp_indirect, 0x52}}}, {c02, "ADC", {{m_zp_indirect, 0x72}}},
    {c02, "STA", {{m_zp_indirect, 0x92}}}, {c02, "LDA", {{m_zp_indirect, 0xB2}}},
    {c02, "CMP", {{m_zp_indirect, 0xD2}}}, {c02, "SBC", {{m_zp_indirect, 0xF2}}},
    {c02, "JMP", {{m_indirect_abs_x, 0x7C}}},
};

#undef NMOS_RMW

constexpr const char* bit_names[4][8] = {
    {"RMB0", "RMB1", "RMB2", "RMB3", "RMB4", "RMB5", "RMB6", "RMB7"},
    {"SMB0", "SMB1", "SMB2", "SMB3", "SMB4", "SMB5", "SMB6", "SMB7"},
    {"BBR0", "BBR1", "BBR2", "BBR3", "BBR4", "BBR5", "BBR6", "BBR7"},
    {"BBS0", "BBS1", "BBS2", "BBS3", "BBS4", "BBS5", "BBS6", "BBS7"},
};

constexpr int mode_number(int mode) { return std::countr_zero(unsigned(mode)); }

// A name of three or four characters as one number, upper-cased, with its
// length; 0 for any other name.
constexpr std::uint64_t op_key(std::string_view name) {
    std::size_t n = name.size();
    if (n != 3 && n != 4) return 0;
    std::uint64_t w = std::uint64_t((unsigned char)name[0]) | std::uint64_t((unsigned char)name[1]) << 8 |
                      std::uint64_t((unsigned char)name[2]) << 16;
    if (n == 4) w |= std::uint64_t((unsigned char)name[3]) << 24;
    return upcase_bytes(w) | std::uint64_t(n) << 32;
}

// The mnemonics of one CPU and their index by key, open addressing.
// One CPU's mnemonics, found by name while they are gathered.
struct instruction_set {
    static constexpr std::size_t size = 512;
    static constexpr std::size_t most = 160;
    std::array<cpu_op, most> ops{};
    std::size_t count = 0;
    std::uint64_t keys[size] = {};  // 0 for an empty slot
    int entries[size] = {};

    static constexpr std::size_t slot(std::uint64_t key) {
        return std::size_t((key * 0x9E3779B97F4A7C15u) >> 55) & (size - 1);
    }

    constexpr cpu_op& op_named(const char* name) {
        std::uint64_t key = op_key(name);
        std::size_t i = slot(key);
        for (; keys[i] != 0; i = (i + 1) & (size - 1))
            if (keys[i] == key) return ops[std::size_t(entries[i])];
        if (count == most) throw "more mnemonics than instruction_set::most";
        keys[i] = key;
        entries[i] = int(count);
        cpu_op& op = ops[count++];
        op.name = name;
        op.opcode.fill(-1);
        return op;
    }

    constexpr void add(const char* name, int mode, int opcode) {
        cpu_op& op = op_named(name);
        if (op.modes == 0 && op.implied < 0) op.base = opcode;  // a new mnemonic
        if (mode == imp) {
            op.implied = opcode;
        } else {
            op.modes |= mode;
            op.opcode[std::size_t(mode_number(mode))] = std::int16_t(opcode);
        }
    }

    // The 6502's, from the classic table.
    constexpr instruction_set() {
        for (const op_row* r = optab; r->name; ++r) {
            cpu_op& op = op_named(r->name);
            op.base = r->opcode;
            op.modes = r->modes;
            if (r->modes == 0) op.implied = r->opcode;
            for (int m = 1; m < m_zp_indirect; m <<= 1)
                if (r->modes & m) op.opcode[std::size_t(mode_number(m))] = std::int16_t(form_opcode(r->opcode, m));
        }
    }

    // Another CPU's: the 6502's with its additions.
    constexpr instruction_set(const instruction_set& classic, CpuKind cpu) : instruction_set(classic) {
        for (const addition& add_row : additions)
            if (add_row.cpu == cpu)
                for (const mode_opcode& f : add_row.forms)
                    if (f.mode != 0 || f.opcode != 0) add(add_row.name, f.mode, f.opcode);
        if (cpu == c02) {
            for (int bit = 0; bit < 8; ++bit) {
                add(bit_names[0][bit], m_zero_page, 0x07 + 16 * bit);
                add(bit_names[1][bit], m_zero_page, 0x87 + 16 * bit);
                add(bit_names[2][bit], m_zp_relative, 0x0F + 16 * bit);
                add(bit_names[3][bit], m_zp_relative, 0x8F + 16 * bit);
            }
        }
    }
};

constexpr std::size_t n_cpus = std::size(orv::all_cpu_kinds);

// Every CPU's mnemonics in one index, so that one lookup finds a name on
// all of them at once. The compiler builds it: a run starts with it made,
// in read-only memory, and touches only the parts it looks at.
struct mnemonic_index {
    static constexpr std::size_t size = 512;
    std::array<cpu_op, instruction_set::most> ops[n_cpus]{};  // by CpuKind
    // 0 for an empty slot; for each CPU (by CpuKind) the entry in its ops,
    // -1 where it lacks the name.
    std::uint64_t keys[size] = {};
    std::int16_t on[size][n_cpus] = {};

    static constexpr std::size_t slot(std::uint64_t key) {
        return std::size_t((key * 0x9E3779B97F4A7C15u) >> 55) & (size - 1);
    }

    constexpr mnemonic_index() {
        // By CpuKind, the 6502's first; the others start from a copy of it.
        static_assert(CpuKind::mos6502 == CpuKind{});
        const instruction_set classic;
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t c = 0; c < n_cpus; ++c) on[i][c] = -1;
        for (std::size_t c = 0; c < n_cpus; ++c) {
            const instruction_set set = c == 0 ? classic : instruction_set(classic, CpuKind(c));
            for (std::size_t k = 0; k < set.count; ++k) {
                ops[c][k] = set.ops[k];
                std::uint64_t key = op_key(set.ops[k].name);
                std::size_t i = slot(key);
                while (keys[i] != 0 && keys[i] != key) i = (i + 1) & (size - 1);
                keys[i] = key;
                on[i][c] = std::int16_t(k);
            }
        }
    }

    // The entries of name by CPU; null when no CPU knows it.
    constexpr const std::int16_t* find(std::string_view name) const {
        std::uint64_t key = op_key(name);
        if (key == 0) return nullptr;
        for (std::size_t i = slot(key); keys[i] != 0; i = (i + 1) & (size - 1))
            if (keys[i] == key) return on[i];
        return nullptr;
    }
    const cpu_op* op(const std::int16_t* on_row, std::size_t cpu) const {
        return on_row[cpu] < 0 ? nullptr : &ops[cpu][std::size_t(on_row[cpu])];
    }
};

constexpr mnemonic_index mnemonics;

}  // namespace

int classic_opcode(int base, int mode) { return form_opcode(base, mode); }

const cpu_op* find_op(CpuKind cpu, std::string_view name) {
    const std::int16_t* on = mnemonics.find(name);
    return on ? mnemonics.op(on, std::size_t(cpu)) : nullptr;
}

std::optional<CpuKind> other_cpu_with(CpuKind cpu, std::string_view name) {
    if (const std::int16_t* on = mnemonics.find(name))
        for (CpuKind k : orv::all_cpu_kinds)
            if (k != cpu && on[std::size_t(k)] >= 0) return k;
    return std::nullopt;
}

bool any_cpu_op(std::string_view name) { return mnemonics.find(name) != nullptr; }

}  // namespace orva
