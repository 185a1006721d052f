#include "source_checks.h"

#include <string>

#include "diagnostics.h"
#include "expression.h"
#include "late_operands.h"
#include "line_parser.h"
#include "pseudo_ops.h"

namespace orva {

namespace {

// The text of operand k, a string in double quotes; false after a report.
bool quoted_text(State& a, std::size_t k, std::string& text) {
    std::string_view op = a.p.operand[k];
    if (op.size() < 2 || op.front() != '"' || op.find('"', 1) != op.size() - 1) {
        barf_col(a, operand_column(a, k), "%s needs a text in double quotes", std::string(*a.p.opcode).c_str());
        return false;
    }
    text = op.substr(1, op.size() - 2);
    return true;
}

// The text of .error and .warning, their one operand.
bool message_of(State& a, std::string& text) {
    if (!has_operand(a)) return false;
    if (extra_operands(a, 1)) return false;
    return quoted_text(a, 0, text);
}

}  // namespace

void direrror(State& a) {
    if (a.disabled) return;
    std::string text;
    if (message_of(a, text)) barf_col(a, a.p.opcode_col, "%s", text.c_str());
}

void dirwarning(State& a) {
    if (a.disabled) return;
    std::string text;
    if (message_of(a, text)) warn_here(a, a.p.opcode_col, "%s", text.c_str());
}

void dirassert(State& a) {
    if (a.disabled || !has_operand(a)) return;
    if (extra_operands(a, 2)) return;
    std::string message;
    if (a.p.operand.size() > 1 && !quoted_text(a, 1, message)) return;
    std::string_view text = a.p.operand[0];
    if (message.empty()) message = "assertion failed: " + std::string(text);
    int errors = a.errcount;
    expr e = eval_condition(a, text, operand_column(a, 0));
    if (a.errcount != errors) return;  // the expression was reported
    a.list_v = e.value;
    a.list_v_p = true;
    if (e.flags & expr_relocatable) {
        // Label differences and constants defined further down are known
        // at the end of the pass.
        defer_assertion(a, text, e, message);
        return;
    }
    if (e.value == 0) barf_col(a, operand_column(a, 0), "%s", message.c_str());
}

}  // namespace orva
