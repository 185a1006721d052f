/*
 * Turns machine state into text and gives access to registers and flags by name. Reading goes
 * through const references, and set_register is the one function here that changes the machine.
 * Names are matched without regard to case, by way of upper.
 */
#include "examine.h"

#include <cctype>
#include <cstdio>

#include "disassembler.h"

namespace orvsim::dbg {

namespace {

std::string upper(std::string_view t) {
    std::string u(t);
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char can hold.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The break flag and the unused bit are absent, so they cannot be read or set by name.
constexpr struct {
    char name;
    std::uint8_t bit;
} flag_names[] = {{'N', flag_n}, {'V', flag_v}, {'D', flag_d}, {'I', flag_i}, {'Z', flag_z}, {'C', flag_c}};

}  // namespace

std::string flags_text(std::uint8_t p) {
    const char* names = "nv-bdizc";
    std::string t;
    for (int bit = 7; bit >= 0; --bit) {
        const char c = names[7 - bit];
        t += (c != '-' && (p >> bit) & 1) ? static_cast<char>(std::toupper(c)) : c;
    }
    return t;
}

std::string registers_text(const Machine& m) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X (%s) instructions=%llu cycles=%llu",
                  m.pc, m.a, m.x, m.y, m.s, m.p, flags_text(m.p).c_str(),
                  static_cast<unsigned long long>(m.instructions), static_cast<unsigned long long>(m.cycles));
    return buf;
}

Disassembled disassemble(const Debugger& d, unsigned addr) {
    std::uint8_t bytes[3];
    // Takes three bytes, the longest 6502 instruction, whatever the real length. The mask wraps
    // the address, so at $FFFF the other two come from $0000 and $0001.
    for (unsigned i = 0; i < 3; ++i) bytes[i] = d.m.mem[(addr + i) & 0xFFFF];
    const orv::dis::Insn insn = orv::dis::decode_insn(bytes, static_cast<std::uint16_t>(addr), d.m.cpu);
    Disassembled out;
    out.length = insn.length;
    out.text = orv::dis::format_insn(insn, [&](const orv::dis::Operand& o) -> std::optional<std::string> {
        // An immediate operand is a value and not an address, so a label that happens to equal it
        // would mislead.
        if (o.mode == orv::dis::Mode::imm) return std::nullopt;
        const Label* l = label_at_or_below(d.syms, o.value);
        // The search may return a label further down; only an exact match may replace the operand.
        if (!l || l->addr != o.value) return std::nullopt;
        return l->name;
    });
    for (unsigned i = 0; i < insn.length; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", insn.bytes[i]);
        out.bytes += b;
    }
    return out;
}

std::optional<unsigned> register_value(const Machine& m, std::string_view name) {
    const std::string n = upper(name);
    if (n == "A") return m.a;
    if (n == "X") return m.x;
    if (n == "Y") return m.y;
    if (n == "S" || n == "SP") return m.s;
    if (n == "P") return m.p;
    if (n == "PC") return m.pc;
    // Register and flag letters do not overlap, so the order of these tests does not change the
    // answer.
    for (const auto& f : flag_names)
        if (n.size() == 1 && n[0] == f.name) return (m.p & f.bit) ? 1u : 0u;
    return std::nullopt;
}

std::optional<bool> set_register(Machine& m, std::string_view name, unsigned v) {
    const std::string n = upper(name);
    if (n == "PC") {
        if (v > 0xFFFF) return false;
        m.pc = static_cast<std::uint16_t>(v);
        return true;
    }
    std::uint8_t* reg = n == "A" ? &m.a : n == "X" ? &m.x : n == "Y" ? &m.y : (n == "S" || n == "SP") ? &m.s
                      : n == "P"                                                             ? &m.p
                                                                                              : nullptr;
    if (reg) {
        // A value that does not fit is refused before anything is written, so the register keeps
        // its old content.
        if (v > 0xFF) return false;
        *reg = static_cast<std::uint8_t>(v);
        // P keeps its unused bit set and its break bit clear whatever is asked for: $00 is stored
        // as $20 and $FF as $EF.
        if (reg == &m.p) m.p = static_cast<std::uint8_t>((m.p | flag_u) & ~flag_b);
        return true;
    }
    for (const auto& f : flag_names)
        if (n.size() == 1 && n[0] == f.name) {
            if (v > 1) return false;
            m.p = static_cast<std::uint8_t>(v ? (m.p | f.bit) : (m.p & ~f.bit));
            return true;
        }
    return std::nullopt;
}

}  // namespace orvsim::dbg
