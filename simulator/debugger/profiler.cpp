#include "profiler.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace orvsim::dbg {

Stop run_profiled(Machine& m, std::uint64_t max_steps, Profile& p) {
    m.stop = Stop::none;
    p.entry = m.pc;
    std::uint64_t* const cycles = p.cycles.data();
    std::uint64_t* const counts = p.instructions.data();
    for (;;) {
        if (max_steps && m.instructions >= max_steps) [[unlikely]] {
            m.stop = Stop::step_limit;
            break;
        }
        const std::uint16_t at = m.pc;
        const std::uint8_t op = m.mem[at];
        const std::uint64_t c0 = m.cycles, i0 = m.instructions;
        orvsim::step(m);
        // BRK and undocumented opcodes may stop the run without executing.
        if (m.instructions == i0) [[unlikely]]
            break;
        ++counts[at];
        cycles[at] += m.cycles - c0;
        if (op == 0x20) ++p.calls[m.pc];
        if (m.stop != Stop::none) [[unlikely]]
            break;
    }
    return m.stop;
}

namespace {

struct Row {
    std::string name;
    std::uint64_t cycles = 0, instructions = 0, calls = 0;
};

std::string format(const std::vector<Row>& rows, std::uint64_t total_cycles, std::uint64_t total_insns,
                   const char* what) {
    std::string out;
    char buf[256];
    std::snprintf(buf, sizeof buf, "profile: %llu cycles, %llu instructions\n",
                  static_cast<unsigned long long>(total_cycles), static_cast<unsigned long long>(total_insns));
    out += buf;
    std::snprintf(buf, sizeof buf, "%14s %7s %14s %10s  %s\n", "cycles", "%", "instructions", "calls", what);
    out += buf;
    for (const Row& r : rows) {
        const double pct = total_cycles ? 100.0 * static_cast<double>(r.cycles) / static_cast<double>(total_cycles) : 0;
        std::snprintf(buf, sizeof buf, "%14llu %6.2f%% %14llu %10llu  ", static_cast<unsigned long long>(r.cycles),
                      pct, static_cast<unsigned long long>(r.instructions),
                      static_cast<unsigned long long>(r.calls));
        out += buf + r.name + "\n";
    }
    return out;
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", v);
    return buf;
}

}  // namespace

std::string profile_report(const Profile& p, const Symbols& s, bool by_line) {
    std::uint64_t total_cycles = 0, total_insns = 0;
    for (unsigned a = 0; a < 0x10000; ++a) {
        total_cycles += p.cycles[a];
        total_insns += p.instructions[a];
    }
    // Each address goes to a key: its routine's start, or its line's index.
    std::map<std::uint64_t, Row> rows;
    if (by_line) {
        for (unsigned a = 0; a < 0x10000; ++a) {
            if (!p.instructions[a] && !p.calls[a]) continue;
            const LineEntry* e = line_at(s, a);
            const std::uint64_t key = e ? (std::uint64_t(e->file + 1) << 32 | e->line) : (std::uint64_t(1) << 63 | a);
            Row& r = rows[key];
            if (r.name.empty()) r.name = e ? line_text(s, e) : hex4(a) + " (no line)";
            r.cycles += p.cycles[a];
            r.instructions += p.instructions[a];
            r.calls += p.calls[a];
        }
    } else {
        bool labels = false;
        for (const Label& l : s.labels) labels = labels || !l.local;
        // Without labels, routines begin at the entry and at every JSR target.
        std::vector<unsigned> starts{p.entry};
        if (!labels)
            for (unsigned a = 0; a < 0x10000; ++a)
                if (p.calls[a]) starts.push_back(a);
        std::sort(starts.begin(), starts.end());
        for (unsigned a = 0; a < 0x10000; ++a) {
            if (!p.instructions[a] && !p.calls[a]) continue;
            std::uint64_t key;
            std::string name;
            if (labels) {
                const Label* l = routine_at(s, a);
                key = l ? l->addr : std::uint64_t(1) << 32;
                name = l ? l->name + " (" + hex4(l->addr) + ")" : "(below every label)";
            } else {
                auto it = std::upper_bound(starts.begin(), starts.end(), a);
                key = it == starts.begin() ? std::uint64_t(1) << 32 : *std::prev(it);
                name = it == starts.begin() ? "(below the entry)" : hex4(static_cast<unsigned>(key));
            }
            Row& r = rows[key];
            if (r.name.empty()) r.name = name;
            r.cycles += p.cycles[a];
            r.instructions += p.instructions[a];
            r.calls += p.calls[a];
        }
    }
    std::vector<Row> sorted;
    for (auto& [key, row] : rows) sorted.push_back(std::move(row));
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) { return a.cycles > b.cycles; });
    return format(sorted, total_cycles, total_insns, by_line ? "line" : "routine");
}

}  // namespace orvsim::dbg
