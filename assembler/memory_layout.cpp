#include "memory_layout.h"

#include <algorithm>

#include "diagnostics.h"
#include "local_labels.h"
#include "symbol_table.h"
#include "expression.h"
#include "fragment_list.h"
#include "late_operands.h"
#include "line_parser.h"
#include "pseudo_ops.h"

namespace orva {

namespace {

// "FILE:LINE" of a kept line.
std::string origin_place(const State& a, int origin) {
    const line_origin& o = a.origins[std::size_t(origin)];
    return a.diag.place_texts[o.place.file] + ":" + std::to_string(o.line_nbr);
}

// A name as .globl takes it; false after a report.
bool plain_name(State& a, std::string_view op, int col) {
    if (op.empty()) {
        barf_col(a, col, "name required");
        return false;
    }
    if (is_local_name(op)) {
        barf_col(a, col, "local label '%s' cannot be reserved or imported", std::string(op).c_str());
        return false;
    }
    bool name = id_start_p((unsigned char)op[0]);
    for (char c : op) name = name && id_char_p((unsigned char)c);
    if (!name) barf_col(a, col, "'%s' is not a name", std::string(op).c_str());
    return name;
}

void reserve(State& a, bool zp) {
    const char* what = zp ? ".zp" : ".bss";
    if (a.disabled || !has_operand(a)) return;
    if (a.p.operand.size() < 2) {
        barf(a, "%s takes a name and a size: %s NAME,N", what, what);
        return;
    }
    extra_operands(a, 2);
    std::string_view name = a.p.operand[0];
    if (!plain_name(a, name, operand_column(a, 0))) return;
    expr e = eval(a, a.p.operand[1], operand_column(a, 1));
    if (e.flags & expr_relocatable) {
        report_relocatable(a, e);
        return;
    }
    const std::int32_t most = zp ? 256 : 0xFFFF;
    if (e.value < 1 || e.value > most) {
        barf_col(a, operand_column(a, 1), "%s size %d is not 1 to %d", what, int(e.value), int(most));
        return;
    }
    a.list_v = e.value;
    a.list_v_p = true;
    sym* s = find_sym(a, name, true);
    std::string shown(display_name(s->name));
    if (s->flags & sym_defined) {
        barf_col(a, operand_column(a, 0), "'%s' is already defined at %s; it cannot be reserved", shown.c_str(),
                 (a.diag.place_texts[s->defined_file] + ":" + std::to_string(s->defined_line)).c_str());
        return;
    }
    bool was_zp = s->flags & sym_zeropage;
    if ((s->flags & sym_reserve) && was_zp != zp) {
        barf_col(a, operand_column(a, 0), "'%s' is reserved with %s at %s", shown.c_str(), zp ? ".bss" : ".zp",
                 origin_place(a, s->reserved_origin).c_str());
        return;
    }
    if (!zp && was_zp) {
        barf_col(a, operand_column(a, 0), "'%s' is declared with .globlzp; .bss cannot reserve it", shown.c_str());
        return;
    }
    // Reserved again (an include file read twice): the largest size.
    if (!(s->flags & sym_reserve)) s->reserved_origin = keep_origin(a);
    s->flags |= sym_reserve | (zp ? sym_zeropage : 0);
    s->reserve_size = std::uint16_t(std::max<std::int32_t>(s->reserve_size, e.value));
}

}  // namespace

bool zero_page_name(const expr& e) {
    return (e.flags & expr_relocatable) && !(e.flags & (expr_high | expr_low)) && !e.uncarriable &&
           !e.selected_reloc && e.terms.size() == 1 && e.terms[0].sign == 1 && !e.terms[0].pending &&
           (e.terms[0].sym->flags & sym_zeropage);
}

void byte_operand(State& a, std::string_view text, const expr& e) {
    if (zero_page_name(e)) {
        add_frag(a, frag_zp, e.value, e.terms[0].sym);
        return;
    }
    gen_operand(a, late_use::byte, text, e);
}

void dirzp(State& a) { reserve(a, true); }
void dirbss(State& a) { reserve(a, false); }

void dirglobzp(State& a) {
    for (std::size_t k = 0; k < a.p.operand.size(); ++k) {
        std::string_view op = a.p.operand[k];
        if (!plain_name(a, op, operand_column(a, k))) continue;
        sym* s = find_sym(a, op, true);
        if (s->flags & sym_defined) {
            barf_col(a, operand_column(a, k), "'%s' is defined in this module; .globlzp declares an import",
                     std::string(display_name(s->name)).c_str());
            continue;
        }
        if ((s->flags & sym_reserve) && !(s->flags & sym_zeropage)) {
            barf_col(a, operand_column(a, k), "'%s' is reserved with .bss, not in zero page",
                     std::string(display_name(s->name)).c_str());
            continue;
        }
        s->flags |= sym_global | sym_zeropage;
    }
}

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
