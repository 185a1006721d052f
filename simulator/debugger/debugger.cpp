#include "debugger.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace orvsim::dbg {

namespace {

constexpr std::uint8_t op_jsr = 0x20, op_rts = 0x60, op_brk = 0x00, op_rti = 0x40, op_txs = 0x9A;

// Keeps the frames in step with the instruction just run: JSR and an
// executed BRK push one; RTS, RTI and TXS drop those whose stack room has
// been given back.
void track_calls(Debugger& d, std::uint8_t op, std::uint16_t at, std::uint8_t s_before) {
    const bool logged = d.history.capacity != 0;
    const std::uint64_t count = d.m.instructions - 1;
    switch (op) {
    case op_jsr:
    case op_brk:
        d.frames.push_back({at, d.m.pc, s_before, op == op_brk});
        if (logged) d.frame_log.push_back({count, true, d.frames.back()});
        break;
    case op_rts:
    case op_rti:
    case op_txs:
        while (!d.frames.empty() && d.frames.back().s <= d.m.s) {
            if (logged) d.frame_log.push_back({count, false, d.frames.back()});
            d.frames.pop_back();
        }
        break;
    default: break;
    }
    // The log keeps no more than the history does.
    if (logged && d.frame_log.size() > 4096)
        while (!d.frame_log.empty() && d.frame_log.front().at < d.m.instructions - d.history.size)
            d.frame_log.pop_front();
}

void flow_hook(const Machine&, std::uint8_t op, std::uint16_t at, std::uint8_t s_before, void* d) {
    track_calls(*static_cast<Debugger*>(d), op, at, s_before);
}

// Whether breakpoint b, reached, stops the run: its condition holds, its
// ignore count is spent and it is no logpoint (which prints and goes on).
bool stops(Debugger& d, Breakpoint& b) {
    if (b.condition) {
        std::string why;
        const std::optional<std::int64_t> v = evaluate(*b.condition, d.m, why);
        if (!v) {
            d.say("breakpoint " + std::to_string(b.id) + ": " + why);
            return true;
        }
        if (*v == 0) return false;
    }
    ++b.hits;
    if (b.ignore) {
        --b.ignore;
        return false;
    }
    if (b.stop_at_hit && b.hits < b.stop_at_hit) return false;
    if (b.logpoint) {
        d.say(log_text(b, d.m));
        return false;
    }
    return true;
}

// The breakpoint that stops the run at addr, or null. Every breakpoint there
// counts its hit.
const Breakpoint* breakpoint_at(Debugger& d, unsigned addr) {
    const Breakpoint* stop = nullptr;
    for (Breakpoint& b : d.breaks)
        if (std::find(b.addrs.begin(), b.addrs.end(), addr) != b.addrs.end() && stops(d, b) && !stop) stop = &b;
    return stop;
}

// The watchpoint an access hit, or null.
const Watchpoint* watch_hit(const Debugger& d, const Access& a) {
    for (const Watchpoint& w : d.watches)
        if (w.on_read != a.write && a.addr >= w.from && a.addr < w.from + w.length) return &w;
    return nullptr;
}

// Whether a line step is done at the current pc.
bool line_step_done(const Debugger& d, const Run& run) {
    const LineEntry* e = line_at(d.syms, d.m.pc);
    if (!e) return false;
    if (run.file < 0) return true;
    return e->file != run.file || e->line != run.line || d.m.pc == run.line_addr;
}

}  // namespace

void refresh_maps(Debugger& d) {
    std::fill(d.break_map.begin(), d.break_map.end(), 0);
    std::fill(d.watch_map.begin(), d.watch_map.end(), 0);
    for (const Breakpoint& b : d.breaks)
        for (unsigned a : b.addrs) d.break_map[a & 0xFFFF] = 1;
    for (const Watchpoint& w : d.watches)
        for (unsigned a = w.from; a < w.from + w.length && a < 0x10000; ++a) d.watch_map[a] |= w.on_read ? 2 : 1;
}

const Breakpoint* add_breakpoint(Debugger& d, const std::string& location, std::string& why) {
    Resolved r = resolve_location(d.syms, location, &d.m);
    if (r.addrs.empty()) {
        why = r.why;
        return nullptr;
    }
    why = r.note;
    Breakpoint b;
    b.id = d.next_id++;
    b.addrs = std::move(r.addrs);
    b.text = location;
    b.file = r.file;
    b.line = r.line_used;
    d.breaks.push_back(std::move(b));
    // The maps gain its addresses alone: a client may set many at once.
    for (unsigned a : d.breaks.back().addrs) d.break_map[a & 0xFFFF] = 1;
    return &d.breaks.back();
}

const Watchpoint* add_watchpoint(Debugger& d, const std::string& location, unsigned length, bool on_read,
                                 std::string& why) {
    const Resolved r = resolve_location(d.syms, location, &d.m);
    if (r.addrs.empty()) {
        why = r.why;
        return nullptr;
    }
    why = r.note;
    if (length == 0 || length > 0x10000 - r.addrs[0]) {  // (a sum could wrap)
        why = "bad length " + std::to_string(length);
        return nullptr;
    }
    d.watches.push_back({d.next_id++, r.addrs[0], length, on_read, location});
    for (unsigned a = r.addrs[0]; a < r.addrs[0] + length; ++a) d.watch_map[a] |= on_read ? 2 : 1;
    return &d.watches.back();
}

bool delete_point(Debugger& d, int id) {
    const auto b = std::find_if(d.breaks.begin(), d.breaks.end(), [&](const Breakpoint& x) { return x.id == id; });
    const auto w = std::find_if(d.watches.begin(), d.watches.end(), [&](const Watchpoint& x) { return x.id == id; });
    if (b != d.breaks.end())
        d.breaks.erase(b);
    else if (w != d.watches.end())
        d.watches.erase(w);
    else
        return false;
    refresh_maps(d);
    return true;
}

void delete_points(Debugger& d, const std::vector<int>& ids) {
    const std::unordered_set<int> gone(ids.begin(), ids.end());
    std::erase_if(d.breaks, [&](const Breakpoint& x) { return gone.count(x.id) != 0; });
    std::erase_if(d.watches, [&](const Watchpoint& x) { return gone.count(x.id) != 0; });
    refresh_maps(d);
}

void delete_all_points(Debugger& d) {
    d.breaks.clear();
    d.watches.clear();
    refresh_maps(d);
}

Breakpoint* find_breakpoint(Debugger& d, int id) {
    for (Breakpoint& b : d.breaks)
        if (b.id == id) return &b;
    return nullptr;
}

bool set_condition(Debugger& d, int id, const std::string& text, std::string& why) {
    Breakpoint* b = find_breakpoint(d, id);
    if (!b) {
        why = "no breakpoint " + std::to_string(id);
        return false;
    }
    if (text.empty()) {
        b->condition.reset();
        return true;
    }
    std::optional<Expression> e = parse_expression(d.syms, text, why);
    if (!e) return false;
    b->condition = std::move(e);
    why = both_note(*b->condition);
    return true;
}

bool set_log_message(Breakpoint& b, const Symbols& syms, const std::string& message, std::string& why) {
    std::vector<LogPart> parts;
    for (std::size_t at = 0; at < message.size();) {
        const std::size_t open = message.find('{', at);
        if (open == std::string::npos) {
            parts.push_back({message.substr(at), std::nullopt});
            break;
        }
        const std::size_t close = message.find('}', open);
        if (close == std::string::npos) {
            why = "a { without its } in " + message;
            return false;
        }
        if (open > at) parts.push_back({message.substr(at, open - at), std::nullopt});
        std::optional<Expression> e = parse_expression(syms, message.substr(open + 1, close - open - 1), why);
        if (!e) return false;
        parts.push_back({"", std::move(e)});
        at = close + 1;
    }
    b.logpoint = true;
    b.message = message;
    b.log = std::move(parts);
    return true;
}

std::string log_text(const Breakpoint& b, const Machine& m) {
    std::string text;
    for (const LogPart& p : b.log) {
        if (!p.value) {
            text += p.text;
            continue;
        }
        std::string why;
        const std::optional<std::int64_t> v = evaluate(*p.value, m, why);
        text += v ? hex_value(*v) : "<" + why + ">";
    }
    return text;
}

bool ended(const Debugger& d) { return d.end != Stop::none; }

StopInfo resume(Debugger& d, Mode mode) {
    Run run;
    run.mode = mode;
    return resume(d, run);
}

namespace {

// Instructions of a continued run between two looks at d.pause.
constexpr std::uint64_t chunk = std::uint64_t(1) << 22;

// Continues through the simulator's hooked run, a chunk at a time.
StopInfo continue_run(Debugger& d, std::uint64_t budget, bool first) {
    Machine& m = d.m;
    StopInfo stop;
    DebugHooks h;
    h.breaks = d.break_map.data();
    h.watches = d.watches.empty() ? nullptr : d.watch_map.data();
    h.flow = flow_hook;
    h.context = &d;
    h.history = d.history.capacity ? &d.history : nullptr;
    for (std::uint64_t done = 0;;) {
        if (!first) {
            if (const Breakpoint* b = d.break_map[m.pc] ? breakpoint_at(d, m.pc) : nullptr) {
                stop.reason = Reason::breakpoint;
                stop.id = b->id;
                return stop;
            }
            if (d.pause.exchange(false, std::memory_order_relaxed)) {
                stop.reason = Reason::pause;
                return stop;
            }
        }
        first = false;
        std::uint64_t n = chunk;
        if (budget) {
            if (done >= budget) {
                stop.reason = Reason::running;
                return stop;
            }
            n = std::min(n, budget - done);
        }
        if (d.max_steps) {
            if (m.instructions >= d.max_steps) {
                d.end = Stop::step_limit;
                stop.reason = Reason::ended;
                return stop;
            }
            n = std::min(n, d.max_steps - m.instructions);
        }
        const std::uint64_t before = m.instructions;
        const Stop end = run_hooked(m, n, h);
        done += m.instructions - before;
        if (end != Stop::none) {
            d.end = end;
            stop.reason = Reason::ended;
            return stop;
        }
        if (h.hit == DebugHooks::Hit::breakpoint) {
            if (const Breakpoint* b = breakpoint_at(d, m.pc)) {
                stop.reason = Reason::breakpoint;
                stop.id = b->id;
                return stop;
            }
            first = true;  // reached and passed over: not counted again
        } else if (h.hit == DebugHooks::Hit::watch) {
            const Access a{h.access, h.write};
            if (const Watchpoint* w = watch_hit(d, a)) {
                stop.reason = Reason::watchpoint;
                stop.id = w->id;
                stop.access = a;
                stop.by = h.by;
                stop.value = m.mem[a.addr];
                return stop;
            }
        }
    }
}

}  // namespace

StopInfo resume(Debugger& d, Run& run, std::uint64_t budget) {
    Machine& m = d.m;
    StopInfo stop;
    if (ended(d)) {
        stop.reason = Reason::ended;
        return stop;
    }
    bool first = !run.begun;
    if (!run.begun) {
        run.begun = true;
        run.depth = d.frames.size();
        if (const LineEntry* e = line_at(d.syms, m.pc); e && (run.mode == Mode::step || run.mode == Mode::next)) {
            run.file = e->file;
            run.line = e->line;
            run.line_addr = e->addr;
        }
    }
    if (run.mode == Mode::cont) return continue_run(d, budget, first);
    const bool watching = !d.watches.empty();
    for (std::uint64_t done = 0;; ++done) {
        if (!first && d.break_map[m.pc]) [[unlikely]] {
            if (const Breakpoint* b = breakpoint_at(d, m.pc)) {
                stop.reason = Reason::breakpoint;
                stop.id = b->id;
                return stop;
            }
        }
        first = false;
        if ((done & 0xFFF) == 0 && done) {
            if (d.pause.exchange(false, std::memory_order_relaxed)) {
                stop.reason = Reason::pause;
                return stop;
            }
            if (budget && done >= budget) {
                stop.reason = Reason::running;
                return stop;
            }
        }
        if (d.max_steps && m.instructions >= d.max_steps) [[unlikely]] {
            d.end = Stop::step_limit;
            stop.reason = Reason::ended;
            return stop;
        }
        Access touched{};
        const bool watched = watching && touches_watched(m, d.watch_map.data(), touched);
        const std::uint16_t at = m.pc;
        const std::uint8_t op = m.mem[at];
        const std::uint8_t s = m.s;
        const std::uint64_t count = m.instructions;
        if (d.history.capacity) record_on(d.history, m);
        orvsim::step(m);
        if (m.instructions == count && d.history.capacity) --d.history.size;  // it did not run
        if (m.stop != Stop::none) [[unlikely]] {
            // BRK and undocumented opcodes end the run without executing.
            d.end = m.stop;
            stop.reason = Reason::ended;
            return stop;
        }
        if (op == op_jsr || op == op_rts || op == op_brk || op == op_rti || op == op_txs) track_calls(d, op, at, s);
        if (watched) {
            if (const Watchpoint* w = watch_hit(d, touched)) {
                stop.reason = Reason::watchpoint;
                stop.id = w->id;
                stop.access = touched;
                stop.by = at;
                stop.value = m.mem[touched.addr];
                return stop;
            }
        }
        switch (run.mode) {
        case Mode::cont: break;
        case Mode::stepi: stop.reason = Reason::step; return stop;
        case Mode::nexti:
            if (d.frames.size() <= run.depth) {
                stop.reason = Reason::step;
                return stop;
            }
            break;
        case Mode::finish:
            if (d.frames.size() < run.depth) {
                stop.reason = Reason::finish;
                return stop;
            }
            break;
        case Mode::next:
            if (d.frames.size() > run.depth) break;  // inside a call: run it through
            [[fallthrough]];
        case Mode::step:
            if (run.file < 0 && run.mode == Mode::step) {
                stop.reason = Reason::step;
                return stop;
            }
            if (run.file < 0 ? d.frames.size() <= run.depth : line_step_done(d, run)) {
                stop.reason = Reason::step;
                return stop;
            }
            break;
        }
    }
}

int exit_status(const Debugger& d) { return exit_status_of(d.m, d.end); }

std::string describe(const Debugger& d, const StopInfo& stop) {
    const std::string where = describe_address(d.syms, d.m.pc);
    switch (stop.reason) {
    case Reason::entry: return "entry at " + where;
    case Reason::breakpoint: return "breakpoint " + std::to_string(stop.id) + " at " + where;
    case Reason::watchpoint: {
        char value[16];
        std::snprintf(value, sizeof value, "$%02X", stop.value);
        const std::string what = stop.access.write ? std::string(": wrote ") + value + " to " : ": read ";
        return "watchpoint " + std::to_string(stop.id) + " at " + where + what +
               describe_address(d.syms, stop.access.addr) + " at " + describe_address(d.syms, stop.by);
    }
    case Reason::step: return "step at " + where;
    case Reason::finish: return "finish at " + where;
    case Reason::pause: return "paused at " + where;
    case Reason::running: return "running at " + where;
    case Reason::history_start:
        return "the history begins here, at instruction " + std::to_string(d.m.instructions) + ": " + where;
    case Reason::ended: break;
    }
    std::string text = "exited with status " + std::to_string(exit_status(d));
    const std::string why = describe_stop(d.m, d.end, d.max_steps);
    if (!why.empty()) text += ": " + why;
    if (const std::string hint = stop_hint(d.m, d.end); !hint.empty()) text += "\n" + hint;
    return text;
}

std::vector<std::uint16_t> stack_addresses(const Debugger& d) {
    std::vector<std::uint16_t> out{d.m.pc};
    for (auto it = d.frames.rbegin(); it != d.frames.rend(); ++it) out.push_back(it->call);
    return out;
}

}  // namespace orvsim::dbg
