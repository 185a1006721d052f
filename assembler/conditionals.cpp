#include "conditionals.h"

#include "diagnostics.h"
#include "line_parser.h"

namespace orva {

namespace {

void update_disabled(State& a) { a.disabled = !a.conds.empty() && !a.conds.back().on(); }

}  // namespace

void open_conditional(State& a, bool taken) {
    cond_frame& c = a.conds.emplace_back();
    if (!a.spare_conds.empty()) {
        // A record closed before, whose strings are filled again without allocating.
        c = std::move(a.spare_conds.back());
        a.spare_conds.pop_back();
        c.in_else = false;
    }
    c.parent_on = !a.disabled;
    c.taken = c.parent_on && taken;
    if (a.p.opcode) c.directive = *a.p.opcode;
    else c.directive.clear();
    c.line_nbr = a.line_nbr;
    c.text = a.line;
    c.place = keep_place(a, a.p.opcode_col);  // a missing .endc is reported at the directive
    update_disabled(a);
}

void direlse(State& a) {
    if (a.conds.empty()) {
        barf(a, ".else without .if");
        return;
    }
    a.conds.back().in_else = !a.conds.back().in_else;
    update_disabled(a);
}

void endcond(State& a) {
    if (a.conds.empty()) {
        barf(a, ".endc without .if");
        return;
    }
    a.spare_conds.push_back(std::move(a.conds.back()));
    a.conds.pop_back();
    update_disabled(a);
}

void close_conditionals(State& a, std::size_t depth) {
    while (a.conds.size() > depth) {
        cond_frame& c = a.conds.back();
        a.origins.push_back({c.line_nbr, c.text, c.place});
        barf_at(a, int(a.origins.size() - 1), "%s without .endc at the end of the file", c.directive.c_str());
        a.conds.pop_back();
    }
    update_disabled(a);
}

}  // namespace orva
