#include "expression.h"

#include <cctype>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "line_parser.h"
#include "local_labels.h"
#include "symbol_table.h"

namespace orva {

int digit(int c) {
    c = std::toupper((unsigned char)c);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t grok_fixnum(std::string_view text, std::size_t pos, int radix, std::int32_t& value) {
    bool negate = false;
    if (pos < text.size() && text[pos] == '-') {
        negate = true;
        ++pos;
    }
    std::uint32_t v = 0;
    while (pos < text.size()) {
        int d = digit(text[pos]);
        if (d < 0 || d >= radix) break;
        v = v * std::uint32_t(radix) + std::uint32_t(d);
        ++pos;
    }
    value = std::int32_t(negate ? 0u - v : v);
    return pos;
}

namespace {

// One running value of an expression level: its number, the relocatable
// symbols it adds or subtracts, and whether a byte was selected from such a
// value.
struct running {
    std::int32_t value = 0;
    std::vector<term> terms;
    bool sel = false;
    bool rel() const { return !terms.empty(); }
};

// Brackets nest at most this deep; deeper text would exhaust the stack.
constexpr int max_nesting = 256;

struct evaluator {
    State& a;
    std::string_view s;
    expr& e;
    int col;  // source column of s[0], 0 when unknown
    int depth = 0;

    int col_of(std::size_t pos) const { return col > 0 ? col + int(pos) : 0; }

    char at(std::size_t pos) const { return pos < s.size() ? s[pos] : '\0'; }

    std::size_t skip_blanks(std::size_t pos) const {
        while (pos < s.size() && white_p(s[pos])) ++pos;
        return pos;
    }

    std::size_t symbol(std::size_t pos, running& r) {
        std::size_t end = pos + 1;
        while (end < s.size() && id_char_p(s[end])) ++end;
        sym* y = lookup_name(a, s.substr(pos, end - pos));
        if (!(y->flags & sym_defined)) e.flags |= expr_undefined;
        if (!(y->flags & sym_absolute)) {
            e.flags |= expr_relocatable;
            r.terms.push_back({y, 1, !(y->flags & sym_defined)});
        }
        e.sym = y;
        r.value = y->value;
        return end;
    }

    // One quantity.
    std::size_t eval_q(std::size_t pos, running& r) {
        pos = skip_blanks(pos);
        char c = at(pos);
        r = running{};
        if (c == '.' && !id_char_p(at(pos + 1))) {
            r.value = a.pc;
            return pos + 1;
        }
        if (id_start_p(c)) return symbol(pos, r);
        switch (c) {
        case '$': return grok_fixnum(s, pos + 1, 16, r.value);
        case '0': return grok_fixnum(s, pos, 8, r.value);
        case '@':
            if (id_start_p(at(pos + 1))) return symbol(pos, r);  // a local label
            return grok_fixnum(s, pos + 1, 8, r.value);
        case '%': return grok_fixnum(s, pos + 1, 2, r.value);
        case '^':
            switch (at(pos + 1)) {
            case 'o': return grok_fixnum(s, pos + 2, 8, r.value);
            case 'd': return grok_fixnum(s, pos + 2, 10, r.value);
            case 'x': return grok_fixnum(s, pos + 2, 16, r.value);
            default: return pos;  // the '^' is then taken as the selector
            }
        case '-': return grok_fixnum(s, pos, 10, r.value);
        case '\'':
            if (pos + 1 >= s.size()) return s.size();
            r.value = static_cast<signed char>(s[pos + 1]);
            return pos + 2;
        case '*':
            r.value = a.pc;
            return pos + 1;
        case '<': {
            if (depth == max_nesting) {
                barf_col(a, col_of(pos), "expression nested too deeply");
                return s.size();  // the rest of the text is not evaluated
            }
            ++depth;
            pos = eval_internal(pos + 1, r);
            --depth;
            return pos;
        }
        default:
            if (c >= '1' && c <= '9') return grok_fixnum(s, pos, 10, r.value);
            if (c == '\0')
                barf_explained(a, col_of(pos), strprintf("eval error: bogus operand '%c'", c),
                               "eval error: a value is missing");
            else
                barf_col(a, col_of(pos), "eval error: bogus operand '%c'", c);
            return pos;
        }
    }

    // An operator and the quantity after it.
    std::size_t binop(std::size_t pos, running& r) {
        std::size_t op_pos = pos;
        char op = s[pos];
        running q;
        pos = eval_q(pos + 1, q);
        std::uint32_t x = std::uint32_t(r.value), y = std::uint32_t(q.value);
        switch (op) {
        case '+': r.value = std::int32_t(x + y); break;
        case '-': r.value = std::int32_t(x - y); break;
        case '*': r.value = std::int32_t(x * y); break;
        case '/':
            if (q.value == 0) {
                barf_col(a, col_of(op_pos), "division by zero");
                r.value = 0;
            } else if (!(r.value == INT32_MIN && q.value == -1)) {
                r.value /= q.value;
            }
            break;
        case '&': r.value = std::int32_t(x & y); break;
        default: r.value = std::int32_t(x | y); break;  // '|' and '!'
        }
        // Sums and differences keep track of the symbols they add and
        // subtract; no other operation can be relocated.
        if (r.rel() || q.rel()) {
            if (op != '+' && op != '-') e.uncarriable = true;
            if (r.sel || q.sel) e.uncarriable = true;
        }
        for (term t : q.terms) {
            if (op == '-') t.sign = -t.sign;
            r.terms.push_back(t);
        }
        r.sel = r.sel || q.sel;
        return pos;
    }

    // A byte selector: absolute values are shifted or masked; a relocatable
    // value keeps its addend, and the relocation item selects the byte.
    void select(running& r, bool high) {
        e.flags |= high ? expr_high : expr_low;
        if (r.rel()) {
            if (r.sel) e.uncarriable = true;
            r.sel = true;
            e.selected_reloc = true;
        } else if (high) {
            r.value >>= 8;
        } else {
            r.value &= 0xFF;
        }
    }

    // Quantities and operators up to the end of the text or a '>'.
    std::size_t eval_internal(std::size_t pos, running& r) {
        pos = eval_q(pos, r);
        pos = skip_blanks(pos);
        while (pos < s.size()) {
            switch (s[pos]) {
            case '+': case '-': case '*': case '/': case '&': case '|': case '!':
                pos = binop(pos, r);
                break;
            case '^':
                select(r, true);
                ++pos;
                break;
            case '\\':
                select(r, false);
                ++pos;
                break;
            case '>': return pos + 1;
            default: ++pos; break;
            }
        }
        return pos;
    }
};

}  // namespace

expr eval(State& a, std::string_view text, int col) {
    expr e;
    a.operand_col = col;
    evaluator ev{a, text, e, col};
    running r;
    ev.eval_internal(0, r);
    e.value = r.value;
    e.terms = std::move(r.terms);
    return e;
}

}  // namespace orva
