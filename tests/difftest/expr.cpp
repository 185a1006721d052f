/*
 * Builds operand expressions, writes them in two assembler syntaxes and works out their value. An
 * expression is a first atom and a list of steps, and each function that reads one walks the steps
 * strictly left to right, going down into bracket atoms by recursion. The builders put selector
 * steps in the same list with an empty right side, so a walker has to recognise them before it
 * looks at that side. The two texts and const_value must keep the same meaning for each operator,
 * since a change to one alone makes them disagree.
 */
#include "expr.h"

namespace difftest {

Atom num_atom(std::int64_t value, const std::string& text) {
    Atom a;
    a.kind = Atom::Num;
    a.value = value;
    a.text = text;
    return a;
}

Atom name_atom(const std::string& text, const std::string& tass) {
    Atom a;
    a.kind = Atom::Name;
    a.text = text;
    a.tass = tass;
    return a;
}

Atom const_atom(const std::string& text, const std::string& tass, std::int64_t value, bool known) {
    Atom a = name_atom(text, tass);
    a.constant = true;
    a.value = value;
    a.known = known;
    return a;
}

Atom bracket_atom(const Expr& inner) {
    Atom a;
    a.kind = Atom::Bracket;
    a.inner = std::make_shared<const Expr>(inner);
    return a;
}

Atom star_atom() {
    Atom a;
    a.kind = Atom::Star;
    a.text = "*";
    return a;
}

Expr expr_of(const Atom& first) {
    Expr e;
    e.first = first;
    return e;
}

// Appends to e itself and returns it, so calls can be chained; precedence plays no part, only the
// order of the calls.
Expr& then(Expr& e, char op, const Atom& rhs) {
    e.steps.push_back({op, rhs});
    return e;
}

Expr& select(Expr& e, char selector) {
    e.steps.push_back({selector, Atom{}});
    return e;
}

namespace {

bool is_selector(char op) { return op == '^' || op == '\\'; }

// Whether the text is one bracketed group from its first character to its last.
bool grouped(const std::string& s) {
    // Matching outer characters are not enough: in "(a)+(b)" the depth is back at 0 at the first
    // ')', before the end, so the text is not one group.
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') return false;
    int depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0 && i + 1 < s.size()) return false;
    }
    return true;
}

std::string orva_atom(const Atom& a) {
    if (a.kind == Atom::Bracket) return "<" + orva_text(*a.inner) + ">";
    return a.text;
}

// Numbers are written in decimal from the value, not in orva's spelling, and negative ones are
// bracketed so that the sign cannot run into an operator before it.
std::string tass_atom(const Atom& a) {
    switch (a.kind) {
    case Atom::Num: return a.value < 0 ? "(" + std::to_string(a.value) + ")" : std::to_string(a.value);
    case Atom::Name: return a.tass;
    case Atom::Bracket: return tass_group(tass_text(*a.inner));
    case Atom::Star: return a.tass.empty() ? "*" : a.tass;
    case Atom::Param: return a.text;
    }
    return "";
}

bool fits32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// A constant gives its value even when it is not yet known on the line; known_on_line answers that
// separate question.
std::optional<std::int64_t> atom_value(const Atom& a) {
    switch (a.kind) {
    case Atom::Num: return a.value;
    case Atom::Name:
        if (a.constant) return a.value;
        return std::nullopt;
    case Atom::Bracket: return const_value(*a.inner);
    default: return std::nullopt;
    }
}

}  // namespace

// 64tass takes a group whose whole content is another group for an
// indirect address: bracket a text only where it is not bracketed yet.
std::string tass_group(const std::string& s) { return grouped(s) ? s : "(" + s + ")"; }

std::string orva_text(const Expr& e) {
    std::string s = orva_atom(e.first);
    for (const Step& st : e.steps) {
        s += st.op;
        if (!is_selector(st.op)) s += orva_atom(st.rhs);
    }
    return s;
}

// Wraps the text so far at each step, which forces left to right order: a+b*c becomes "((a + b) *
// c)". A selector takes in everything before it, so lab+1^ becomes "((lab + 1) >> 8)".
std::string tass_text(const Expr& e) {
    std::string s = tass_atom(e.first);
    for (const Step& st : e.steps) {
        if (st.op == '^')
            s = "(" + tass_group(s) + " >> 8)";
        else if (st.op == '\\')
            s = "(" + tass_group(s) + " & 255)";
        else
            s = "(" + s + " " + (st.op == '!' ? '|' : st.op) + " " + tass_atom(st.rhs) + ")";
    }
    return s;
}

// Follows the steps in order, so 3+4*2 gives 7 and then 14. Selectors skip the range check because
// they never move a value further from zero than it was, except that -1 >> 8 stays -1.
std::optional<std::int64_t> const_value(const Expr& e) {
    std::optional<std::int64_t> v = atom_value(e.first);
    if (!v) return std::nullopt;
    for (const Step& st : e.steps) {
        std::int64_t x = *v;
        if (st.op == '^') {
            v = x >> 8;
            continue;
        }
        if (st.op == '\\') {
            v = x & 255;
            continue;
        }
        std::optional<std::int64_t> r = atom_value(st.rhs);
        if (!r) return std::nullopt;
        std::int64_t y = *r;
        switch (st.op) {
        case '+': x += y; break;
        case '-': x -= y; break;
        case '*': x *= y; break;
        case '/':
            // 64tass rounds toward minus infinity: keep to where both agree.
            if (y <= 0 || x < 0) return std::nullopt;
            x /= y;
            break;
        case '&': x &= y; break;
        case '|':
        case '!': x |= y; break;
        default: return std::nullopt;
        }
        // Checked after each step and not just at the end, because an intermediate value outside
        // 32 bits already spoils the result, even if a later step would bring it back.
        if (!fits32(x)) return std::nullopt;
        v = x;
    }
    return v;
}

// Stars and unreplaced macro parameters count as unknown, and one unknown quantity is enough to
// make the whole expression unknown.
bool known_on_line(const Expr& e) {
    auto known = [](const Atom& a) {
        if (a.kind == Atom::Num) return true;
        if (a.kind == Atom::Name) return a.constant && a.known;
        if (a.kind == Atom::Bracket) return known_on_line(*a.inner);
        return false;
    };
    if (!known(e.first)) return false;
    for (const Step& st : e.steps)
        if (!is_selector(st.op) && !known(st.rhs)) return false;
    return true;
}

// Appends to out without clearing it or dropping duplicates; constants are left out.
void names_used(const Expr& e, std::vector<std::string>& out) {
    auto add = [&](const Atom& a) {
        if (a.kind == Atom::Name && !a.constant) out.push_back(a.tass);
        if (a.kind == Atom::Bracket) names_used(*a.inner, out);
    };
    add(e.first);
    for (const Step& st : e.steps)
        if (!is_selector(st.op)) add(st.rhs);
}

// Each Param index must lie within args. Brackets are rebuilt, since their inner expression is
// shared and const, and e itself stays unchanged.
Expr substitute(const Expr& e, const std::vector<Atom>& args) {
    auto sub = [&](const Atom& a) -> Atom {
        if (a.kind == Atom::Param) return args[a.param];
        if (a.kind == Atom::Bracket) return bracket_atom(substitute(*a.inner, args));
        return a;
    };
    Expr r;
    r.first = sub(e.first);
    for (const Step& st : e.steps) r.steps.push_back({st.op, is_selector(st.op) ? st.rhs : sub(st.rhs)});
    return r;
}

}  // namespace difftest
