#include "habits.h"

#include <string>
#include <string_view>

#include "diagnostics.h"
#include "instruction_set.h"
#include "line_parser.h"
#include "pseudo_ops.h"

namespace orva {

namespace {

// A character that can begin a quantity of an expression.
bool quantity_start(char c) {
    return id_char_p((unsigned char)c) || c == '$' || c == '%' || c == '@' || c == '\'' || c == '<';
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && white_p((unsigned char)s[i])) ++i;
    return i;
}

// The length of the operator at comment[i], 0 for none; in a condition
// the relations (== != < <= > >=) are operators too.
std::size_t operator_at(std::string_view comment, std::size_t i, bool relations) {
    if (i >= comment.size()) return 0;
    char c = comment[i], n = i + 1 < comment.size() ? comment[i + 1] : '\0';
    if (relations) {
        if ((c == '=' || c == '!') && n == '=') return 2;
        if (c == '<' || c == '>') return n == '=' ? 2 : 1;
    }
    return operator_char(c) ? 1 : 0;
}

// The operation of a line whose operand is a condition, where relations
// may stand.
bool condition_line(const parsed_line& p) {
    static const char* const names[] = {".if", ".ifnz", ".ifne", ".ifeq", ".ifz", ".elif", ".elifnz", ".elifz",
                                        ".assert"};
    if (!p.opcode) return false;
    for (const char* n : names)
        if (string_equal(*p.opcode, n)) return true;
    return false;
}

// The length of what, at the start of comment, an operand could have
// continued with: operators, each followed by a quantity, blanks between
// them; 0 for none.
std::size_t continuation(std::string_view comment, bool relations) {
    std::size_t end = 0;
    for (std::size_t i = 0;;) {
        std::size_t len = operator_at(comment, i, relations);
        if (len == 0) return end;
        std::size_t q = skip_blanks(comment, i + len);
        if (q >= comment.size() || !quantity_start(comment[q])) return end;
        while (q < comment.size() && !white_p((unsigned char)comment[q]) && comment[q] != ';' && comment[q] != ',')
            ++q;
        end = q;
        i = skip_blanks(comment, q);
    }
}

// ldx #n - 1: the blank ends the operand, and "- 1" is a comment.
void blank_in_operand(State& a) {
    const parsed_line& p = a.p;
    if (p.operand.empty() || !p.comment || p.comment_col <= 0 || p.operand_col.size() != p.operand.size()) return;
    std::size_t end = std::size_t(p.operand_col.back() - 1) + p.operand.back().size();
    if (end >= a.line.size() || !white_p((unsigned char)a.line[end])) return;
    std::string_view comment = *p.comment;
    std::size_t n = continuation(comment, condition_line(p));
    if (n == 0) return;
    std::string_view shown = comment.substr(0, n);
    std::string_view operand = p.operand.back();
    if (!operand.empty() && operand[0] == '"') return;  // a string takes no operator
    if (!operand.empty() && (operand[0] == '#' || operand[0] == '=')) operand.remove_prefix(1);
    std::string joined(operand);
    for (char c : shown)
        if (!white_p((unsigned char)c)) joined.push_back(c);
    warn_here(a, p.comment_col + 1, "the blank ends the operand, so '%s' is a comment; write '%s'",
              std::string(shown).c_str(), joined.c_str());
}

// rts in column 1 is the label RTS, and assembles nothing.
void mnemonic_as_label(State& a, std::string_view label) {
    // Mnemonics have three or four letters.
    bool spelled = ((label.size() == 3 || label.size() == 4) && find_op(a.cpu, label)) || directive_p(label);
    if (!spelled && !a.macro_index.empty()) {
        std::string upper(label);
        string_upcase(upper);
        spelled = a.macro_index.count(upper) > 0;
    }
    if (spelled)
        warn_here(a, 1, "'%s' in column 1 is a label; indent it to assemble the instruction",
                  std::string(label).c_str());
}

}  // namespace

void check_label_spelling(State& a) { mnemonic_as_label(a, *a.p.label); }

void check_blank_in_operand(State& a) { blank_in_operand(a); }

std::string other_byte_operator(std::string_view operand) {
    if (operand.empty() || (operand[0] != '<' && operand[0] != '>')) return {};
    if (operand[0] == '<') {
        // orva's brackets: "<v>" and "<a+b>*2" are the language's own.
        int depth = 0;
        for (std::size_t i = 0; i < operand.size(); ++i) {
            char c = operand[i];
            if (c == '\'' && i + 1 < operand.size()) {
                i += i + 2 < operand.size() && operand[i + 2] == '\'' ? 2 : 1;  // 'c or 'c'
            } else if (c == '<') {
                ++depth;
            } else if (c == '>' && --depth == 0) {
                return {};
            }
        }
    }
    std::string v(operand.substr(1));
    return strprintf("%s: orva's byte selectors are %s\\ (low byte) and %s^ (high byte), and its brackets < >",
                     std::string(operand).c_str(), v.c_str(), v.c_str());
}

}  // namespace orva
