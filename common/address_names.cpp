#include "address_names.h"

#include <algorithm>

namespace orv::names {

namespace {

// Whether a names addr better than b, both standing at one address; mod is
// the module whose bytes hold addr.
bool better(const Label& a, const Label& b, int mod) {
    const bool a_here = mod >= 0 && a.module == mod, b_here = mod >= 0 && b.module == mod;
    if (a_here != b_here) return a_here;
    if (a.local != b.local) return !a.local;
    return a.global && !b.global;
}

}  // namespace

void sort_labels(std::vector<Label>& labels) {
    std::stable_sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.addr < b.addr; });
}

Labels from_debug_info(const orv::dbg::DebugInfo& info) {
    Labels out;
    for (const orv::dbg::Module& m : info.modules) out.modules.push_back({m.base, m.base + m.size});
    for (const orv::dbg::Symbol& y : info.symbols) {
        if (!orv::dbg::label_p(y.kind) || y.value < 0) continue;
        const bool local = y.kind == orv::dbg::SymKind::local;
        out.labels.push_back({local && !y.scope.empty() ? y.scope + y.name : y.name,
                              unsigned(y.value) & 0xFFFF, local, y.file, y.line, y.module,
                              y.kind == orv::dbg::SymKind::export_label});
    }
    sort_labels(out.labels);
    return out;
}

Labels from_map(const orv::map::LinkMap& map) {
    Labels out;
    for (const orv::map::MapModule& m : map.modules) out.modules.push_back({m.from, m.to});
    for (const orv::map::MapSymbol& y : map.symbols)
        if (y.kind == 'R') out.labels.push_back({y.name, y.value & 0xFFFF, false, -1, 0, -1, true});
    sort_labels(out.labels);
    return out;
}

void take_modules(Labels& l, const Labels& known) {
    l.modules = known.modules;
    for (Label& x : l.labels) {
        if (x.module >= 0) continue;
        auto it = std::lower_bound(known.labels.begin(), known.labels.end(), x.addr,
                                   [](const Label& k, unsigned a) { return k.addr < a; });
        for (; it != known.labels.end() && it->addr == x.addr; ++it)
            if (it->name == x.name) {
                x.module = it->module;
                x.file = it->file;
                x.line = it->line;
                break;
            }
    }
}

int module_at(const std::vector<Span>& modules, unsigned addr) {
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (addr >= modules[i].from && addr < modules[i].to) return int(i);
    return -1;
}

const Label* label_for(const std::vector<Label>& labels, const std::vector<Span>& modules, unsigned addr,
                       bool locals) {
    const int mod = module_at(modules, addr);
    auto it = std::upper_bound(labels.begin(), labels.end(), addr,
                               [](unsigned a, const Label& l) { return a < l.addr; });
    const Label* best = nullptr;
    while (it != labels.begin()) {
        --it;
        if (best && it->addr != best->addr) break;  // the nearest address with a label that counts is done
        if (it->local && !locals) continue;
        // A label of another module names none of this one's bytes.
        if (mod >= 0 && it->module >= 0 && it->module != mod) continue;
        // Going down, an equal one was defined earlier.
        if (!best || !better(*best, *it, mod)) best = &*it;
    }
    return best;
}

const Label* label_exactly_at(const Labels& l, unsigned addr, bool locals) {
    const Label* found = label_for(l, addr, locals);
    return found && found->addr == addr ? found : nullptr;
}

std::string label_text(const Labels& l, unsigned addr, bool locals) {
    const Label* found = label_for(l, addr, locals);
    if (!found) return "";
    return found->addr == addr ? found->name : found->name + "+" + std::to_string(addr - found->addr);
}

}  // namespace orv::names
