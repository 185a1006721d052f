#include "expression.h"

#include <cstdint>

#include <cctype>
#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "debug_marks.h"
#include "diagnostics.h"
#include "fragment_list.h"
#include "line_parser.h"
#include "local_labels.h"
#include "symbol_table.h"

namespace orva {

int digit(int c) {
    c = upcase((unsigned char)c);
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

bool is_label(const sym& s) { return (s.flags & sym_defined) && !(s.flags & sym_absolute); }

bool terms_cancel(const std::vector<term>& terms) {
    int labels = 0;
    std::map<const sym*, int> others;
    for (const term& t : terms) {
        if (is_label(*t.sym))
            labels += t.sign;
        else
            others[t.sym] += t.sign;
    }
    if (labels != 0) return false;
    for (const auto& [s, n] : others)
        if (n != 0) return false;
    return true;
}

namespace {

// One running value of an expression level: its number, the relocatable
// symbols it adds or subtracts, and which byte was selected from such a
// value (0 none, 1 low, 2 high).
struct running {
    std::int32_t value = 0;
    std::vector<term> terms;
    int sel = 0;
    bool late = false;  // settling: depends on a name that was no constant on its line
};

// Brackets nest at most this deep; deeper text would exhaust the stack.
constexpr int max_nesting = 256;

// x op y as the operators compute, 32 bits wrapping; false for a division
// by zero.
bool combine(std::int32_t& x, char op, std::int32_t y) {
    std::uint32_t u = std::uint32_t(x), v = std::uint32_t(y);
    switch (op) {
    case '+': x = std::int32_t(u + v); return true;
    case '-': x = std::int32_t(u - v); return true;
    case '*': x = std::int32_t(u * v); return true;
    case '/':
        if (y == 0) return false;
        if (!(x == INT32_MIN && y == -1)) x /= y;
        return true;
    case '&': x = std::int32_t(u & v); return true;
    default: x = std::int32_t(u | v); return true;  // '|' and '!'
    }
}

// An expression level read the way most assemblers read it, with '*' and
// '/' taken before the other operators, beside the left-to-right value it
// has here: its value, and the products that brackets would have to hold to
// give that value here. Only levels of constants without selectors count.
struct usual_reading {
    std::size_t start = 0;  // where the level's text begins
    bool started = false;   // an operator was met: the rest is read only then
    bool known = true;
    std::int32_t sum = 0, prod = 0;
    char sum_op = 0;              // the operator before the product; 0 at the start
    std::size_t prod_start = 0;   // where the product's text begins
    bool prod_after_sum = false;  // the product has a '*' or '/' and follows sum_op
    std::vector<std::pair<std::size_t, std::size_t>> products;  // text to bracket

    void begin(std::size_t at, const running& r) {
        started = true;
        start = prod_start = at;
        prod = r.value;
        known = known && r.terms.empty();  // a selector before may have said no
    }
    void take(char op, std::size_t op_pos, const running& q) {
        if (!q.terms.empty()) known = false;
        if (!known) return;
        if (op == '*' || op == '/') {
            if (!combine(prod, op, q.value)) known = false;
            if (sum_op) prod_after_sum = true;
            return;
        }
        close(op_pos);
        if (sum_op) combine(sum, sum_op, prod);
        else sum = prod;
        sum_op = op;
        prod = q.value;
        prod_start = op_pos + 1;
    }
    void close(std::size_t end) {
        if (prod_after_sum) products.emplace_back(prod_start, end);
        prod_after_sum = false;
    }
    // Only a product after another operator can read otherwise.
    bool may_differ() const { return started && known && (prod_after_sum || !products.empty()); }
    std::int32_t value() const {
        std::int32_t v = sum;
        if (!sum_op) return prod;
        combine(v, sum_op, prod);
        return v;
    }
};

struct evaluator {
    State& a;
    std::string_view s;
    expr& e;
    int col;  // source column of s[0], 0 when unknown
    // Settling at the end of the pass: the names as the line saw them, and
    // the values of "=" constants settled late; nothing is reported then.
    const std::vector<name_ref>* replay = nullptr;
    const equate_resolver* resolve = nullptr;
    std::size_t next_name = 0;
    int depth = 0;
    // A condition: relations (== != < <= > >=) at the top level, taken after
    // the other operators; right_side while the right operand of one is read.
    bool relations = false;
    bool right_side = false;
    // Characters left over are reported once, and not where an error was
    // just reported: one mistake, one message.
    bool leftover_reported = false;
    std::size_t last_error = std::string_view::npos;

    int col_of(std::size_t pos) const { return col > 0 ? col + int(pos) : 0; }

    char at(std::size_t pos) const { return pos < s.size() ? s[pos] : '\0'; }

    std::size_t skip_blanks(std::size_t pos) const {
        while (pos < s.size() && white_p(s[pos])) ++pos;
        return pos;
    }

    // During the pass any symbol makes a value relocatable; when settling,
    // only symbols that do not cancel out.
    bool rel(const running& r) const {
        if (r.terms.empty()) return false;
        return !replay || !terms_cancel(r.terms);
    }

    void error(std::size_t pos, const std::string& text) {
        last_error = pos;
        if (!replay) barf_col(a, col_of(pos), "%s", text.c_str());
    }

    std::size_t symbol(std::size_t pos, running& r) {
        std::size_t end = pos + 1;
        while (end < s.size() && id_char_p(s[end])) ++end;
        if (replay) {
            // The symbol its line named (a local label belongs to that line's span).
            name_ref n = next_name < replay->size() ? (*replay)[next_name] : name_ref{lookup_name(a, s.substr(pos, end - pos))};
            ++next_name;
            e.sym = n.sym;
            settled_symbol(n.sym, n, r);
            return end;
        }
        sym* y = lookup_name(a, s.substr(pos, end - pos));
        e.sym = y;
        name_ref n{y};
        if (y->pending_eq >= 0) {
            // A "=" constant whose value comes only at the end of the pass.
            n.equate = y->pending_eq;
            e.flags |= expr_relocatable;
            r.terms.push_back({y, 1, false, true});
            r.value = 0;
            e.names.push_back(n);
            return end;
        }
        if (y->flags & sym_absolute) {
            n.constant = true;
            n.value = y->value;
        }
        e.names.push_back(n);
        if (!(y->flags & sym_defined)) {
            e.flags |= expr_undefined;
            if (a.debug_p && !a.in_condition && a.diag.here.line > 0) debug_note_use(a, y, col_of(pos));
            // Where a name that may prove to be an import is first used.
            if (y->first_use < 0 && !a.in_condition && a.diag.here.line > 0) {
                y->first_use = int(a.first_uses.size());
                a.first_uses.push_back(keep_place(a, col_of(pos)));
                // --strict reports it as an error on its line, which is kept for that.
                if (a.strict) a.first_use_origins.push_back(keep_origin(a, col_of(pos)));
            }
        }
        if (!(y->flags & sym_absolute)) {
            e.flags |= expr_relocatable;
            r.terms.push_back({y, 1, !(y->flags & sym_defined), false});
        }
        r.value = y->value;
        return end;
    }

    // A name as it stands at the end of the pass, seen as its line saw it.
    void settled_symbol(sym* y, const name_ref& n, running& r) {
        if (n.constant) {
            r.value = n.value;
            return;
        }
        r.late = true;
        int eq = n.equate >= 0 ? n.equate : y->pending_eq;
        if (eq >= 0) {
            std::optional<std::int32_t> v = resolve ? (*resolve)(eq) : std::nullopt;
            if (!v) e.unknown = true;
            r.value = v.value_or(0);
            return;
        }
        if (y->flags & sym_absolute) {
            r.value = y->value;
            return;
        }
        if (!(y->flags & sym_defined)) e.flags |= expr_undefined;
        e.flags |= expr_relocatable;
        r.terms.push_back({y, 1, !(y->flags & sym_defined), false});
        r.value = y->value;
    }

    // '*' or '.': the location of the line's first byte, relocatable like a
    // label there; in a branch's operand 0, the branch's own place.
    std::size_t location(std::size_t pos, running& r) {
        name_ref n;
        if (replay) {
            if (next_name >= replay->size() || !(*replay)[next_name].location) {
                r.value = a.pc;
                return pos + 1;
            }
            n = (*replay)[next_name++];
            r.late = true;
            r.value = std::int32_t(n.sym->value) + n.value;
            // In a fixed block the location is an absolute address.
            if (n.sym->block >= 0) return pos + 1;
        } else {
            if (a.branch_operand) {
                r.value = a.pc;
                return pos + 1;
            }
            n.sym = line_location(a, n.value);
            n.location = true;
            e.names.push_back(n);
            r.value = n.value;
        }
        e.sym = n.sym;
        e.flags |= expr_relocatable;
        r.terms.push_back({n.sym, 1, false, false});
        return pos + 1;
    }

    // A number in radix from digits (after its prefix); what follows must
    // not continue it: "$1G", "%102", "0x10" and "08" are malformed.
    std::size_t number(std::size_t start, std::size_t digits, int radix, running& r) {
        std::size_t end = grok_fixnum(s, digits, radix, r.value);
        std::size_t first_digit = digits < s.size() && s[digits] == '-' ? digits + 1 : digits;
        if (end == first_digit || (end < s.size() && id_char_p(s[end]))) {
            std::size_t stop = end;
            while (stop < s.size() && (id_char_p(s[stop]) || s[stop] == '$')) ++stop;
            error(start, "malformed number '" + std::string(s.substr(start, stop - start)) + "'");
            return stop;
        }
        // Digits beyond 32 bits would wrap silently ($100000000 is 0).
        std::uint64_t whole = 0;
        for (std::size_t k = first_digit; k < end && whole <= 0xFFFFFFFFu; ++k)
            whole = whole * std::uint64_t(radix) + std::uint64_t(digit(s[k]));
        if (whole > 0xFFFFFFFFu)
            error(start, "number '" + std::string(s.substr(start, end - start)) + "' does not fit in 32 bits");
        return end;
    }

    // One quantity.
    std::size_t eval_q(std::size_t pos, running& r) {
        pos = skip_blanks(pos);
        char c = at(pos);
        r = running{};
        if (c == '.' && !id_char_p(at(pos + 1))) return location(pos, r);
        if (id_start_p(c)) return symbol(pos, r);
        switch (c) {
        case '$': return number(pos, pos + 1, 16, r);
        case '0': return number(pos, pos, 8, r);
        case '@':
            if (id_start_p(at(pos + 1))) return symbol(pos, r);  // a local label
            return number(pos, pos + 1, 8, r);
        case '%': return number(pos, pos + 1, 2, r);
        case '^':
            switch (at(pos + 1)) {
            case 'o': return number(pos, pos + 2, 8, r);
            case 'd': return number(pos, pos + 2, 10, r);
            case 'x': return number(pos, pos + 2, 16, r);
            default: return pos;  // the '^' is then taken as the selector
            }
        case '-': return number(pos, pos, 10, r);
        case '\'':
            if (pos + 1 >= s.size()) {
                error(pos, "a character constant needs its character");
                return s.size();
            }
            r.value = static_cast<signed char>(s[pos + 1]);
            return at(pos + 2) == '\'' ? pos + 3 : pos + 2;  // a closing quote may follow
        case '*': return location(pos, r);
        case '<': {
            if (depth == max_nesting) {
                error(pos, "expression nested too deeply");
                return s.size();  // the rest of the text is not evaluated
            }
            ++depth;
            pos = eval_internal(pos + 1, r);
            --depth;
            return pos;
        }
        default:
            if (c >= '1' && c <= '9') return number(pos, pos, 10, r);
            last_error = pos;
            if (!replay) {
                if (c == '\0')
                    barf_explained(a, col_of(pos), strprintf("eval error: bogus operand '%c'", c),
                                   "eval error: a value is missing");
                else
                    barf_col(a, col_of(pos), "eval error: bogus operand '%c'", c);
            }
            return pos;
        }
    }

    // An operator and the quantity after it.
    std::size_t binop(std::size_t pos, running& r, usual_reading& usual) {
        std::size_t op_pos = pos;
        char op = s[pos];
        running q;
        if (!usual.started) usual.begin(skip_blanks(usual.start), r);
        pos = eval_q(pos + 1, q);
        usual.take(op, op_pos, q);
        bool r_rel = rel(r), q_rel = rel(q);
        std::uint32_t x = std::uint32_t(r.value), y = std::uint32_t(q.value);
        // A constant added to or subtracted from a selected byte moves the
        // relocation's addend: the low byte of lab, plus 1, is the low byte
        // of lab+1; the high byte, plus 1, that of lab+256.
        if (r.sel && r_rel && !q_rel && (op == '+' || op == '-')) {
            if (r.sel == 2) y <<= 8;
        } else if (r.sel && r_rel) {
            e.uncarriable = true;
        }
        switch (op) {
        case '+': r.value = std::int32_t(x + y); break;
        case '-': r.value = std::int32_t(x - y); break;
        case '*': {
            // A product beyond 32 bits would wrap silently (65536*65536 is 0).
            std::int64_t whole = std::int64_t(r.value) * std::int64_t(q.value);
            if (whole < INT32_MIN || whole > std::int64_t(UINT32_MAX))
                error(op_pos, "the product does not fit in 32 bits");
            r.value = std::int32_t(x * y);
            break;
        }
        case '/':
            if (q.value == 0) {
                // A divisor not known during the pass is judged when settled.
                if (q_rel) {
                    r.value = 0;
                } else {
                    // Reported on its line unless the divisor was not known there.
                    error(op_pos, "division by zero");
                    if (replay && q.late && !e.unknown) e.problem = "division by zero";
                    r.value = 0;
                }
            } else if (!(r.value == INT32_MIN && q.value == -1)) {
                r.value /= q.value;
            }
            break;
        case '&': r.value = std::int32_t(x & y); break;
        default: r.value = std::int32_t(x | y); break;  // '|' and '!'
        }
        // Sums and differences keep track of the symbols they add and
        // subtract; no other operation can be relocated.
        if ((r_rel || q_rel) && op != '+' && op != '-') e.uncarriable = true;
        if (q.sel && q_rel) e.uncarriable = true;
        r.late = r.late || q.late;
        for (term t : q.terms) {
            if (op == '-') t.sign = -t.sign;
            r.terms.push_back(t);
        }
        return pos;
    }

    // A byte selector: absolute values are shifted or masked; a relocatable
    // value keeps its addend, and the relocation item selects the byte. Only
    // a selector applied to a relocatable value decides which byte an item
    // takes: one on a constant changes that constant alone.
    void select(running& r, bool high) {
        if (rel(r)) {
            e.flags |= high ? expr_high : expr_low;
            // The low byte of a byte already selected is that byte (lab^\,
            // lab\\); the high byte of one leaves no byte an item can carry.
            if (r.sel && !high) return;
            if (r.sel) e.uncarriable = true;
            r.sel = high ? 2 : 1;
            e.selected_reloc = true;
        } else if (high) {
            r.value >>= 8;
        } else {
            r.value &= 0xFF;
        }
    }

    // The length of the relation at pos (0 for none): only at the top level
    // of a condition, where '<' and '>' are not brackets.
    std::size_t relation_at(std::size_t pos) const {
        if (!relations || depth > 0) return 0;
        char c = at(pos), n = at(pos + 1);
        if ((c == '=' || c == '!') && n == '=') return 2;
        if (c == '<' || c == '>') return n == '=' ? 2 : 1;
        return 0;
    }

    // A relation and the operand after it (up to the next relation): the
    // running value becomes 1 when it holds, else 0. Labels on its right
    // count as subtracted, so that a relation of two labels is known when
    // their difference is.
    std::size_t relation(std::size_t pos, std::size_t len, running& r) {
        std::string_view op = s.substr(pos, len);
        running q;
        right_side = true;
        pos = eval_internal(pos + len, q);
        right_side = false;
        if ((r.sel && rel(r)) || (q.sel && rel(q))) e.uncarriable = true;
        std::int32_t x = r.value, y = q.value;
        bool holds = op == "==" ? x == y : op == "!=" ? x != y : op == "<" ? x < y : op == "<=" ? x <= y
                   : op == ">" ? x > y : x >= y;
        r.value = holds ? 1 : 0;
        r.sel = 0;
        r.late = r.late || q.late;
        for (term t : q.terms) {
            t.sign = -t.sign;
            r.terms.push_back(t);
        }
        return pos;
    }

    // Operators are taken left to right: where most assemblers would read
    // the level up to end otherwise, and give another value, say so.
    void check_precedence(usual_reading& usual, std::size_t end, std::int32_t value, int errors) {
        if (replay || a.errcount != errors) return;
        std::size_t start = usual.start;
        usual.close(end);
        if (usual.products.empty() || usual.value() == value) return;
        std::string text(s.substr(start, end - start)), bracketed;
        std::size_t from = start;
        for (auto [b, f] : usual.products) {
            bracketed.append(s.substr(from, b - from)).append("<").append(s.substr(b, f - b)).append(">");
            from = f;
        }
        bracketed.append(s.substr(from, end - from));
        warn_here(a, col_of(start), "operators are taken left to right: %s is %d here; write %s for %d",
                  text.c_str(), int(value), bracketed.c_str(), int(usual.value()));
    }

    // Quantities and operators up to the end of the text or a '>'.
    std::size_t eval_internal(std::size_t pos, running& r) {
        int errors = a.errcount;
        usual_reading usual;
        usual.start = pos;
        pos = eval_q(pos, r);
        pos = skip_blanks(pos);
        while (pos < s.size()) {
            if (std::size_t len = relation_at(pos)) {
                if (right_side) {
                    if (usual.may_differ()) check_precedence(usual, pos, r.value, errors);
                    return pos;  // the relation before takes what was read
                }
                // The operand on the left ends here, and is judged as one.
                if (usual.may_differ()) check_precedence(usual, pos, r.value, errors);
                usual.known = false;
                pos = relation(pos, len, r);
                continue;
            }
            switch (s[pos]) {
            case '+': case '-': case '*': case '/': case '&': case '|': case '!':
                pos = binop(pos, r, usual);
                break;
            case '^':
                usual.known = false;
                select(r, true);
                ++pos;
                break;
            case '\\':
                usual.known = false;
                select(r, false);
                ++pos;
                break;
            case '>':
                if (depth > 0) {
                    if (usual.may_differ()) check_precedence(usual, pos, r.value, errors);
                    return pos + 1;
                }
                error(pos, "unexpected '>' without a matching '<'");
                ++pos;
                break;
            case ' ': case '\t': ++pos; break;
            default:
                if (!leftover_reported && pos != last_error)
                    error(pos, strprintf("unexpected character '%c' in the operand", s[pos]));
                leftover_reported = true;
                ++pos;
                break;
            }
        }
        if (usual.may_differ()) check_precedence(usual, pos, r.value, errors);
        return pos;
    }
};

expr evaluate(State& a, std::string_view text, int col, const std::vector<name_ref>* names,
              const equate_resolver* resolve, bool relations) {
    expr e;
    evaluator ev{a, text, e, col, names, resolve};
    ev.relations = relations;
    running r;
    ev.eval_internal(0, r);
    e.value = r.value;
    e.terms = std::move(r.terms);
    if (names && !ev.rel(running{0, e.terms, 0})) e.flags &= ~unsigned(expr_relocatable);
    return e;
}

}  // namespace

expr eval(State& a, std::string_view text, int col) {
    a.operand_col = col;
    return evaluate(a, text, col, nullptr, nullptr, false);
}

expr eval_condition(State& a, std::string_view text, int col) {
    a.operand_col = col;
    return evaluate(a, text, col, nullptr, nullptr, true);
}

expr settle_eval(State& a, std::string_view text, const std::vector<name_ref>& names,
                 const equate_resolver& resolve, bool relations) {
    return evaluate(a, text, 0, &names, &resolve, relations);
}

}  // namespace orva
