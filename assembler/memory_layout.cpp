#include "memory_layout.h"

#include "diagnostics.h"
#include "expression.h"
#include "fragment_list.h"
#include "line_parser.h"
#include "pseudo_ops.h"

namespace orva {

namespace {

// "FILE:LINE" of a kept line.
std::string origin_place(const State& a, int origin) {
    const line_origin& o = a.origins[std::size_t(origin)];
    return a.diag.place_texts[o.place.file] + ":" + std::to_string(o.line_nbr);
}

}  // namespace

void dirat(State& a) {
    if (a.disabled || !has_operand(a)) return;
    if (a.open_block >= 0) {
        barf(a, ".at inside the fixed block of the .at at %s",
             origin_place(a, a.blocks[std::size_t(a.open_block)].origin).c_str());
        return;
    }
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    extra_operands(a, 1);
    if (e.flags & expr_relocatable) {
        report_relocatable(a, e);
        return;
    }
    if (e.value < 0 || e.value > 0xFFFF) {
        barf_operand(a, "address %d is not in $0000-$FFFF", int(e.value));
        return;
    }
    a.list_v = e.value;
    a.list_v_p = true;
    a.open_block = int(a.blocks.size());
    a.blocks.push_back({std::uint16_t(e.value), keep_origin(a), 0});
    add_frag(a, frag_block, a.open_block, nullptr);
    gen_label(a);
}

void direndat(State& a) {
    if (a.disabled) return;
    extra_operands(a, 0);
    if (a.open_block < 0) {
        barf(a, ".endat without .at");
        return;
    }
    gen_label(a);
    add_frag(a, frag_block_end, a.open_block, nullptr);
    a.open_block = -1;
}

void check_blocks(State& a) {
    if (a.open_block >= 0) {
        barf_at(a, a.blocks[std::size_t(a.open_block)].origin, ".at without .endat");
        add_frag(a, frag_block_end, a.open_block, nullptr);
        a.open_block = -1;
    }
}

void check_block_sizes(State& a) {
    for (const fixed_block& b : a.blocks)
        if (long(b.address) + b.size > 0x10000)
            barf_at(a, b.origin, "the fixed block at $%04X runs past $FFFF: %ld bytes", unsigned(b.address), b.size);
}

}  // namespace orva
