#include "repetition.h"

#include <cstdlib>
#include <string>

#include "diagnostics.h"
#include "expression.h"
#include "fragment_list.h"
#include "line_parser.h"
#include "macros.h"
#include "pseudo_ops.h"
#include "source_reader.h"
#include "symbol_table.h"

namespace orva {

namespace {

bool is_plain_name(std::string_view s) {
    bool ok = !s.empty() && id_start_p((unsigned char)s[0]);
    for (char c : s) ok = ok && id_char_p((unsigned char)c);
    return ok;
}

// The counter of a .rept: a constant, k.
void set_counter(sym& s, std::int32_t k) {
    s.flags |= sym_defined | sym_absolute;
    s.value = std::uint16_t(k);
    s.pending_eq = -1;
}

// The count and the counter of the .rept line into r; false after a report.
bool read_rept_line(State& a, rept_def& r) {
    if (!has_operand(a)) return false;
    expr e = eval(a, a.p.operand[0], operand_column(a, 0));
    bool extra = extra_operands(a, 2);
    a.list_v = e.value;
    a.list_v_p = true;
    if (e.flags & expr_relocatable) {
        report_relocatable(a, e);
        return false;
    }
    if (e.value < 0) {
        barf_col(a, operand_column(a, 0), "the count of .rept must not be negative: %d", int(e.value));
        return false;
    }
    if (extra) return false;
    if (a.p.operand.size() > 1) {
        std::string_view name = a.p.operand[1];
        if (!is_plain_name(name)) {
            barf_col(a, operand_column(a, 1), "'%s' is not a name", std::string(name).c_str());
            return false;
        }
        sym* s = find_sym(a, name, true);
        if (!note_definition(a, s, name, false)) return false;
        r.counter = s;
    }
    r.count = e.value;
    return true;
}

}  // namespace

void dirrept(State& a) {
    if (a.disabled) return;
    gen_label(a);  // a label on the line marks the first byte of the first repetition
    rept_def r;
    // A .rept in error still takes its body, so that the body is not
    // assembled in its place; it is just not repeated.
    if (!read_rept_line(a, r)) {
        r.count = 0;
        r.counter = nullptr;
    }
    r.depth = a.inputs.size();
    a.operand_col = a.p.opcode_col;  // later reports point at the directive
    r.origin = keep_origin(a);
    r.at = current_file(a) + ":" + std::to_string(a.line_nbr);
    a.repeating = std::move(r);
}

void direndr(State& a) {
    if (a.disabled) return;
    barf_col(a, a.p.opcode_col, ".endr without .rept");
}

namespace {

// The .endr of the body: the repetitions begin, within the budget that
// macro expansions have.
void start_repetitions(State& a) {
    rept_def r = std::move(*a.repeating);
    a.repeating.reset();
    if (r.count == 0 || r.lines.empty()) {
        // No line is assembled; the counter is still N-1 after them (-1 for
        // .rept 0), a constant, so that a later use is never an import.
        if (r.counter) set_counter(*r.counter, r.count - 1);
        return;
    }
    if (a.macro_depth >= max_macro_depth) {
        barf_at(a, r.origin, ".rept and macro calls nested deeper than %zu", max_macro_depth);
        end_expansions(a);
        return;
    }
    std::uint64_t lines = std::uint64_t(r.lines.size()) * std::uint64_t(r.count);
    if (a.expanded_lines + lines > max_expanded_lines) {
        if (!a.expansion_limit_reported)
            barf_at(a, r.origin, "macro expansions and repetitions make more than %zu lines; .rept is not expanded",
                    max_expanded_lines);
        a.expansion_limit_reported = true;
        end_expansions(a);
        return;
    }
    a.expanded_lines += std::size_t(lines);
    input_frame f;
    f.file = current_file(a);
    f.lines = std::move(r.lines);
    f.line_nbrs = std::move(r.line_nbrs);
    f.next = f.lines.size();  // next_repetition begins the first
    f.rept_count = f.rept_left = r.count;
    f.rept_sym = r.counter;
    f.rept_at = r.at;
    set_call_context(a, f, " (in repetition 1 of .rept at " + r.at + ")");
    // For the debug file: outside every macro, the call is the .rept line.
    f.macro_name = ".rept";
    if (f.macro_level == 1) {
        const std::size_t colon = r.at.rfind(':');
        f.call_file = r.at.substr(0, colon);
        f.call_line = colon == std::string::npos ? 0 : std::atoi(r.at.c_str() + colon + 1);
    }
    push_expansion(a, std::move(f));
}

}  // namespace

bool collect_rept_line(State& a) {
    if (!a.repeating) return false;
    rept_def& r = *a.repeating;
    std::string op = operation_field(a.line);
    if (string_equal(op, ".endr")) {
        if (r.nested == 0) {
            start_repetitions(a);
            return true;
        }
        --r.nested;
    } else if (string_equal(op, ".rept")) {
        ++r.nested;
    }
    r.lines.push_back(a.line);
    r.line_nbrs.push_back(a.line_nbr);
    return true;
}

void end_rept_at_eof(State& a) {
    barf_at(a, a.repeating->origin, ".rept without .endr at the end of the file");
    a.repeating.reset();
}

bool next_repetition(State& a) {
    input_frame& f = a.inputs.back();
    if (!f.is_macro || f.rept_left <= 0) return false;
    std::int32_t k = f.rept_count - f.rept_left;
    --f.rept_left;
    f.next = 0;
    f.local_scope = ++a.next_scope;  // @ labels are new in each repetition
    if (k > 0) {
        // Messages about its lines name the repetition.
        std::string own = " (in repetition " + std::to_string(k + 1) + " of .rept at " + f.rept_at + ")";
        f.context = own + f.context.substr(f.own_call.size());
        if (f.macro_level == 1) f.outer_call = own;
        f.own_call = own;
        f.serial = ++a.frames_pushed;
    }
    if (f.rept_sym) set_counter(*f.rept_sym, k);
    return true;
}

}  // namespace orva
