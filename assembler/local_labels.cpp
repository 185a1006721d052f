/*
 * Keeps equal @ names apart by storing each under its name, a blank and a scope number, so @loop
 * in scope 3 is "@loop 3". Definitions and uses both build that key through scoped_name, and
 * therefore meet only within one scope. Other names go to the symbol table unchanged.
 */
#include "local_labels.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "symbol_table.h"

namespace orva {

std::string scoped_name(const State& a, std::string_view name) {
    if (!is_local_name(name)) return std::string(name);
    // An input frame with its own scope overrides the current span.
    long scope = !a.inputs.empty() && a.inputs.back().local_scope >= 0 ? a.inputs.back().local_scope
                                                                        : a.local_span;
    // A blank cannot occur in a name, so no written name can meet this one.
    return std::string(name) + " " + std::to_string(scope);
}

// Without a blank, find gives npos and the whole name is returned.
std::string_view display_name(std::string_view name) { return name.substr(0, name.find(' ')); }

sym* lookup_name(State& a, std::string_view name) {
    if (!is_local_name(name)) return find_sym(a, name, true);
    sym* s = find_sym(a, scoped_name(a, name), true);
    // A forward use is recorded too; check_local_labels later skips those defined since.
    if (!(s->flags & sym_defined) && !a.local_uses.count(s)) a.local_uses.emplace(s, std::pair(keep_origin(a), std::string(name)));
    return s;
}

sym* defined_name(State& a, std::string_view name) {
    return is_local_name(name) ? find_sym(a, scoped_name(a, name), true) : find_sym(a, name, true);
}

void start_label_span(State& a) {
    // An ordinary label inside a frame with its own scope leaves the outer span running.
    if (a.inputs.empty() || a.inputs.back().local_scope < 0) a.local_span = ++a.next_scope;
}

void check_local_labels(State& a) {
    // In the order of their first uses.
    std::vector<std::pair<int, std::string>> unknown;
    for (const auto& [s, use] : a.local_uses)
        if (!(s->flags & sym_defined)) unknown.push_back(use);
    std::sort(unknown.begin(), unknown.end());
    for (const auto& [origin, name] : unknown) barf_at(a, origin, "unknown local label '%s'", name.c_str());
}

}  // namespace orva
