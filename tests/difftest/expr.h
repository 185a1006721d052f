// Operand expressions as the generator builds them, written in orva's
// syntax (left to right, selectors after the value) and in 64tass's (fully
// bracketed, so that precedence plays no part), and evaluated by orva's rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace difftest {

struct Expr;

// One quantity.
struct Atom {
    enum Kind { Num, Name, Bracket, Star, Param } kind = Num;
    std::int64_t value = 0;   // Num and constant Name: the value
    std::string text;         // orva's spelling (Num, Name, Param)
    std::string tass;         // 64tass's spelling (Name; Star: a label at the line, where not '*')
    bool constant = false;    // Name: a constant with the value `value`
    bool known = true;        // Name: that value is known on the line that uses it
    int param = -1;           // Param: the index of the macro parameter
    std::shared_ptr<const Expr> inner;  // Bracket
};

// An operator and the quantity after it; a selector ('^' or '\\') has none.
struct Step {
    char op = '+';
    Atom rhs;
};

struct Expr {
    Atom first;
    std::vector<Step> steps;
};

Atom num_atom(std::int64_t value, const std::string& text);
Atom name_atom(const std::string& text, const std::string& tass);
Atom const_atom(const std::string& text, const std::string& tass, std::int64_t value, bool known);
Atom bracket_atom(const Expr& inner);
Atom star_atom();
Expr expr_of(const Atom& first);
Expr& then(Expr& e, char op, const Atom& rhs);
Expr& select(Expr& e, char selector);

std::string orva_text(const Expr& e);
std::string tass_text(const Expr& e);
// The text in brackets, unless it is one bracketed group already.
std::string tass_group(const std::string& text);

// The value by orva's rules (32 bits, left to right, division truncated
// toward zero, '^' an arithmetic shift by 8) when the expression is a
// constant; nothing when it names a label, an import or '*', or when a step
// would leave 32 bits or divide in a way 64tass would round otherwise.
std::optional<std::int64_t> const_value(const Expr& e);
// Whether every name in it is a constant already known on its line.
bool known_on_line(const Expr& e);
// The names (64tass spelling) of labels and imports it uses.
void names_used(const Expr& e, std::vector<std::string>& out);
// Macro parameters replaced by the arguments' quantities.
Expr substitute(const Expr& e, const std::vector<Atom>& args);

}  // namespace difftest
