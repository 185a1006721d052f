#include "pseudo_ops.h"

#include <string>
#include <string_view>

#include "conditionals.h"
#include "diagnostics.h"
#include "includes.h"
#include "macros.h"
#include "expression.h"
#include "fragment_list.h"
#include "instruction_table.h"
#include "line_parser.h"
#include "listing_file.h"
#include "local_labels.h"
#include "symbol_table.h"

namespace orva {

namespace {

// The largest block a segment can hold.
inline constexpr std::int32_t max_block = 0xFFFF;

// An operand whose value must be known now: a value that depends on a label
// or on a name not yet defined is reported, once.
void report_relocatable(State& a, const expr& e) {
    if (e.flags & expr_relocatable) barf_operand(a, "relocatable value where a constant is required");
}

// False, after "operand required", when the line has no operand.
bool has_operand(State& a) {
    if (!a.p.operand.empty()) return true;
    barf(a, "operand required");
    return false;
}

void dirbyte(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (a.p.operand.empty()) {
        genlit(a, 0);
        return;
    }
    for (std::size_t k = 0; k < a.p.operand.size(); ++k) {
        const std::string& op = a.p.operand[k];
        int col = operand_column(a, k);
        if (!op.empty() && op[0] == '"') {
            std::size_t close = op.find('"', 1);
            std::size_t end = close == std::string::npos ? op.size() : close;
            for (std::size_t k = 1; k < end; ++k) genlit(a, (unsigned char)op[k]);
            if (close == std::string::npos) barf_col(a, col, "unterminated string");
            continue;
        }
        expr e = eval(a, op, col);
        int pending = check_relocation(a, e, true);
        genbyte(a, e.value, e.flags, e.target());
        tie_pending(a, pending);
    }
}

void dirword(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (a.p.operand.empty()) {
        genlit(a, 0);
        genlit(a, 0);
        return;
    }
    for (std::size_t k = 0; k < a.p.operand.size(); ++k) {
        expr e = eval(a, a.p.operand[k], operand_column(a, k));
        int pending = check_relocation(a, e, false);
        genword(a, e.value, e.flags, e.target());
        tie_pending(a, pending);
    }
}

void dirdbyte(State& a) {
    if (a.disabled) return;
    gen_label(a);
    for (std::size_t k = 0; k < a.p.operand.size(); ++k) {
        expr e = eval(a, a.p.operand[k], operand_column(a, k));
        report_relocatable(a, e);
        genlit(a, e.value >> 8);
        genlit(a, e.value);
    }
}

void dirsetpc(State& a) { barf_col(a, a.p.opcode_col, "not in relocatable mode you don't!"); }

void equate(State& a) {
    if (a.disabled) return;
    if (!a.p.label) {
        barf(a, "label required");
        return;
    }
    if (!has_operand(a)) return;
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    sym* s = find_sym(a, scoped_name(a, *a.p.label), true);
    s->value = std::uint16_t(e.value);
    s->flags |= sym_defined | sym_absolute;
    a.list_v = e.value & 0xFFFF;
    a.list_v_p = true;
    list_value(a, a.list_v);
    report_relocatable(a, e);
}

void blkb(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    a.list_v = e.value;
    a.list_v_p = true;
    report_relocatable(a, e);
    // A block that cannot fit beside what the segment already holds is not
    // appended: it would only cost memory for a module that cannot be written.
    if (e.value > 0 && e.value > max_block - a.min_seg_bytes) {
        barf(a, "block of %d bytes does not fit a segment", int(e.value));
        a.segment_overflow = true;
        return;
    }
    for (std::int32_t k = 0; k < e.value; ++k) genlit(a, 0);
}

// The conditional directives: lines up to the matching .else or .endc are
// skipped unless the operand's value satisfies want_nonzero. Inside
// skipped lines the operand is not evaluated.
void conditional(State& a, bool want_nonzero) {
    if (a.disabled || !has_operand(a)) {
        open_conditional(a, true);
        return;
    }
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    a.list_v = e.value;
    a.list_v_p = true;
    report_relocatable(a, e);
    open_conditional(a, (e.value != 0) == want_nonzero);
}

void ifnonzero(State& a) { conditional(a, true); }
void ifzero(State& a) { conditional(a, false); }
void dirend(State& a) { a.end_file = true; }

void globalsym(State& a) {
    for (std::size_t k = 0; k < a.p.operand.size(); ++k) {
        const std::string& op = a.p.operand[k];
        if (op.empty()) {
            barf_col(a, operand_column(a, k), "name required");
            continue;
        }
        if (is_local_name(op)) {
            barf(a, "local label '%s' cannot be global", op.c_str());
            continue;
        }
        find_sym(a, op, true)->flags |= sym_global;
    }
}

void ldax(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    const std::string& op = a.p.operand[0];
    int col = operand_column(a, 0);
    if (op.empty() || op[0] != '#') barf_col(a, col, "operand must be immediate");
    expr e = eval(a, std::string_view(op).substr(op.empty() ? 0 : 1), op.empty() ? col : col + 1);
    int pending = check_relocation(a, e, false);
    bool rel = e.flags & expr_relocatable;
    genlit(a, 0xA9);
    if (rel) {
        genbyte(a, e.value, e.flags | expr_low, e.target());
        tie_pending(a, pending);
    } else {
        genlit(a, e.value);
    }
    genlit(a, 0xA2);
    if (rel) {
        genbyte(a, e.value, e.flags | expr_high, e.target());
        tie_pending(a, pending);
    } else {
        genlit(a, e.value >> 8);
    }
}

void long_branch(State& a, int opcode) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    int pending = check_relocation(a, e, false);
    gen_lbr(a, opcode, e.target(), e.value);
    tie_pending(a, pending);
}

void lbeq(State& a) { long_branch(a, 0xF0); }
void lbne(State& a) { long_branch(a, 0xD0); }
void lbcs(State& a) { long_branch(a, 0xB0); }
void lbcc(State& a) { long_branch(a, 0x90); }
void lbpl(State& a) { long_branch(a, 0x10); }
void lbmi(State& a) { long_branch(a, 0x30); }

}  // namespace

const ps_entry ps[] = {
    {".byte", dirbyte},   {".word", dirword},   {"*=", dirsetpc},   {"org", dirsetpc},
    {"=", equate},        {".blkb", blkb},      {".dbyt", dirdbyte}, {".if", ifnonzero},
    {".ifnz", ifnonzero}, {".ifne", ifnonzero}, {".ifeq", ifzero},  {".ifz", ifzero},
    {".endc", endcond},   {".end", dirend},     {".globl", globalsym}, {"ldax", ldax},
    {"lbeq", lbeq},       {"lbne", lbne},       {"lbcs", lbcs},     {"lbcc", lbcc},
    {"lbpl", lbpl},       {"lbmi", lbmi},       {".else", direlse}, {".include", dirinclude},
    {".macro", dirmacro}, {".endm", direndm},   {nullptr, nullptr},
};

int do_pseudo(State& a) {
    if (!a.p.opcode) return 0;
    static const name_index index([](std::size_t k) { return ps[k].name; });
    int k = index.find(*a.p.opcode);
    if (k < 0) return 0;
    ps[k].handler(a);
    return 1;
}

}  // namespace orva
