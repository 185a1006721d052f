#include "reverse.h"

#include <algorithm>

namespace orvsim::dbg {

namespace {

// Takes the last instruction back with its changes of the call stack.
bool undo_one(Debugger& d) {
    if (!undo(d.history, d.m)) return false;
    while (!d.frame_log.empty() && d.frame_log.back().at >= d.m.instructions) {
        const FrameEvent& e = d.frame_log.back();
        if (e.pushed) {
            if (!d.frames.empty()) d.frames.pop_back();
        } else {
            d.frames.push_back(e.frame);
        }
        d.frame_log.pop_back();
    }
    d.end = Stop::none;
    return true;
}

bool same_line(const LineEntry* a, const LineEntry* b) {
    return a == b || (a && b && a->file == b->file && a->line == b->line);
}

// Whether the breakpoint there would stop a forward run at it (its
// condition holds); reversing counts no hits.
bool breakpoint_holds(Debugger& d, unsigned addr, int& id) {
    for (const Breakpoint& b : d.breaks) {
        if (b.logpoint || std::find(b.addrs.begin(), b.addrs.end(), addr) == b.addrs.end()) continue;
        std::string why;
        if (b.condition) {
            const auto v = evaluate(*b.condition, d.m, why);
            if (v && *v == 0) continue;
        }
        id = b.id;
        return true;
    }
    return false;
}

const Watchpoint* watch_hit(const Debugger& d, const Access& a) {
    for (const Watchpoint& w : d.watches)
        if (w.on_read != a.write && a.addr >= w.from && a.addr < w.from + w.length) return &w;
    return nullptr;
}

}  // namespace

std::size_t default_history_steps() { return history_steps_in(std::size_t(256) << 20); }

void set_history(Debugger& d, std::size_t steps) {
    d.history = History{};
    d.history.capacity = steps;
    d.frame_log.clear();
}

StopInfo reverse(Debugger& d, Back mode) {
    Machine& m = d.m;
    StopInfo stop;
    stop.reason = Reason::step;
    const std::size_t depth = d.frames.size();
    const LineEntry* from = line_at(d.syms, m.pc);
    bool left_line = false;  // step, next: the line it began on is behind
    for (std::uint64_t done = 0;; ++done) {
        if ((done & 0xFFF) == 0xFFF && d.pause.exchange(false, std::memory_order_relaxed)) {
            stop.reason = Reason::pause;
            return stop;
        }
        if (!undo_one(d)) {
            stop.reason = Reason::history_start;
            return stop;
        }
        switch (mode) {
        case Back::stepi: return stop;
        case Back::finish:
            if (d.frames.size() < depth) {
                stop.reason = Reason::finish;
                return stop;
            }
            break;
        case Back::next:
            if (d.frames.size() > depth) break;  // inside a call: back through it
            [[fallthrough]];
        case Back::step: {
            const LineEntry* here = line_at(d.syms, m.pc);
            if (!here || d.syms.lines.empty()) {
                if (mode == Back::step || d.frames.size() <= depth) return stop;
                break;
            }
            if (!left_line) {
                left_line = !same_line(here, from) || d.frames.size() != depth;
                if (!left_line) break;
            }
            // At the first instruction of this run of the line: the one
            // before it is on another line, or in another routine.
            const HistoryStep* before = last_step(d.history);
            if (!before || !same_line(line_at(d.syms, before->pc), here)) return stop;
            break;
        }
        case Back::cont: {
            if (d.break_map[m.pc] && breakpoint_holds(d, m.pc, stop.id)) {
                stop.reason = Reason::breakpoint;
                return stop;
            }
            // A watchpoint's hit is the moment after the instruction that
            // touched: that one runs again. The hit a run begins at is behind
            // it already.
            Access touched{};
            if (done && !d.watches.empty() && touches_watched(m, d.watch_map.data(), touched) && watch_hit(d, touched))
                return resume(d, Mode::stepi);
            break;
        }
        }
    }
}

}  // namespace orvsim::dbg
