#include "late_operands.h"

#include <string>

#include "diagnostics.h"
#include "local_labels.h"
#include "expression.h"
#include "fragment_list.h"
#include "habits.h"

namespace orva {

namespace {

// The displacement of a branch of length bytes to the plain number target
// from location 0: addresses wrap at 16 bits, so $FFF2 lies 14 bytes back.
std::int32_t displacement(std::int32_t target, int length = 2) {
    return std::int16_t(std::uint16_t(std::uint32_t(target - length) & 0xFFFF));
}

// The length of the instruction whose offset byte use is.
int branch_length(late_use use) { return use == late_use::bit_branch ? 3 : 2; }

bool in_reach(std::int32_t d) { return d >= -128 && d <= 127; }

const char* const byte_selector_text =
    "a byte operand of a relocatable value needs a selector: lab\\ for its low byte, lab^ for "
    "its high byte";

// Only a name plus a constant, known on its line, is appended at once; a
// byte operand naming a name not yet defined may still prove a constant,
// and so may a selected byte of such a name in a word.
bool needs_late(const expr& e, late_use use) {
    if (!(e.flags & expr_relocatable)) return false;
    if (e.terms.size() != 1 || e.terms[0].sign < 0 || e.terms[0].pending || e.uncarriable) return true;
    bool undefined = e.terms[0].undefined;
    switch (use) {
    case late_use::byte: return undefined && !(e.flags & (expr_high | expr_low));
    case late_use::dbyt: return undefined;
    case late_use::low: case late_use::high: case late_use::word: case late_use::branch:
        return undefined && e.selected_reloc;
    default: return false;
    }
}

// The reports of an operand appended at once; false when it is refused.
bool check_now(State& a, const expr& e, late_use use) {
    if (!(e.flags & expr_relocatable)) {
        switch (use) {
        case late_use::byte: return check_byte_range(a, -1, e.value);
        case late_use::low: case late_use::word: case late_use::dbyt: return check_word_range(a, -1, e.value);
        default: return true;
        }
    }
    if (use != late_use::byte && e.selected_reloc) {
        barf_operand(a, "expression cannot be relocated");
        return false;
    }
    return true;
}

// Appends an operand whose form is known on its line; reports were made.
void gen_now(State& a, late_use use, std::string_view text, const expr& e, int opcode) {
    bool rel = e.flags & expr_relocatable;
    switch (use) {
    case late_use::byte:
        if (rel && !(e.flags & (expr_high | expr_low))) {
            if (std::string habit = other_byte_operator(text); !habit.empty()) {
                barf_operand(a, "%s", habit.c_str());
                genlit(a, 0);  // keeps the instruction its length
                break;
            }
        }
        genbyte(a, e.value, e.flags, e.target());
        break;
    case late_use::low:
        if (rel) genbyte(a, e.value, e.flags | expr_low, e.target());
        else genlit(a, e.value);
        break;
    case late_use::high:
        if (rel) genbyte(a, e.value, e.flags | expr_high, e.target());
        else genlit(a, e.value >> 8);
        break;
    case late_use::word: genword(a, e.value, e.flags, e.target()); break;
    case late_use::dbyt:
        // A relocatable value as a high-byte item, then a low-byte one.
        if (rel) {
            genbyte(a, e.value, e.flags | expr_high, e.target());
            genbyte(a, e.value, (e.flags & ~expr_high) | expr_low, e.target());
        } else {
            genlit(a, e.value >> 8);
            genlit(a, e.value);
        }
        break;
    case late_use::dbyt_low: break;  // .dbyt appends both bytes at once
    case late_use::branch: case late_use::bit_branch: {
        int length = branch_length(use);
        genbranch(a, e.target(), e.value, length);
        if (a.frags.back().type == frag_branch) {
            // A name not yet defined may prove to be outside the module, or
            // out of reach: reported when the module is written.
            a.frags.back().origin = keep_origin(a);
        } else if (!in_reach(displacement(e.value, length))) {
            barf_operand(a, "branch out of reach: displacement %d (a branch reaches -128 to 127)",
                         int(displacement(e.value, length)));
        }
        break;
    }
    case late_use::long_branch: {
        sym* t = e.target();
        if (!t && e.names.empty()) {
            // A plain number is a displacement, as for a short branch.
            if (!in_reach(displacement(e.value)))
                barf_operand(a, "branch out of reach: displacement %d (a branch reaches -128 to 127)",
                             int(displacement(e.value)));
            gen_lbr(a, opcode, nullptr, e.value, true);
        } else {
            gen_lbr(a, opcode, t, e.value, false);
        }
        break;
    }
    }
}

void gen_placeholder(State& a, late_use use, int late, int opcode) {
    int type = frag_low;
    switch (use) {
    case late_use::word: type = frag_word; break;
    case late_use::high: case late_use::dbyt: type = frag_high; break;
    case late_use::branch: case late_use::bit_branch: type = frag_branch; break;
    case late_use::long_branch: type = frag_long_branch; break;
    default: break;
    }
    frag& f = add_frag(a, type, type == frag_long_branch ? (opcode & 0xFF) : 0, nullptr);
    f.late = late;
    f.use = use;
    f.bit_branch = use == late_use::bit_branch;
    f.origin = a.late_ops[std::size_t(late)].origin;
}

late_operand keep_operand(State& a, std::string_view text, const expr& e) {
    return {std::string(text), a.operand_col, e.names.to_vector(), keep_origin(a)};
}

// What a settled value is: a constant, or one relocatable symbol (a label
// of the module, or an import) plus a constant.
struct settled {
    bool ok = true;        // false: no relocation item can carry it
    sym* target = nullptr; // null for a constant
    std::int32_t addend = 0;
};

settled classify(const expr& e) {
    settled r;
    if (!(e.flags & expr_relocatable)) {
        r.addend = e.value;
        return r;
    }
    if (e.uncarriable) return {false};
    int labels = 0;
    sym* last_label = nullptr;
    for (const term& t : e.terms) {
        if (!is_label(*t.sym)) continue;
        labels += t.sign;
        if (t.sign > 0) last_label = t.sym;
    }
    if (labels == 1 && last_label) {
        // Other symbols must cancel: check with the label taken out.
        std::vector<term> rest;
        bool removed = false;
        for (const term& t : e.terms) {
            if (!removed && t.sym == last_label && t.sign > 0) {
                removed = true;
                continue;
            }
            rest.push_back(t);
        }
        if (!terms_cancel(rest)) return {false};
        r.target = last_label;
        r.addend = e.value - std::int32_t(last_label->value);
        return r;
    }
    if (labels != 0) return {false};
    for (std::size_t k = e.terms.size(); k-- > 0;) {
        const term& t = e.terms[k];
        if (t.sign < 0 || is_label(*t.sym)) continue;
        std::vector<term> rest(e.terms);
        rest.erase(rest.begin() + std::ptrdiff_t(k));
        if (!terms_cancel(rest)) return {false};
        r.target = t.sym;
        r.addend = e.value;
        return r;
    }
    return {false};
}

// The zeros that stand for an operand that was reported.
void make_zeros(State& a, frag& f) {
    if (f.type == frag_word)
        set_literal(a, f, {0, 0});
    else
        set_literal(a, f, {0});
}

struct settler {
    State& a;
    equate_resolver resolve;

    explicit settler(State& s) : a(s) {
        resolve = [this](int index) { return equate(index); };
    }

    std::optional<std::int32_t> equate(int index) {
        late_equate& q = a.late_equates[std::size_t(index)];
        switch (q.state) {
        case late_equate::settled: return q.value;
        case late_equate::failed: return 0;  // reported already
        case late_equate::busy:
            q.state = late_equate::failed;
            barf_at(a, q.origin, "'%s' is defined in terms of itself", std::string(display_name(q.sym->name)).c_str());
            return 0;
        case late_equate::waiting: break;
        }
        q.state = late_equate::busy;
        expr e = settle_eval(a, q.text, q.names, resolve);
        if (q.state == late_equate::failed) return 0;
        bool labels = false;
        for (const term& t : e.terms) labels = labels || is_label(*t.sym);
        if (e.unknown || (!a.sized && labels)) {
            q.state = late_equate::waiting;  // known only once the module is sized
            return std::nullopt;
        }
        if (!e.problem.empty() || (e.flags & expr_relocatable)) {
            q.state = late_equate::failed;
            barf_at(a, q.origin, "%s",
                    e.problem.empty() ? "relocatable value where a constant is required" : e.problem.c_str());
            return 0;
        }
        q.state = late_equate::settled;
        q.value = std::int32_t(std::uint16_t(e.value));
        if (q.sym->pending_eq == index) {
            q.sym->value = std::uint16_t(q.value);
            q.sym->pending_eq = -1;
        }
        return q.value;
    }

    void long_branch(frag& f) {
        const late_operand& op = a.late_ops[std::size_t(f.late)];
        expr e = settle_eval(a, op.text, op.names, resolve);
        settled r = classify(e);
        f.late = -1;
        if (e.unknown) {
            barf_at(a, op.origin, "the branch target is not known before the module is sized");
        } else if (!e.problem.empty()) {
            barf_at(a, op.origin, "%s", e.problem.c_str());
        } else if (!r.ok) {
            barf_at(a, op.origin, "expression cannot be relocated");
        } else {
            f.sym = r.target;
            f.target = r.addend;
            f.plain = false;
            return;
        }
        f.sym = nullptr;
        f.target = 2;
        f.plain = true;
    }

    void assertion(const late_assertion& q) {
        expr e = settle_eval(a, q.op.text, q.op.names, resolve, true);
        if (e.unknown) return;  // its constant was reported
        if (!e.problem.empty())
            barf_at(a, q.op.origin, "%s", e.problem.c_str());
        else if (e.flags & expr_relocatable)
            barf_at(a, q.op.origin, "relocatable value where a constant is required");
        else if (e.value == 0)
            barf_at(a, q.op.origin, "%s", q.message.c_str());
    }

    void operand(frag& f) {
        const late_operand& op = a.late_ops[std::size_t(f.late)];
        late_use use = f.use;
        f.late = -1;
        expr e = settle_eval(a, op.text, op.names, resolve);
        if (use == late_use::dbyt_low) return dbyt_low(f, e, classify(e));
        if (e.unknown) return make_zeros(a, f);  // its constant was reported
        if (!e.problem.empty()) {
            barf_at(a, op.origin, "%s", e.problem.c_str());
            return make_zeros(a, f);
        }
        settled r = classify(e);
        if (!r.ok) {
            barf_at(a, op.origin, "expression cannot be relocated");
            return make_zeros(a, f);
        }
        if (!r.target) {
            std::int32_t c = r.addend;
            switch (use) {
            case late_use::byte:
                check_byte_range(a, op.origin, c);
                return set_literal(a, f, {c});
            case late_use::low:
                check_word_range(a, op.origin, c);
                return set_literal(a, f, {c});
            case late_use::high: return set_literal(a, f, {c >> 8});
            case late_use::word:
                check_word_range(a, op.origin, c);
                return set_literal(a, f, {c, c >> 8});
            case late_use::dbyt:
                check_word_range(a, op.origin, c);
                return set_literal(a, f, {c >> 8, c});
            case late_use::dbyt_low: return;
            case late_use::branch: case late_use::bit_branch: {
                // A constant target is a plain number: a displacement.
                int length = branch_length(use);
                if (!in_reach(displacement(c, length)))
                    barf_at(a, op.origin, "branch out of reach: displacement %d (a branch reaches -128 to 127)",
                            int(displacement(c, length)));
                return set_literal(a, f, {c - length});
            }
            case late_use::long_branch: return;
            }
        }
        switch (use) {
        case late_use::byte:
            if (!(e.flags & (expr_high | expr_low))) {
                if (std::string habit = other_byte_operator(op.text); !habit.empty())
                    barf_at(a, op.origin, "%s", habit.c_str());
                else
                    barf_at_explained(a, op.origin, "internal error, byte not hi or low?", byte_selector_text);
                return make_zeros(a, f);
            }
            f.type = (e.flags & expr_high) ? frag_high : frag_low;
            break;
        case late_use::low: case late_use::high: case late_use::word:
            if (e.selected_reloc) {
                barf_at(a, op.origin, "expression cannot be relocated");
                return make_zeros(a, f);
            }
            f.type = use == late_use::word ? frag_word : use == late_use::low ? frag_low : frag_high;
            break;
        case late_use::dbyt:
            if (e.selected_reloc) {
                barf_at(a, op.origin, "expression cannot be relocated");
                return make_zeros(a, f);
            }
            f.type = frag_high;
            break;
        case late_use::dbyt_low: return;
        case late_use::branch: case late_use::bit_branch:
            if (e.selected_reloc) {
                barf_at(a, op.origin, "expression cannot be relocated");
                return make_zeros(a, f);
            }
            f.type = frag_branch;
            break;
        case late_use::long_branch: return;
        }
        f.sym = r.target;
        f.value = r.addend;
    }

    // The second fragment of a .dbyt settled late: nothing when the first
    // took both bytes of a constant, the low-byte item of a relocatable
    // value, and a zero, silently, where the first reported the operand.
    void dbyt_low(frag& f, const expr& e, const settled& r) {
        if (!e.unknown && e.problem.empty() && r.ok && !r.target) {
            f.type = frag_label;  // no byte
            f.sym = nullptr;
            return;
        }
        if (!e.unknown && e.problem.empty() && r.ok && !e.selected_reloc) {
            f.type = frag_low;
            f.sym = r.target;
            f.value = r.addend;
            return;
        }
        make_zeros(a, f);
    }
};

}  // namespace

namespace {

// "300 ($12C)", or "-129" for a negative value.
std::string shown_value(std::int32_t value) {
    return value < 0 ? std::to_string(value) : strprintf("%d ($%X)", int(value), unsigned(value));
}

}  // namespace

bool check_byte_range(State& a, int origin, std::int32_t value) {
    if (value >= -128 && value <= 255) return true;
    barf_at(a, origin, "value %s does not fit in a byte (-128 to 255)", shown_value(value).c_str());
    return false;
}

bool check_word_range(State& a, int origin, std::int32_t value) {
    if (value >= -32768 && value <= 65535) return true;
    barf_at(a, origin, "value %s does not fit in a word (-32768 to 65535)", shown_value(value).c_str());
    return false;
}

void gen_operand(State& a, late_use use, std::string_view text, const expr& e, int opcode) {
    if (!needs_late(e, use)) {
        if (check_now(a, e, use) || use == late_use::byte) return gen_now(a, use, text, e, opcode);
        // Refused: the line keeps its length.
        if (use == late_use::long_branch) return gen_lbr(a, opcode, nullptr, 2, true);
        genlit(a, 0);
        if (use == late_use::word || use == late_use::dbyt) genlit(a, 0);
        return;
    }
    a.late_ops.push_back(keep_operand(a, text, e));
    gen_placeholder(a, use, int(a.late_ops.size() - 1), opcode);
    // Two bytes that may become two items, settled from the one operand.
    if (use == late_use::dbyt) gen_placeholder(a, late_use::dbyt_low, int(a.late_ops.size() - 1), 0);
}

void gen_ldax(State& a, std::string_view text, const expr& e) {
    genlit(a, 0xA9);
    if (!needs_late(e, late_use::low)) {
        bool fits = check_now(a, e, late_use::low);
        expr shown = e;
        if (!fits) shown.flags = 0;  // reported: the bytes of the value as it is
        gen_now(a, late_use::low, text, shown, 0);
        genlit(a, 0xA2);
        gen_now(a, late_use::high, text, shown, 0);
        return;
    }
    // One value settled once for both bytes.
    a.late_ops.push_back(keep_operand(a, text, e));
    int late = int(a.late_ops.size() - 1);
    gen_placeholder(a, late_use::low, late, 0);
    genlit(a, 0xA2);
    gen_placeholder(a, late_use::high, late, 0);
}

void set_equate(State& a, sym* s, std::string_view text, const expr& e) {
    s->flags |= sym_defined | sym_absolute;
    if (!(e.flags & expr_relocatable)) {
        s->value = std::uint16_t(e.value);
        s->pending_eq = -1;
        return;
    }
    late_operand op = keep_operand(a, text, e);
    a.late_equates.push_back({s, op.text, op.col, op.names, op.origin});
    s->pending_eq = int(a.late_equates.size() - 1);
    s->value = 0;
}

void settle_long_branches(State& a) {
    settler st(a);
    for (frag& f : a.frags)
        if (f.late >= 0 && f.use == late_use::long_branch) st.long_branch(f);
}

void settle_late(State& a) {
    settler st(a);
    for (std::size_t k = 0; k < a.late_equates.size(); ++k) st.equate(int(k));
    for (frag& f : a.frags)
        if (f.late >= 0) st.operand(f);
    for (const late_assertion& q : a.late_assertions) st.assertion(q);
}

void defer_assertion(State& a, std::string_view text, const expr& e, const std::string& message) {
    a.late_assertions.push_back({keep_operand(a, text, e), message});
}

}  // namespace orva
