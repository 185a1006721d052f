#include "instruction_cycles.h"

#include <string_view>

#include "disassembler.h"

namespace orv {

Cycles cycles_of(CpuKind cpu, std::uint8_t opcode) {
    const dis::Opcode& o = dis::opcode_table_for(cpu)[opcode];
    Cycles c;
    c.known = o.name != nullptr;
    c.base = o.cycles;
    c.page = o.page_penalty;
    c.branch = o.mode == dis::Mode::rel;
    if (c.known && std::string_view(o.name) == "BRA") {
        // Always taken: the cycle of a taken branch is in every run.
        c.base += 1;
        c.branch = false;
        c.far = true;
    }
    return c;
}

std::string cycles_text(const Cycles& c) {
    int most = c.base + (c.page ? 1 : 0) + (c.branch ? 2 : 0) + (c.far ? 1 : 0);
    return most == c.base ? std::to_string(c.base) : std::to_string(c.base) + "-" + std::to_string(most);
}

}  // namespace orv
