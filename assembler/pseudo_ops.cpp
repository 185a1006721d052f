#include "pseudo_ops.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "conditionals.h"
#include "data_blocks.h"
#include "diagnostics.h"
#include "habits.h"
#include "includes.h"
#include "macros.h"
#include "memory_layout.h"
#include "repetition.h"
#include "source_checks.h"
#include "expression.h"
#include "fragment_list.h"
#include "instruction_table.h"
#include "late_operands.h"
#include "line_parser.h"
#include "listing_file.h"
#include "local_labels.h"
#include "symbol_table.h"

namespace orva {

namespace {

// The largest block a segment can hold.
inline constexpr std::int32_t max_block = 0xFFFF;

}  // namespace

void report_relocatable(State& a, const expr& e) {
    if (!(e.flags & expr_relocatable)) return;
    for (const term& t : e.terms) {
        if (t.pending) {
            barf_explained(a, a.operand_col, "relocatable value where a constant is required",
                           "the value of '" + t.sym->name +
                               "' is known only at the end of the pass; it is needed on this line");
            return;
        }
    }
    barf_operand(a, "relocatable value where a constant is required");
}

bool has_operand(State& a) {
    if (!a.p.operand.empty()) return true;
    barf(a, "operand required");
    return false;
}

bool block_fits(State& a, std::int32_t count) {
    // A block that cannot fit beside what the segment already holds is not
    // appended: it would only cost memory for a module that cannot be written.
    if (count <= 0 || count <= max_block - a.min_seg_bytes) return true;
    barf(a, "block of %d bytes does not fit a segment", int(count));
    a.segment_overflow = true;
    return false;
}

void byte_operands(State& a) {
    for (std::size_t k = 0; k < a.p.operand.size(); ++k) {
        std::string_view op = a.p.operand[k];
        int col = operand_column(a, k);
        if (!op.empty() && op[0] == '"') {
            std::size_t close = op.find('"', 1);
            std::size_t end = close == std::string::npos ? op.size() : close;
            for (std::size_t k = 1; k < end; ++k) genlit(a, (unsigned char)op[k]);
            if (close == std::string::npos)
                barf_col(a, col, "unterminated string");
            else if (close + 1 < op.size())
                barf_col(a, col + int(close) + 1, "unexpected character '%c' in the operand", op[close + 1]);
            continue;
        }
        if (!op.empty() && op[0] == '>') {
            barf_col(a, col, "%s", other_byte_operator(op).c_str());  // another assembler's high byte
            genlit(a, 0);
            continue;
        }
        expr e = eval(a, op, col);
        byte_operand(a, op, e);
    }
}

namespace {

// The operand '*' or '.' alone.
bool is_location(std::string_view op) { return op == "*" || op == "."; }

void dirbyte(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (a.p.operand.empty()) {
        genlit(a, 0);
        return;
    }
    byte_operands(a);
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
        gen_operand(a, late_use::word, a.p.operand[k], e);
    }
}

void dirdbyte(State& a) {
    if (a.disabled) return;
    gen_label(a);
    for (std::size_t k = 0; k < a.p.operand.size(); ++k) {
        expr e = eval(a, a.p.operand[k], operand_column(a, k));
        gen_operand(a, late_use::dbyt, a.p.operand[k], e);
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
    if (is_location(a.p.operand[0])) {
        // here = * names the line's location, as a label there would.
        extra_operands(a, 1);
        gen_label(a);
        return;
    }
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    extra_operands(a, 1);
    sym* s = defined_name(a, *a.p.label);
    if (!note_definition(a, s, *a.p.label, false)) return;
    set_equate(a, s, a.p.operand[0], e);
    a.list_v = e.value & 0xFFFF;
    a.list_v_p = true;
    list_value(a, a.list_v);
}

void blkb(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    extra_operands(a, 1);
    a.list_v = e.value;
    a.list_v_p = true;
    report_relocatable(a, e);
    if (!block_fits(a, e.value)) return;
    for (std::int32_t k = 0; k < e.value; ++k) genlit(a, 0);
}

// The conditional directives: lines up to the matching .else or .endc are
// skipped unless the operand's value satisfies want_nonzero. Inside
// skipped lines the operand is not evaluated.
// Whether the condition of the line holds: its operand's value is non-zero
// (want_nonzero) or zero. A line without operand is reported and holds.
bool condition_holds(State& a, bool want_nonzero) {
    if (!has_operand(a)) return true;
    a.in_condition = true;
    expr e = eval_condition(a, a.p.operand[0], operand_column(a, 0));
    a.in_condition = false;
    extra_operands(a, 1);
    a.list_v = e.value;
    a.list_v_p = true;
    // A name not defined counts as 0, so that ".if DEBUG" switches off what
    // DEBUG is not given for; a label has no value yet and is refused.
    bool label = false;
    for (const term& t : e.terms) label = label || !t.undefined;
    if (label) {
        report_relocatable(a, e);
    } else {
        for (std::size_t k = 0; k < e.terms.size(); ++k) {
            const sym* y = e.terms[k].sym;
            bool named_before = false;
            for (std::size_t j = 0; j < k; ++j) named_before = named_before || e.terms[j].sym == y;
            if (named_before) continue;
            warn_here(a, operand_column(a, 0), "'%s' is not defined here; the condition takes it as 0",
                      std::string(display_name(y->name)).c_str());
            a.cond_names.emplace_back(e.terms[k].sym, keep_origin(a));
            e.terms[k].sym->tested = true;
        }
    }
    return (e.value != 0) == want_nonzero;
}

void conditional(State& a, bool want_nonzero) {
    open_conditional(a, a.disabled || condition_holds(a, want_nonzero));
}

// .elif, .elifnz, .elifz: a further branch of the innermost conditional,
// taken when no branch before it was and its condition holds.
void elif_conditional(State& a, bool want_nonzero) {
    if (start_elif(a)) take_elif(a, condition_holds(a, want_nonzero));
}

// .ifdef NAME, .ifndef NAME: whether NAME is defined (by -D, "=" or a
// label) on the lines before.
void defined_conditional(State& a, bool want_defined) {
    if (a.disabled || !has_operand(a)) {
        open_conditional(a, true);
        return;
    }
    std::string_view name = a.p.operand[0];
    bool is_name = !name.empty() && (id_start_p((unsigned char)name[0]) || local_start_p(name));
    for (std::size_t k = 1; k < name.size(); ++k) is_name = is_name && id_char_p((unsigned char)name[k]);
    extra_operands(a, 1);
    if (!is_name) {
        barf_col(a, operand_column(a, 0), "'%s' is not a name", std::string(name).c_str());
        open_conditional(a, true);
        return;
    }
    const sym* s = find_sym(a, scoped_name(a, name), false);
    bool defined = s && (s->flags & sym_defined);
    a.list_v = defined ? 1 : 0;
    a.list_v_p = true;
    open_conditional(a, defined == want_defined);
}

}  // namespace

void check_condition_names(State& a) {
    for (auto [y, origin] : a.cond_names) {
        if ((y->flags & sym_defined) && !(y->flags & sym_absolute))
            barf_at(a, origin, "relocatable value where a constant is required");
        else if ((y->flags & sym_absolute) && y->value != 0)
            barf_at(a, origin, "'%s' is given a value after the condition that took it as 0",
                    std::string(display_name(y->name)).c_str());
    }
}

namespace {

void ifnonzero(State& a) { conditional(a, true); }
void ifzero(State& a) { conditional(a, false); }
void elifnonzero(State& a) { elif_conditional(a, true); }
void elifzero(State& a) { elif_conditional(a, false); }
// The conditional words as other assemblers spell them: each is taken as
// orva's word, with a warning that names orva's spelling. They are read in
// a false branch too, where skipping them would lose the branch.
void other_spelling(State& a, const char* ours) {
    std::string written(*a.p.opcode);
    if (string_equal(*a.p.opcode, ".else")) written += " " + std::string(a.p.operand[0]);  // .else if
    warn_here(a, a.p.opcode_col, "'%s' is taken as %s; write %s", written.c_str(), ours, ours);
}

void elsif(State& a) {
    other_spelling(a, ".elif");
    elifnonzero(a);
}

void endif(State& a) {
    other_spelling(a, ".endc");
    endcond(a);
}

// .else, and ".else if v", which is .elif v: the condition stands where a
// comment would (the blank after "if" ends the operand), up to a blank.
void else_or_elif(State& a) {
    if (a.p.operand.size() != 1 || !string_equal(a.p.operand[0], "if")) {
        direlse(a);
        return;
    }
    other_spelling(a, ".elif");
    std::string_view cond = a.p.comment ? *a.p.comment : std::string_view();
    std::size_t end = 0;
    while (end < cond.size() && !white_p((unsigned char)cond[end])) ++end;
    if (end == 0 || cond[0] == ';') {
        a.p.operand.clear();
        a.p.operand_col.clear();
    } else {
        a.p.operand[0] = cond.substr(0, end);
        a.p.operand_col[0] = a.p.comment_col + 1;
    }
    elifnonzero(a);
}

void ifdef(State& a) { defined_conditional(a, true); }
void ifndef(State& a) { defined_conditional(a, false); }
void dirend(State& a) { a.end_file = true; }

void globalsym(State& a) {
    for (std::size_t k = 0; k < a.p.operand.size(); ++k) {
        std::string_view op = a.p.operand[k];
        if (op.empty()) {
            barf_col(a, operand_column(a, k), "name required");
            continue;
        }
        if (is_local_name(op)) {
            barf(a, "local label '%s' cannot be global", std::string(op).c_str());
            continue;
        }
        // A name no expression can write would be exported under a name
        // that no module can use.
        bool name = id_start_p((unsigned char)op[0]);
        for (char c : op) name = name && id_char_p((unsigned char)c);
        if (!name) {
            barf_col(a, operand_column(a, k), "'%s' is not a name", std::string(op).c_str());
            continue;
        }
        find_sym(a, op, true)->flags |= sym_global;
    }
}

void ldax(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    std::string_view op = a.p.operand[0];
    int col = operand_column(a, 0);
    if (op.empty() || op[0] != '#') barf_col(a, col, "operand must be immediate");
    std::string_view text = std::string_view(op).substr(op.empty() ? 0 : 1);
    expr e = eval(a, text, op.empty() ? col : col + 1);
    extra_operands(a, 1);
    gen_ldax(a, text, e);
}

void long_branch(State& a, int opcode) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    a.branch_operand = true;  // '*' is the branch's own place, 0, as for a short branch
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    a.branch_operand = false;
    extra_operands(a, 1);
    gen_operand(a, late_use::long_branch, a.p.operand[0], e, opcode);
}

void lbeq(State& a) { long_branch(a, 0xF0); }
void lbne(State& a) { long_branch(a, 0xD0); }
void lbcs(State& a) { long_branch(a, 0xB0); }
void lbcc(State& a) { long_branch(a, 0x90); }
void lbpl(State& a) { long_branch(a, 0x10); }
void lbmi(State& a) { long_branch(a, 0x30); }

// .cpu NAME: the instruction set from the next line up to the end of the
// file (or the next .cpu).
void dircpu(State& a) {
    if (a.disabled || !has_operand(a)) return;
    extra_operands(a, 1);
    std::string_view name = a.p.operand[0];
    if (std::optional<orv::CpuKind> cpu = orv::parse_cpu_kind(name))
        a.cpu = *cpu;
    else
        barf_col(a, operand_column(a, 0), "%s", orv::unknown_cpu_message(name).c_str());
}

}  // namespace

const ps_entry ps[] = {
    {".byte", dirbyte},   {".word", dirword},   {"*=", dirsetpc},   {"org", dirsetpc},
    {"=", equate},        {".blkb", blkb},      {".dbyt", dirdbyte}, {".if", ifnonzero},
    {".ifnz", ifnonzero}, {".ifne", ifnonzero}, {".ifeq", ifzero},  {".ifz", ifzero},
    {".endc", endcond},   {".end", dirend},     {".globl", globalsym}, {"ldax", ldax},
    {"lbeq", lbeq},       {"lbne", lbne},       {"lbcs", lbcs},     {"lbcc", lbcc},
    {"lbpl", lbpl},       {"lbmi", lbmi},       {".else", else_or_elif}, {".include", dirinclude},
    {".macro", dirmacro}, {".endm", direndm},   {".ifdef", ifdef},  {".ifndef", ifndef},
    {".elif", elifnonzero}, {".elifnz", elifnonzero}, {".elifz", elifzero},
    {".elsif", elsif}, {".elseif", elsif}, {".endif", endif}, {".fi", endif},
    {".fill", dirfill},   {".null", dirnull},   {".asciiz", dirnull}, {".incbin", dirincbin},
    {".rept", dirrept},   {".endr", direndr},   {".error", direrror}, {".warning", dirwarning},
    {".assert", dirassert}, {".cpu", dircpu}, {".at", dirat}, {".endat", direndat},
    {".zp", dirzp}, {".bss", dirbss}, {".globlzp", dirglobzp}, {nullptr, nullptr},
};

namespace {

// A directive name of at most eight characters as one number, upper-cased,
// with its length beside it; names longer than that are no directive.
struct directive_key {
    std::uint64_t chars = 0;
    std::size_t size = 0;
    bool operator==(const directive_key&) const = default;
};

inline bool make_directive_key(std::string_view name, directive_key& key) {
    if (name.empty() || name.size() > 8) return false;
    key = directive_key{upcase_bytes(load_bytes(name.data(), name.size())), name.size()};
    return true;
}

// The directives that mark no byte, so that a label written on them is
// not defined; a later use would silently become an import.
bool marks_nothing(pseudo_handler h) {
    return h == ifnonzero || h == ifzero || h == endcond || h == else_or_elif || h == elsif || h == endif ||
           h == dirend || h == globalsym || h == dirmacro || h == direndm || h == ifdef || h == ifndef ||
           h == elifnonzero || h == elifzero || h == direndr || h == direrror || h == dirwarning || h == dirassert ||
           h == dircpu || h == dirzp || h == dirbss || h == dirglobzp;
}

// The directives by key, open addressing; the first of equal names answers.
struct directive_index {
    static constexpr std::size_t size = 128;
    directive_key keys[size] = {};  // size 0 for an empty slot
    int entries[size] = {};
    // By first character, in either case, the lengths of the names that
    // begin with it, one bit each: most names a line holds, labels among
    // them, are ruled out by these two alone.
    std::uint16_t lengths[256] = {};
    bool no_byte[size] = {};  // by table position: marks_nothing of its handler

    directive_index() {
        for (std::size_t k = 0; ps[k].name; ++k) {
            no_byte[k] = marks_nothing(ps[k].handler);
            unsigned char first = upcase((unsigned char)ps[k].name[0]);
            std::uint16_t bit = std::uint16_t(1u << std::strlen(ps[k].name));
            lengths[first] |= bit;
            if (first >= 'A' && first <= 'Z') lengths[first + ('a' - 'A')] |= bit;
            directive_key key;
            if (!make_directive_key(ps[k].name, key)) continue;
            std::size_t i = slot(key);
            while (keys[i].size != 0 && !(keys[i] == key)) i = (i + 1) & (size - 1);
            if (keys[i].size == 0) {
                keys[i] = key;
                entries[i] = int(k);
            }
        }
    }
    static std::size_t slot(const directive_key& key) {
        return std::size_t(((key.chars ^ key.size) * 0x9E3779B97F4A7C15u) >> 57) & (size - 1);
    }
    int find(std::string_view name) const {
        if (name.empty() || name.size() > 8 || !(lengths[(unsigned char)name[0]] & (1u << name.size()))) return -1;
        directive_key key;
        if (!make_directive_key(name, key)) return -1;
        for (std::size_t i = slot(key); keys[i].size != 0; i = (i + 1) & (size - 1))
            if (keys[i] == key) return entries[i];
        return -1;
    }
};

}  // namespace

namespace {

const directive_index& directives() {
    static const directive_index index;
    return index;
}

}  // namespace

bool directive_p(std::string_view name) { return directives().find(name) >= 0; }

int do_pseudo(State& a) {
    if (!a.p.opcode) return 0;
    int k = directives().find(*a.p.opcode);
    if (k < 0) return 0;
    const pseudo_handler h = ps[k].handler;
    if (a.p.label && !a.disabled && directives().no_byte[k])
        warn_here(a, 1, "the label '%s' on a %s line is not defined; put it on a line of its own",
                  std::string(*a.p.label).c_str(), std::string(*a.p.opcode).c_str());
    h(a);
    return 1;
}

}  // namespace orva
