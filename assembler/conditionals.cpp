/*
 * Keeps a stack of open conditionals and derives one flag from it, a.disabled, which tells whether
 * source lines are being skipped. A frame records on opening whether the lines around it were on,
 * so the innermost frame alone decides the flag. A further branch takes two calls: start_elif says
 * whether its condition is to be evaluated, and take_elif then stores the outcome.
 */
#include "conditionals.h"

#include <string>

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
        // The reused record may have been closed after its .else; its other fields are all set
        // below.
        c.in_else = false;
    }
    // Read before update_disabled below changes the flag: here it still describes the lines around
    // the directive.
    c.parent_on = !a.disabled;
    c.taken = c.parent_on && taken;
    c.current = c.taken;
    if (a.p.opcode) c.directive = *a.p.opcode;
    else c.directive.clear();
    c.line_nbr = a.line_nbr;
    c.text = a.line;
    c.place = keep_place(a, a.p.opcode_col);  // a missing .endc is reported at the directive
    update_disabled(a);
}

void direlse(State& a) {
    if (a.conds.empty()) {
        barf_col(a, a.p.opcode_col, ".else without .if");
        return;
    }
    if (a.conds.back().in_else) {
        barf_col(a, a.p.opcode_col, "a second .else in one conditional");
        return;
    }
    a.conds.back().in_else = true;
    update_disabled(a);
}

bool start_elif(State& a) {
    if (a.conds.empty()) {
        barf_col(a, a.p.opcode_col, "%s without .if", std::string(*a.p.opcode).c_str());
        return false;
    }
    cond_frame& c = a.conds.back();
    if (c.in_else) {
        barf_col(a, a.p.opcode_col, "%s after .else", std::string(*a.p.opcode).c_str());
        return false;
    }
    // The frame stays off until take_elif is called, so a.disabled is still true on this return.
    if (c.parent_on && !c.taken) return true;
    c.current = false;  // a branch before it was taken, or none is
    update_disabled(a);
    return false;
}

void take_elif(State& a, bool holds) {
    cond_frame& c = a.conds.back();
    c.current = holds;
    c.taken = holds;
    update_disabled(a);
}

void endcond(State& a) {
    if (a.conds.empty()) {
        barf_col(a, a.p.opcode_col, ".endc without .if");
        return;
    }
    a.spare_conds.push_back(std::move(a.conds.back()));
    a.conds.pop_back();
    update_disabled(a);
}

void close_conditionals(State& a, std::size_t depth) {
    while (a.conds.size() > depth) {
        cond_frame& c = a.conds.back();
        // c refers into conds, so the origin and the report are made before the pop.
        a.origins.push_back({c.line_nbr, c.text, c.place});
        barf_at(a, int(a.origins.size() - 1), "%s without .endc at the end of the file", c.directive.c_str());
        a.conds.pop_back();
    }
    update_disabled(a);
}

}  // namespace orva
