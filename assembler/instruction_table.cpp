#include "instruction_table.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "expression.h"
#include "fragment_list.h"
#include "habits.h"
#include "late_operands.h"
#include "memory_layout.h"
#include "instruction_set.h"
#include "line_parser.h"

namespace orva {

namespace {

// A three-character name as one number, upper-cased.
constexpr std::uint32_t mnemonic_key(std::string_view name) {
    return std::uint32_t(upcase((unsigned char)name[0])) << 16 | std::uint32_t(upcase((unsigned char)name[1])) << 8 |
           upcase((unsigned char)name[2]);
}

// The mnemonics by key, open addressing; the first of equal names answers.
struct mnemonic_index {
    static constexpr std::size_t size = 256;
    std::uint32_t keys[size] = {};  // 0 for an empty slot: no mnemonic has that key
    int entries[size] = {};

    constexpr mnemonic_index() {
        for (std::size_t k = 0; optab[k].name; ++k) {
            std::uint32_t key = mnemonic_key(optab[k].name);
            std::size_t i = slot(key);
            while (keys[i] != 0 && keys[i] != key) i = (i + 1) & (size - 1);
            if (keys[i] == 0) {
                keys[i] = key;
                entries[i] = int(k);
            }
        }
    }
    static constexpr std::size_t slot(std::uint32_t key) { return ((key * 2654435761u) >> 24) & (size - 1); }
    constexpr int find(std::uint32_t key) const {
        for (std::size_t i = slot(key); keys[i] != 0; i = (i + 1) & (size - 1))
            if (keys[i] == key) return entries[i];
        return -1;
    }
};

// Built by the compiler: nothing of it is made at run time.
constexpr mnemonic_index index;

}  // namespace

bool opcode_p(std::string_view name, int& opcode, int& modes) {
    if (name.size() != 3) return false;
    int k = index.find(mnemonic_key(name));
    if (k < 0) return false;
    opcode = optab[k].opcode;
    modes = optab[k].modes;
    return true;
}

namespace {

// How the operands are written, before a mode is chosen for them.
enum class operand_form : std::uint8_t { accumulator, immediate, paren, paren_x, paren_y, plain, plain_x, plain_y };

struct operand_shape {
    operand_form form = operand_form::plain;
    bool is_short = false;  // a value known, absolute and below $100
};

// The mode a mnemonic of mode set modes takes for operands of shape s.
[[gnu::always_inline]] inline int choose_mode(int modes, operand_shape s) {
    switch (s.form) {
    case operand_form::accumulator: return m_accumulator;
    case operand_form::immediate: return m_immediate;
    // Where the mnemonic has only the zero-page form, a value not known on
    // this line takes it too (a "=" further down, a byte of a label).
    case operand_form::paren:
        return (modes & m_zp_indirect) && (s.is_short || !(modes & m_indirect)) ? m_zp_indirect : m_indirect;
    case operand_form::paren_x:
        return !(modes & m_indirect_x) && (modes & m_indirect_abs_x) ? m_indirect_abs_x : m_indirect_x;
    case operand_form::paren_y: return m_indirect_y;
    case operand_form::plain:
        if (modes & m_relative) return m_relative;
        return (modes & m_zero_page) && (s.is_short || !(modes & m_absolute)) ? m_zero_page : m_absolute;
    case operand_form::plain_x:
        return (modes & m_zero_page_x) && (s.is_short || !(modes & m_absolute_x)) ? m_zero_page_x : m_absolute_x;
    case operand_form::plain_y:
        return (modes & m_zero_page_y) && (s.is_short || !(modes & m_absolute_y)) ? m_zero_page_y : m_absolute_y;
    }
    return 0;
}

bool short_value(const expr& e) {
    if (zero_page_name(e)) return true;
    return e.value >= 0 && e.value <= 0xFF && !(e.flags & (expr_undefined | expr_relocatable));
}



// Evaluates the operand and tells how it is written; nullopt after an
// operand error.
std::optional<operand_shape> read_operand(State& a, expr& e, const std::vector<std::string_view>& operand,
                                          std::string_view* text) {
    if (operand.empty()) {
        barf(a, "operand required");
        return std::nullopt;
    }
    std::string_view first = operand[0];
    const std::string_view* second = operand.size() > 1 ? &operand[1] : nullptr;
    int col = operand_column(a, 0);
    std::string_view t(first);
    char lead = first.empty() ? '\0' : first[0];
    auto evaluate = [&](std::string_view v, int c) {
        if (text) *text = v;
        e = eval(a, v, c);
    };
    // Operands past those the mode is written with are reported, not dropped.
    if (string_equal(first, "A")) {
        a.operand_col = col;
        extra_operands(a, 1);
        return operand_shape{operand_form::accumulator};
    }
    if (lead == '(') {
        // The closing parenthesis of (v) and (v),Y is not part of v.
        t.remove_prefix(1);
        if (!t.empty() && t.back() == ')') t.remove_suffix(1);
        bool closed = first.back() == ')';
        evaluate(t, col + 1);
        if (!second) return operand_shape{operand_form::paren, short_value(e)};
        extra_operands(a, 2);
        bool y = !second->empty() && std::toupper((unsigned char)(*second)[0]) == 'Y';
        // Only the register decides; a form the 6502 lacks is read as the
        // one it has, and said so.
        std::string_view reg = *second;
        bool as_written = y ? closed && string_equal(reg, "Y") : !closed && string_equal(reg, "X)");
        if (!as_written)
            warn_here(a, operand_column(a, 1), "'%s,%s' is read as %s", std::string(first).c_str(), std::string(reg).c_str(),
                      y ? "(zero page),Y" : "(zero page,X)");
        return operand_shape{y ? operand_form::paren_y : operand_form::paren_x, short_value(e)};
    }
    if (lead == '#' || lead == '=') {
        // Another assembler's high byte, '>v', is no expression here: one
        // message, and the line keeps its length.
        if (t.size() > 1 && t[1] == '>') {
            if (text) *text = t.substr(1);
            barf_col(a, col + 1, "%s", other_byte_operator(t.substr(1)).c_str());
            e = expr();
            extra_operands(a, 1);
            return operand_shape{operand_form::immediate};
        }
        // The operand byte takes the low 8 bits of a value that fits.
        evaluate(t.substr(1), col + 1);
        extra_operands(a, 1);
        return operand_shape{operand_form::immediate};
    }
    evaluate(t, col);
    bool is_short = short_value(e);
    if (!second) return operand_shape{operand_form::plain, is_short};
    if (string_equal(*second, "X")) {
        extra_operands(a, 2);
        return operand_shape{operand_form::plain_x, is_short};
    }
    if (string_equal(*second, "Y")) {
        extra_operands(a, 2);
        return operand_shape{operand_form::plain_y, is_short};
    }
    barf_col(a, operand_column(a, 1), "too many operands");
    return std::nullopt;
}

}  // namespace

int decode_operand(State& a, int modes, expr& e, const std::vector<std::string_view>& operand,
                   std::string_view* text) {
    std::optional<operand_shape> shape = read_operand(a, e, operand, text);
    return shape ? choose_mode(modes, *shape) : 0;
}

const char* mode_name(int mode) {
    switch (mode) {
    case m_immediate: return "immediate";
    case m_absolute: return "absolute";
    case m_zero_page: return "zero page";
    case m_absolute_x: return "absolute,X";
    case m_zero_page_x: return "zero page,X";
    case m_absolute_y: return "absolute,Y";
    case m_zero_page_y: return "zero page,Y";
    case m_indirect_x: return "(zero page,X)";
    case m_indirect_y: return "(zero page),Y";
    case m_accumulator: return "accumulator";
    case m_indirect: return "(absolute) indirect";
    case m_relative: return "relative";
    case m_zp_indirect: return "(zero page) indirect";
    case m_indirect_abs_x: return "(absolute,X) indirect";
    case m_zp_relative: return "zero page,relative";
    default: return "implied";
    }
}

namespace {

std::string upper_name(std::string_view name) {
    std::string s(name);
    string_upcase(s);
    return s;
}

// Another CPU on which the mnemonic takes operands of shape as written, if
// any; mode becomes the mode it takes there.
std::optional<orv::CpuKind> cpu_taking(orv::CpuKind cpu, std::string_view name, operand_shape shape, int& mode) {
    for (orv::CpuKind k : orv::all_cpu_kinds) {
        const cpu_op* op = k == cpu ? nullptr : find_op(k, name);
        if (!op || op->modes == 0) continue;
        int m = choose_mode(op->modes, shape);
        if (op->has(m)) {
            mode = m;
            return k;
        }
    }
    return std::nullopt;
}

std::string cpu_name(orv::CpuKind k) { return std::string(orv::cpu_kind_name(k)); }

// The report of a mode the mnemonic lacks, or of an operand to an implied
// instruction; where another CPU has what is written, the message names
// it. Apart, so that a line the CPU can assemble does not carry what the
// report needs.
[[gnu::noinline]] void report_mode(State& a, const cpu_op& op, int mode, const operand_shape* shape) {
    std::string name = upper_name(*a.p.opcode);
    int col = operand_column(a, 0);
    if (op.modes == 0) {
        // The operand was not read: any CPU with operands for the name.
        for (orv::CpuKind k : orv::all_cpu_kinds) {
            const cpu_op* o = k == a.cpu ? nullptr : find_op(k, name);
            if (o && o->modes != 0) {
                barf_col(a, col, "%s takes no operand on the %s; .cpu %s enables it", name.c_str(),
                         cpu_name(a.cpu).c_str(), cpu_name(k).c_str());
                return;
            }
        }
        barf_col(a, col, "%s takes no operand", name.c_str());
        return;
    }
    int there = 0;
    if (std::optional<orv::CpuKind> k = cpu_taking(a.cpu, name, *shape, there)) {
        barf_col(a, col, "%s has no %s mode on the %s; .cpu %s enables it", name.c_str(), mode_name(there),
                 cpu_name(a.cpu).c_str(), cpu_name(*k).c_str());
        return;
    }
    // A mode whose zero-page form the mnemonic has is never lacking: that
    // form is taken for any operand but a known value above $FF.
    barf_col(a, col, "%s has no %s mode", name.c_str(), mode_name(mode));
}

// A mode the mnemonic lacks, or an operand to an implied instruction, is
// reported.
void check_mode(State& a, const cpu_op& op, int mode, const std::optional<operand_shape>& shape) {
    if (op.modes == 0) {
        if (a.p.operand.empty()) return;
    } else if (!shape || op.has(mode)) {
        return;  // no operand where one may be left out, or an operand error reported
    }
    report_mode(a, op, mode, shape ? &*shape : nullptr);
}

// BBR and BBS: a zero-page value and a branch target.
void assemble_bit_branch(State& a, const cpu_op& op) {
    genlit(a, op.base);
    if (a.p.operand.size() < 2) {
        if (a.p.operand.empty())
            barf(a, "operand required");
        else
            barf_col(a, operand_column(a, 0), "%s takes a zero-page value and a branch target",
                     upper_name(*a.p.opcode).c_str());
        return;
    }
    extra_operands(a, 2);
    std::string_view zp = a.p.operand[0], target = a.p.operand[1];
    expr e = eval(a, zp, operand_column(a, 0));
    byte_operand(a, zp, e);
    a.branch_operand = true;  // '*' there is the branch's own place, 0
    e = eval(a, target, operand_column(a, 1));
    a.branch_operand = false;
    gen_operand(a, late_use::bit_branch, target, e);
}

}  // namespace

void assemble_op(State& a, const cpu_op& op) {
    gen_label(a);
    if (op.modes == m_zp_relative) return assemble_bit_branch(a, op);
    int mode = 0;
    expr e;
    std::string_view text;
    std::optional<operand_shape> shape;
    if (op.modes != 0 && !(a.p.operand.empty() && op.implied >= 0)) {
        a.branch_operand = op.modes & m_relative;  // '*' there is the branch's own place, 0
        shape = read_operand(a, e, a.p.operand, &text);
        a.branch_operand = false;
        if (shape) mode = choose_mode(op.modes, *shape);
    }
    check_mode(a, op, mode, shape);
    genlit(a, op.opcode_of(mode));
    switch (mode) {
    case m_immediate: case m_zero_page: case m_zero_page_x: case m_zero_page_y:
    case m_indirect_x: case m_indirect_y: case m_zp_indirect:
        if (mode == m_immediate)
            gen_operand(a, late_use::byte, text, e);
        else
            byte_operand(a, text, e);
        break;
    case m_absolute: case m_absolute_x: case m_absolute_y: case m_indirect: case m_indirect_abs_x:
        gen_operand(a, late_use::word, text, e);
        break;
    case m_relative: gen_operand(a, late_use::branch, text, e); break;
    default: break;
    }
}

}  // namespace orva
