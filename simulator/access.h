// The memory an instruction is about to read and write, worked out from the
// registers and its operand before it runs, so that a debugger's
// watchpoints need no hook in the instructions' own memory accesses. Data
// accesses count: operands, the pointers of indirect modes, the stack and
// the BRK vector; opcode and operand fetches do not.
#pragma once

#include <array>
#include <cstdint>

#include "disassembler.h"
#include "machine.h"

namespace orvsim {

struct Access {
    std::uint16_t addr;
    bool write;
};

namespace access_detail {

// How an opcode finds its data: the low bits of an entry; the high bits say
// whether it reads and writes there.
enum Where : std::uint8_t {
    nowhere, zp, zpx, zpy, abs, absx, absy, indx, indy, zpind, push, pull, jsr, rts, rti, brk, jmpind, jmpabsxind
};
constexpr std::uint8_t reads = 0x40, writes = 0x80;

constexpr bool named(const char* n, const char* t) { return n[0] == t[0] && n[1] == t[1] && n[2] == t[2]; }

constexpr std::array<std::uint8_t, 256> make_table(orv::CpuKind cpu) {
    std::array<std::uint8_t, 256> t{};
    const std::array<orv::dis::Opcode, 256>& table = orv::dis::opcode_table_for(cpu);
    for (unsigned op = 0; op < 256; ++op) {
        const orv::dis::Opcode& o = table[op];
        if (!o.name) continue;
        const char* n = o.name;
        using orv::dis::Mode;
        if (named(n, "PHA") || named(n, "PHP") || named(n, "PHX") || named(n, "PHY")) {
            t[op] = push | writes;
            continue;
        }
        if (named(n, "PLA") || named(n, "PLP") || named(n, "PLX") || named(n, "PLY")) {
            t[op] = pull | reads;
            continue;
        }
        if (named(n, "JSR")) t[op] = jsr | writes;
        if (named(n, "RTS")) t[op] = rts | reads;
        if (named(n, "RTI")) t[op] = rti | reads;
        if (named(n, "BRK")) t[op] = brk | writes | reads;
        if (named(n, "JMP")) t[op] = o.mode == Mode::ind ? jmpind | reads : o.mode == Mode::absxind ? jmpabsxind | reads : 0;
        if (t[op] || named(n, "JMP") || named(n, "NOP")) continue;
        std::uint8_t where = 0;
        switch (o.mode) {
        case Mode::zp:
        case Mode::zprel: where = zp; break;  // BBRn, BBSn test a zero-page byte
        case Mode::zpx: where = zpx; break;
        case Mode::zpy: where = zpy; break;
        case Mode::abs: where = abs; break;
        case Mode::absx: where = absx; break;
        case Mode::absy: where = absy; break;
        case Mode::indx: where = indx; break;
        case Mode::indy: where = indy; break;
        case Mode::zpind: where = zpind; break;
        default: break;
        }
        if (!where) continue;
        std::uint8_t how = reads;
        for (const char* s : {"STA", "STX", "STY", "STZ", "SAX", "SHA", "SHX", "SHY", "SHS"})
            if (named(n, s)) how = writes;
        for (const char* s : {"ASL", "LSR", "ROL", "ROR", "INC", "DEC", "TRB", "TSB", "RMB", "SMB", "SLO", "RLA",
                              "SRE", "RRA", "DCP", "ISB"})
            if (named(n, s)) how = reads | writes;
        t[op] = where | how;
    }
    return t;
}

template <orv::CpuKind C>
inline constexpr std::array<std::uint8_t, 256> table = make_table(C);

}  // namespace access_detail

// Calls at(addr, kinds) for each data access the instruction at m.pc will
// make, in order (kinds: access_detail::reads and/or writes), until it
// returns true; returns whether one did.
template <orv::CpuKind C, typename At>
[[gnu::always_inline]] inline bool each_access(const Machine& m, At&& at) {
    using namespace access_detail;
    const std::uint8_t entry = table<C>[m.mem[m.pc]];
    if (!entry) return false;
    const std::uint8_t lo = m.mem[static_cast<std::uint16_t>(m.pc + 1)];
    const unsigned word = lo | m.mem[static_cast<std::uint16_t>(m.pc + 2)] << 8;
    const std::uint8_t how = entry & (reads | writes);
    auto pointer = [&](std::uint8_t p) { return m.mem[p] | m.mem[static_cast<std::uint8_t>(p + 1)] << 8; };
    auto one = [&](unsigned addr, std::uint8_t kinds) { return at(static_cast<std::uint16_t>(addr), kinds); };
    const unsigned stack = 0x100;
    switch (entry & 0x3F) {
    case zp: return one(lo, how);
    case zpx: return one(static_cast<std::uint8_t>(lo + m.x), how);
    case zpy: return one(static_cast<std::uint8_t>(lo + m.y), how);
    case abs: return one(word, how);
    case absx: return one(word + m.x, how);
    case absy: return one(word + m.y, how);
    case indx: {
        const auto p = static_cast<std::uint8_t>(lo + m.x);
        return one(p, reads) || one(static_cast<std::uint8_t>(p + 1), reads) || one(pointer(p), how);
    }
    case indy: return one(lo, reads) || one(static_cast<std::uint8_t>(lo + 1), reads) || one(pointer(lo) + m.y, how);
    case zpind: return one(lo, reads) || one(static_cast<std::uint8_t>(lo + 1), reads) || one(pointer(lo), how);
    case push: return one(stack | m.s, writes);
    case pull: return one(stack | static_cast<std::uint8_t>(m.s + 1), reads);
    case jsr: return one(stack | m.s, writes) || one(stack | static_cast<std::uint8_t>(m.s - 1), writes);
    case rts:
        return one(stack | static_cast<std::uint8_t>(m.s + 1), reads) ||
               one(stack | static_cast<std::uint8_t>(m.s + 2), reads);
    case rti:
        return one(stack | static_cast<std::uint8_t>(m.s + 1), reads) ||
               one(stack | static_cast<std::uint8_t>(m.s + 2), reads) ||
               one(stack | static_cast<std::uint8_t>(m.s + 3), reads);
    case brk:
        return one(stack | m.s, writes) || one(stack | static_cast<std::uint8_t>(m.s - 1), writes) ||
               one(stack | static_cast<std::uint8_t>(m.s - 2), writes) || one(irq_vector, reads) ||
               one(irq_vector + 1, reads);
    case jmpind:
        // The NMOS chip takes the pointer's high byte from the same page.
        return one(word, reads) ||
               one(C == orv::CpuKind::wdc65c02 ? word + 1 : (word & 0xFF00) | ((word + 1) & 0xFF), reads);
    case jmpabsxind: return one(word + m.x, reads) || one(word + m.x + 1, reads);
    default: return false;
    }
}

// Whether the instruction at m.pc will touch a byte that watches marks (bit
// 0: watched for writes, bit 1 for reads; 64 KiB); hit is the first such
// access.
template <orv::CpuKind C>
inline bool touches_watched(const Machine& m, const std::uint8_t* watches, Access& hit) {
    using namespace access_detail;
    return each_access<C>(m, [&](std::uint16_t addr, std::uint8_t kinds) {
        const std::uint8_t w = watches[addr];
        if ((kinds & reads) && (w & 2)) {
            hit = {addr, false};
            return true;
        }
        if ((kinds & writes) && (w & 1)) {
            hit = {addr, true};
            return true;
        }
        return false;
    });
}

inline bool touches_watched(const Machine& m, const std::uint8_t* watches, Access& hit) {
    switch (m.cpu) {
    case orv::CpuKind::mos6502x: return touches_watched<orv::CpuKind::mos6502x>(m, watches, hit);
    case orv::CpuKind::wdc65c02: return touches_watched<orv::CpuKind::wdc65c02>(m, watches, hit);
    case orv::CpuKind::mos6502: break;
    }
    return touches_watched<orv::CpuKind::mos6502>(m, watches, hit);
}

}  // namespace orvsim
