#include "disassembler.h"

#include <cstdio>

namespace orv::dis {

Insn decode_insn(std::span<const std::uint8_t> bytes, std::uint16_t address, CpuKind cpu) {
    Insn insn;
    insn.address = address;
    insn.opcode = bytes[0];
    insn.cpu = cpu;
    insn.op = &opcode_table_for(cpu)[insn.opcode];
    const std::size_t want = insn.op->name ? insn.op->length : 1;
    insn.complete = bytes.size() >= want;
    insn.length = static_cast<std::uint8_t>(insn.complete ? want : bytes.size());
    for (unsigned i = 0; i < insn.length; ++i) insn.bytes[i] = bytes[i];
    if (!insn.complete || !insn.op->name) return insn;

    const std::uint16_t word = static_cast<std::uint16_t>(insn.bytes[1] | insn.bytes[2] << 8);
    switch (insn.op->mode) {
    case Mode::imp:
    case Mode::acc: break;
    case Mode::rel: {
        const auto next = static_cast<std::uint16_t>(address + 2);
        insn.value = static_cast<std::uint16_t>(next + static_cast<std::int8_t>(insn.bytes[1]));
        break;
    }
    case Mode::zprel: {
        const auto next = static_cast<std::uint16_t>(address + 3);
        insn.value = static_cast<std::uint16_t>(next + static_cast<std::int8_t>(insn.bytes[2]));
        break;
    }
    default: insn.value = insn.op->length == 3 ? word : insn.bytes[1]; break;
    }
    return insn;
}

bool zero_page_twin_p(const Insn& insn) {
    if (!insn.complete || !insn.op->name || insn.value > 0xFF) return false;
    Mode short_mode;
    switch (insn.op->mode) {
    case Mode::abs: short_mode = Mode::zp; break;
    case Mode::absx: short_mode = Mode::zpx; break;
    case Mode::absy: short_mode = Mode::zpy; break;
    default: return false;
    }
    const std::string_view name = insn.op->name;
    for (const Opcode& twin : opcode_table_for(insn.cpu))
        if (twin.name && twin.mode == short_mode && name == twin.name) return true;
    return false;
}

bool canonical_p(CpuKind cpu, std::uint8_t opcode) {
    const std::array<Opcode, 256>& table = opcode_table_for(cpu);
    const Opcode& op = table[opcode];
    if (!op.name) return false;
    if (documented_p(opcode)) return true;
    const std::string_view name = op.name;
    for (unsigned other = 0; other < 256; ++other) {
        const Opcode& o = table[other];
        if (!o.name || o.mode != op.mode || name != o.name) continue;
        if (documented_p(static_cast<std::uint8_t>(other)) || other < opcode) return false;
    }
    return true;
}

std::string hex_operand(std::uint16_t value, unsigned digits) {
    char buf[8];
    std::snprintf(buf, sizeof buf, digits <= 2 ? "$%02X" : "$%04X", value);
    return buf;
}

std::string format_insn(const Insn& insn, const OperandNamer& namer) {
    if (!insn.complete || !insn.op->name) {
        std::string text = ".byte ";
        for (unsigned i = 0; i < insn.length; ++i) {
            if (i) text += ",";
            text += hex_operand(insn.bytes[i], 2);
        }
        return text;
    }
    const Mode mode = insn.op->mode;
    std::string text = insn.op->name;
    if (mode == Mode::imp) return text;
    if (mode == Mode::acc) return text + " A";

    if (mode == Mode::zprel) {
        // BBR0 $12,$0412: the zero-page byte, then the branch's target.
        std::string zp = hex_operand(insn.bytes[1], 2);
        if (namer) {
            const Operand operand{insn, Mode::zp, insn.bytes[1], static_cast<std::uint16_t>(insn.address + 1), 1};
            if (std::optional<std::string> name = namer(operand)) zp = std::move(*name);
            const Operand target{insn, Mode::rel, insn.value, static_cast<std::uint16_t>(insn.address + 2), 1};
            std::optional<std::string> name = namer(target);
            return text + " " + zp + "," + (name ? std::move(*name) : hex_operand(insn.value, 4));
        }
        return text + " " + zp + "," + hex_operand(insn.value, 4);
    }
    // A branch shows its target, a full address; other operands as many
    // digits as they have bytes.
    const unsigned size = insn.op->length - 1u;
    std::string expr = hex_operand(insn.value, mode == Mode::rel ? 4 : size * 2);
    if (namer) {
        const Operand operand{insn, mode, insn.value, static_cast<std::uint16_t>(insn.address + 1), size};
        if (std::optional<std::string> name = namer(operand)) expr = std::move(*name);
    }
    text += ' ';
    switch (mode) {
    case Mode::imm: return text + "#" + expr;
    case Mode::zpx:
    case Mode::absx: return text + expr + ",X";
    case Mode::zpy:
    case Mode::absy: return text + expr + ",Y";
    case Mode::ind:
    case Mode::zpind: return text + "(" + expr + ")";
    case Mode::absxind: return text + "(" + expr + ",X)";
    case Mode::indx: return text + "(" + expr + ",X)";
    case Mode::indy: return text + "(" + expr + "),Y";
    default: return text + expr;
    }
}

}  // namespace orv::dis
