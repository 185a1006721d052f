#include "trace.h"

#include <algorithm>

#include "disassembler.h"

namespace orvsim {

std::string trace_line(const Machine& m, const Trace& t) {
    std::uint8_t bytes[3];
    for (unsigned i = 0; i < 3; ++i) bytes[i] = m.mem[static_cast<std::uint16_t>(m.pc + i)];
    const orv::dis::Insn insn = orv::dis::decode_insn(bytes, m.pc, m.cpu);

    std::string text;
    if (t.names.labels.empty() && t.constants.empty()) {
        text = orv::dis::format_insn(insn);
    } else {
        // Addresses that a label stands at are shown by its name; immediate
        // bytes are numbers whatever they equal.
        text = orv::dis::format_insn(insn, [&](const orv::dis::Operand& o) -> std::optional<std::string> {
            if (o.mode == orv::dis::Mode::imm) return std::nullopt;
            if (const orv::names::Label* l = orv::names::label_exactly_at(t.names, o.value, false)) return l->name;
            const auto it = t.constants.find(o.value);
            if (it == t.constants.end()) return std::nullopt;
            return it->second;
        });
    }

    std::string hex;
    for (unsigned i = 0; i < insn.length; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", insn.bytes[i]);
        hex += b;
    }
    char head[8], regs[64];
    std::snprintf(head, sizeof head, "%04X  ", m.pc);
    std::snprintf(regs, sizeof regs, "  A=%02X X=%02X Y=%02X P=%02X S=%02X  cyc=%llu", m.a, m.x, m.y, m.p, m.s,
                  static_cast<unsigned long long>(m.cycles));
    hex.resize(std::max<std::size_t>(hex.size(), 8), ' ');
    text.resize(std::max<std::size_t>(text.size(), 16), ' ');
    return head + hex + "  " + text + regs + (t.debug ? source_place(*t.debug, t.debug_labels, m.pc) : std::string()) + "\n";
}

std::string source_place(const orv::dbg::DebugInfo& d, const orv::names::Labels& labels, unsigned addr) {
    std::string out;
    if (const orv::dbg::Line* l = orv::dbg::line_at(d, addr))
        if (l->file >= 0 && std::size_t(l->file) < d.files.size())
            out += "  " + d.files[std::size_t(l->file)].name + ":" + std::to_string(l->line);
    if (const std::string name = orv::names::label_text(labels, addr, false); !name.empty()) out += "  " + name;
    return out;
}

bool trace_before(const Machine& m, void* trace) {
    const Trace& t = *static_cast<const Trace*>(trace);
    // Keep the program's output and the trace in order on a terminal.
    std::fflush(stdout);
    const std::string line = trace_line(m, t);
    return std::fwrite(line.data(), 1, line.size(), t.to) == line.size();
}

}  // namespace orvsim
