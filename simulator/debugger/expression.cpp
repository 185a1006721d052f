#include "expression.h"

#include <cctype>
#include <cstdio>

namespace orvsim::dbg {

namespace {

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@'; }

std::optional<std::uint64_t> digits(std::string_view t, unsigned radix) {
    if (t.empty() || t.size() > 32) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        const unsigned char u = static_cast<unsigned char>(c);
        const unsigned d = std::isdigit(u) ? unsigned(c - '0') : std::isxdigit(u) ? unsigned(std::toupper(u) - 'A' + 10) : 99;
        if (d >= radix) return std::nullopt;
        v = v * radix + d;
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return v;
}

struct Parser {
    const Symbols& syms;
    std::string_view t;
    std::size_t at = 0;
    Expression e;
    std::string why;

    void blanks() {
        while (at < t.size() && std::isspace(static_cast<unsigned char>(t[at]))) ++at;
    }
    bool eat(std::string_view s) {
        blanks();
        if (t.substr(at, s.size()) != s) return false;
        at += s.size();
        return true;
    }
    int add(Expression::Node n) {
        e.nodes.push_back(n);
        return static_cast<int>(e.nodes.size() - 1);
    }
    int fail(std::string text) {
        if (why.empty()) why = std::move(text);
        return -1;
    }
    int binary(char op, int l, int r) {
        if (l < 0 || r < 0) return -1;
        Expression::Node n;
        n.kind = Expression::Node::binary;
        n.op = op;
        n.left = l;
        n.right = r;
        return add(n);
    }
    int number(std::uint64_t v) {
        Expression::Node n;
        n.value = static_cast<std::int64_t>(v);
        return add(n);
    }

    int word();
    int primary();
    int arith();
    int relation();
    int conjunction();
    int disjunction();
};

// A word: a register or flag, a name, or a hex number.
int Parser::word() {
    const std::size_t from = at;
    while (at < t.size() && name_char(t[at])) ++at;
    const std::string_view w = t.substr(from, at - from);
    std::string u;
    for (char c : w) u.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    static constexpr const char* regs[] = {"A", "X", "Y", "S", "P", "PC"};
    for (int i = 0; i < 6; ++i)
        if (u == regs[i]) {
            e.uses_machine = true;
            Expression::Node n;
            n.kind = Expression::Node::reg;
            n.value = i;
            return add(n);
        }
    static constexpr struct {
        char name;
        std::uint8_t bit;
    } flags[] = {{'N', flag_n}, {'V', flag_v}, {'D', flag_d}, {'I', flag_i}, {'Z', flag_z}, {'C', flag_c}};
    for (const auto& f : flags)
        if (u.size() == 1 && u[0] == f.name) {
            e.uses_machine = true;
            Expression::Node n;
            n.kind = Expression::Node::flag;
            n.value = f.bit;
            return add(n);
        }
    const std::optional<std::uint64_t> hex = parse_value(w);
    if (!std::isdigit(static_cast<unsigned char>(w[0]))) {
        const auto it = syms.values.find(canonical_name(u));
        if (it != syms.values.end()) {
            if (hex) e.both.push_back(std::string(w));
            return number(it->second);
        }
    }
    if (hex) return number(*hex);
    return fail("no such name: " + std::string(w));
}

int Parser::primary() {
    blanks();
    if (at >= t.size()) return fail("an expression ends too soon: " + std::string(t));
    const char c = t[at];
    if (c == '(') {
        ++at;
        const int v = disjunction();
        if (!eat(")")) return fail("a ( without its ) in " + std::string(t));
        return v;
    }
    if (c == '[') {
        ++at;
        const int addr = disjunction();
        if (!eat("]")) return fail("a [ without its ] in " + std::string(t));
        if (addr < 0) return -1;
        e.uses_machine = true;
        Expression::Node n;
        n.kind = Expression::Node::byte;
        if (t.substr(at, 2) == ".w" || t.substr(at, 2) == ".W") {
            n.kind = Expression::Node::word;
            at += 2;
        } else if (t.substr(at, 2) == ".b" || t.substr(at, 2) == ".B") {
            at += 2;
        }
        n.left = addr;
        return add(n);
    }
    if (c == '!' || c == '-') {
        ++at;
        const int v = primary();
        if (v < 0) return -1;
        Expression::Node n;
        n.kind = c == '!' ? Expression::Node::lnot : Expression::Node::neg;
        n.left = v;
        return add(n);
    }
    if (c == '\'' && at + 1 < t.size()) {
        const auto ch = static_cast<unsigned char>(t[at + 1]);
        at += 2;
        if (at < t.size() && t[at] == '\'') ++at;
        return number(ch);
    }
    if (c == '$' || c == '%' || c == '+') {
        const std::size_t from = at++;
        while (at < t.size() && std::isalnum(static_cast<unsigned char>(t[at]))) ++at;
        const std::string_view n = t.substr(from, at - from);
        const auto v = parse_value(n);
        if (!v) return fail("bad number: " + std::string(n));
        return number(*v);
    }
    if (name_char(c)) return word();
    return fail("unexpected '" + std::string(1, c) + "' in " + std::string(t));
}

// orva's arithmetic: one precedence, left to right.
int Parser::arith() {
    int v = primary();
    for (;;) {
        blanks();
        if (v < 0 || at >= t.size()) return v;
        const char c = t[at];
        const char n = at + 1 < t.size() ? t[at + 1] : 0;
        if (c == '^' || c == '\\') {
            ++at;
            v = binary(c, v, number(0));
            continue;
        }
        if ((c == '&' && n == '&') || (c == '|' && n == '|')) return v;
        if (c != '+' && c != '-' && c != '*' && c != '/' && c != '&' && c != '|') return v;
        ++at;
        v = binary(c, v, primary());
    }
}

int Parser::relation() {
    int v = arith();
    for (;;) {
        blanks();
        char op = 0;
        if (eat("==")) op = '=';
        else if (eat("!=")) op = '!';
        else if (eat("<=")) op = 'L';
        else if (eat(">=")) op = 'G';
        else if (eat("<")) op = '<';
        else if (eat(">")) op = '>';
        if (!op || v < 0) return v;
        v = binary(op, v, arith());
    }
}

int Parser::conjunction() {
    int v = relation();
    while (v >= 0 && eat("&&")) v = binary('A', v, relation());
    return v;
}

int Parser::disjunction() {
    int v = conjunction();
    while (v >= 0 && eat("||")) v = binary('O', v, conjunction());
    return v;
}

bool eval_node(const Expression& e, int i, const Machine& m, std::int64_t& out, std::string& why) {
    const Expression::Node& n = e.nodes[static_cast<std::size_t>(i)];
    std::int64_t l = 0, r = 0;
    switch (n.kind) {
    case Expression::Node::number: out = n.value; return true;
    case Expression::Node::reg: {
        const unsigned v[] = {m.a, m.x, m.y, m.s, m.p, m.pc};
        out = v[n.value];
        return true;
    }
    case Expression::Node::flag: out = (m.p & n.value) ? 1 : 0; return true;
    case Expression::Node::byte:
    case Expression::Node::word:
        if (!eval_node(e, n.left, m, l, why)) return false;
        out = m.mem[static_cast<std::uint16_t>(l)];
        if (n.kind == Expression::Node::word) out |= m.mem[static_cast<std::uint16_t>(l + 1)] << 8;
        return true;
    case Expression::Node::neg:
    case Expression::Node::lnot:
        if (!eval_node(e, n.left, m, l, why)) return false;
        out = n.kind == Expression::Node::neg ? -l : !l;
        return true;
    case Expression::Node::binary: break;
    }
    if (!eval_node(e, n.left, m, l, why)) return false;
    // && and || look no further than they need.
    if (n.op == 'A' && !l) return out = 0, true;
    if (n.op == 'O' && l) return out = 1, true;
    if (!eval_node(e, n.right, m, r, why)) return false;
    switch (n.op) {
    case '+': out = l + r; break;
    case '-': out = l - r; break;
    case '*': out = l * r; break;
    case '/':
        if (r == 0) {
            why = "division by zero in " + e.text;
            return false;
        }
        out = l / r;
        break;
    case '&': out = l & r; break;
    case '|': out = l | r; break;
    case '^': out = (l >> 8) & 0xFF; break;
    case '\\': out = l & 0xFF; break;
    case '=': out = l == r; break;
    case '!': out = l != r; break;
    case '<': out = l < r; break;
    case '>': out = l > r; break;
    case 'L': out = l <= r; break;
    case 'G': out = l >= r; break;
    default: out = r != 0; break;  // the right side of && and ||
    }
    // Values stay within orva's 32 bits.
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(out));
    return true;
}

}  // namespace

std::optional<std::uint64_t> parse_value(std::string_view t) {
    if (t.size() > 1 && t[0] == '$') return digits(t.substr(1), 16);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return digits(t.substr(2), 16);
    if (t.size() > 1 && t[0] == '%') return digits(t.substr(1), 2);
    if (t.size() > 1 && t[0] == '+') return digits(t.substr(1), 10);
    return digits(t, 16);
}

std::optional<Expression> parse_expression(const Symbols& s, std::string_view text, std::string& why) {
    Parser p{s, text, 0, {}, {}};
    p.e.text = std::string(text);
    const int root = p.disjunction();
    p.blanks();
    if (root >= 0 && p.at < text.size()) p.fail("unexpected '" + std::string(text.substr(p.at)) + "' in " + std::string(text));
    if (!p.why.empty()) {
        why = p.why;
        return std::nullopt;
    }
    return std::move(p.e);
}

std::optional<std::int64_t> evaluate(const Expression& e, const Machine& m, std::string& why) {
    std::int64_t v = 0;
    if (e.nodes.empty() || !eval_node(e, static_cast<int>(e.nodes.size() - 1), m, v, why)) return std::nullopt;
    return v;
}

std::string both_note(const Expression& e) {
    std::string text;
    for (const std::string& w : e.both) text += w + " is the label; $" + w + " is the number\n";
    return text;
}

std::string hex_value(std::int64_t v) {
    char buf[24];
    const auto u = static_cast<unsigned long long>(v) & 0xFFFFFFFFull;
    std::snprintf(buf, sizeof buf, u <= 0xFF ? "$%02llX" : u <= 0xFFFF ? "$%04llX" : "$%llX", u);
    return buf;
}

}  // namespace orvsim::dbg
