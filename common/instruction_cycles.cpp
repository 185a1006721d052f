#include "instruction_cycles.h"

#include "disassembler.h"

namespace orv {

Cycles cycles_of(CpuKind cpu, std::uint8_t opcode) {
    const dis::Opcode& o = dis::opcode_table_for(cpu)[opcode];
    Cycles c;
    c.known = o.name != nullptr;
    c.base = o.cycles;
    c.page = o.page_penalty;
    c.branch = o.mode == dis::Mode::rel;
    return c;
}

std::string cycles_text(const Cycles& c) {
    int most = c.base + (c.page ? 1 : 0) + (c.branch ? 2 : 0);
    return most == c.base ? std::to_string(c.base) : std::to_string(c.base) + "-" + std::to_string(most);
}

}  // namespace orv
