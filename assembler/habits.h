// orva: warnings for lines written as other assemblers' users write them,
// whose meaning here differs from what they seem to say.
#pragma once

#include <string>
#include <string_view>

#include "assembler_state.h"

namespace orva {

// The characters of the operators, which the blank-in-operand check looks
// for at the start of a comment; in a condition '=', '<' and '>' too, for
// the relations.
inline bool operator_char(char c) {
    switch (c) {
    case '+': case '-': case '*': case '/': case '&': case '|': case '!': case '^': case '\\': return true;
    default: return false;
    }
}

// Other assemblers' low and high byte, an operand "<v" whose '<' is never
// closed or one beginning with '>': the message that names orva's
// selectors and brackets instead, empty for any other operand.
std::string other_byte_operator(std::string_view operand);

// The two checks of check_habits, each for a line that has what it looks
// at: a plain label, and an operand followed by a comment that begins with
// an operator or a relation.
void check_label_spelling(State& a);
void check_blank_in_operand(State& a);

// Warns about the current line, when it is assembled: a blank that ends an
// operand before what looks like the rest of its expression, and a label
// in column 1 spelled like a mnemonic, a directive or a macro. The tests
// here pass most lines by without a call.
inline void check_habits(State& a) {
    if (a.disabled) return;
    const parsed_line& p = a.p;
    // A label with a suffix such as ':', or a constant's name before "=", is
    // meant as a label.
    if (p.label && !(p.suffix && !p.suffix->empty()) && !(p.opcode && *p.opcode == "=")) check_label_spelling(a);
    // Most comments begin with ';': only an operator or a relation first can
    // continue the operand before the blank.
    if (p.comment && !p.comment->empty() && !p.operand.empty()) {
        char c = p.comment->front();
        if (operator_char(c) || c == '=' || c == '<' || c == '>') check_blank_in_operand(a);
    }
}

}  // namespace orva
