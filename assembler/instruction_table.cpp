#include "instruction_table.h"

#include <cctype>

#include "diagnostics.h"
#include "expression.h"
#include "fragment_list.h"
#include "line_parser.h"

namespace orva {

const op_row optab[] = {
    {"LDA", 0xAD, 0x1BF}, {"STA", 0x8D, 0x1BE}, {"JMP", 0x4C, 0x402}, {"JSR", 0x20, 0x002},
    {"RTS", 0x60, 0},     {"LDX", 0xAE, 0x067}, {"STX", 0x8E, 0x046}, {"LDY", 0xAC, 0x01F},
    {"STY", 0x8C, 0x016}, {"AND", 0x2D, 0x1BF}, {"BIT", 0x2C, 0x006}, {"CMP", 0xCD, 0x1BF},
    {"CPX", 0xEC, 0x007}, {"CPY", 0xCC, 0x007}, {"ADC", 0x6D, 0x1BF}, {"SBC", 0xED, 0x1BF},
    {"ORA", 0x0D, 0x1BF}, {"EOR", 0x4D, 0x1BF}, {"INC", 0xEE, 0x01E}, {"DEC", 0xCE, 0x01E},
    {"INX", 0xE8, 0},     {"DEX", 0xCA, 0},     {"INY", 0xC8, 0},     {"DEY", 0x88, 0},
    {"ASL", 0x0E, 0x21E}, {"ROL", 0x2E, 0x21E}, {"LSR", 0x4E, 0x21E}, {"ROR", 0x6E, 0x21E},
    {"TAX", 0xAA, 0},     {"TXA", 0x8A, 0},     {"TAY", 0xA8, 0},     {"TYA", 0x98, 0},
    {"TSX", 0xBA, 0},     {"TXS", 0x9A, 0},     {"CLV", 0xB8, 0},     {"CLD", 0xD8, 0},
    {"SED", 0xF8, 0},     {"CLI", 0x58, 0},     {"SEI", 0x78, 0},     {"CLC", 0x18, 0},
    {"SEC", 0x38, 0},     {"BPL", 0x10, 0x800}, {"BMI", 0x30, 0x800}, {"BVC", 0x50, 0x800},
    {"BVS", 0x70, 0x800}, {"BCC", 0x90, 0x800}, {"BCS", 0xB0, 0x800}, {"BNE", 0xD0, 0x800},
    {"BEQ", 0xF0, 0x800}, {"BRK", 0x00, 0},     {"RTI", 0x40, 0},     {"PHP", 0x08, 0},
    {"PLP", 0x28, 0},     {"PHA", 0x48, 0},     {"PLA", 0x68, 0},     {"NOP", 0xEA, 0},
    {nullptr, 0, 0},
};

bool opcode_p(std::string_view name, int& opcode, int& modes) {
    if (name.size() != 3) return false;
    static const name_index index([](std::size_t k) { return optab[k].name; });
    int k = index.find(name);
    if (k < 0) return false;
    opcode = optab[k].opcode;
    modes = optab[k].modes;
    return true;
}

int decode_operand(State& a, int modes, expr& e, const std::vector<std::string>& operand) {
    if (operand.empty()) {
        barf(a, "operand required");
        return 0;
    }
    const std::string& first = operand[0];
    const std::string* second = operand.size() > 1 ? &operand[1] : nullptr;
    int col = operand_column(a, 0);
    if (string_equal(first, "A")) {
        a.operand_col = col;
        return m_accumulator;
    }
    if (first[0] == '(') {
        e = eval(a, std::string_view(first).substr(1), col + 1);
        if (!second) return m_indirect;
        return std::toupper((unsigned char)(*second)[0]) == 'Y' ? m_indirect_y : m_indirect_x;
    }
    if (first[0] == '#' || first[0] == '=') {
        e = eval(a, std::string_view(first).substr(1), col + 1);
        // A relocatable value keeps its whole addend for the byte relocation.
        if (!(e.flags & expr_relocatable)) e.value &= 0xFF;
        return m_immediate;
    }
    e = eval(a, first, col);
    bool is_short = (e.value & 0xFF00) == 0 && !(e.flags & (expr_undefined | expr_relocatable));
    if (!second) {
        if (modes & m_relative) return m_relative;
        return (modes & m_zero_page) && is_short ? m_zero_page : m_absolute;
    }
    if (string_equal(*second, "X"))
        return (modes & m_zero_page_x) && is_short ? m_zero_page_x : m_absolute_x;
    if (string_equal(*second, "Y"))
        return (modes & m_zero_page_y) && is_short ? m_zero_page_y : m_absolute_y;
    barf_col(a, operand_column(a, 1), "too many operands");
    return 0;
}

int form_opcode(int base, int mode) {
    switch (mode) {
    case m_immediate: return (base & 1) ? (base ^ 0x04) : ((base ^ 0x04) & 0xF7);
    case m_zero_page: return base ^ 0x08;
    case m_absolute_x: return base ^ 0x10;
    case m_zero_page_x: return base ^ 0x18;
    case m_absolute_y: return base == 0xAE ? (base ^ 0x10) : (base ^ 0x14);  // LDX abs,Y
    case m_zero_page_y: return base ^ 0x18;
    case m_indirect_x: return base ^ 0x0C;
    case m_indirect_y: return base ^ 0x1C;
    case m_accumulator: return base ^ 0x04;
    case m_indirect: return base ^ 0x20;
    default: return base;  // implied, absolute, relative
    }
}

int check_relocation(State& a, const expr& e, bool byte_operand) {
    if (!(e.flags & expr_relocatable)) return -1;
    if (e.uncarriable || (!byte_operand && e.selected_reloc)) {
        barf_operand(a, "expression cannot be relocated");
        return -1;
    }
    // One relocation item carries one symbol added to a constant. Names not
    // yet defined may still turn out to be constants; labels already
    // defined cannot.
    int labels = 0;
    bool label_subtracted = false, open = false;
    for (const term& t : e.terms) {
        if (t.undefined) {
            open = true;
        } else {
            ++labels;
            if (t.sign < 0) label_subtracted = true;
        }
    }
    if (e.terms.size() == 1 && e.terms[0].sign > 0) return -1;
    if (!open || labels > 1 || label_subtracted) {
        barf_operand(a, "expression cannot be relocated");
        return -1;
    }
    a.pending_refs.push_back({{}, e.terms, keep_origin(a)});
    return int(a.pending_refs.size() - 1);
}

void tie_pending(State& a, int pending) {
    if (pending < 0 || a.frags.empty()) return;
    int type = a.frags.back().type;
    if (type == frag_literal || type == frag_label) return;  // no relocation was appended
    a.pending_refs[std::size_t(pending)].frags.push_back(a.frags.size() - 1);
}

void assemble_op(State& a, int opcode, int modes) {
    gen_label(a);
    int mode = 0;
    expr e;
    if (modes != 0) mode = decode_operand(a, modes, e, a.p.operand);
    genlit(a, form_opcode(opcode, mode));
    int pending = -1;
    switch (mode) {
    case m_immediate: case m_zero_page: case m_zero_page_x: case m_zero_page_y:
    case m_indirect_x: case m_indirect_y:
        pending = check_relocation(a, e, true);
        genbyte(a, e.value, e.flags, e.target());
        break;
    case m_absolute: case m_absolute_x: case m_absolute_y: case m_indirect:
        pending = check_relocation(a, e, false);
        genword(a, e.value, e.flags, e.target());
        break;
    case m_relative:
        pending = check_relocation(a, e, false);
        genbranch(a, e.target(), e.value);
        // A name not yet defined may prove to be outside the module, which
        // is reported when the module is written.
        if (a.frags.back().type == frag_branch && !(a.frags.back().sym->flags & sym_defined))
            a.frags.back().origin = keep_origin(a);
        break;
    default: break;
    }
    tie_pending(a, pending);
}

}  // namespace orva
