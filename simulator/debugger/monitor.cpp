#include "monitor.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "examine.h"
#include "expression.h"
#include "reverse.h"
#include "terminal_input.h"

namespace orvsim::dbg {

namespace {

struct Monitor {
    Debugger& d;
    const MonitorIo& io;
    bool quit = false;
    // Source files read for list, by file index.
    std::vector<std::vector<std::string>> sources;
    std::vector<bool> sources_read;
};

void say(Monitor& mon, const std::string& text) {
    std::fputs(text.c_str(), mon.io.out);
    std::fputc('\n', mon.io.out);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", v & 0xFFFF);
    return buf;
}

// Says a note of a word read as a name that is a hex number too.
void note(Monitor& mon, const std::string& text) {
    if (!text.empty()) std::fputs(text.c_str(), mon.io.out);
}

// A location to one address; prints why not and returns nothing.
std::optional<unsigned> one_address(Monitor& mon, const std::string& text) {
    const Resolved r = resolve_location(mon.d.syms, text, &mon.d.m);
    if (r.addrs.empty()) {
        say(mon, r.why);
        return std::nullopt;
    }
    note(mon, r.note);
    return r.addrs[0];
}

// An expression's value now; prints why not and returns nothing.
std::optional<std::int64_t> value_of(Monitor& mon, const std::string& text) {
    std::string why;
    const std::optional<Expression> e = parse_expression(mon.d.syms, text, why);
    const std::optional<std::int64_t> v = e ? evaluate(*e, mon.d.m, why) : std::nullopt;
    if (!v) {
        say(mon, why);
        return std::nullopt;
    }
    note(mon, both_note(*e));
    return v;
}

std::optional<unsigned> count_arg(Monitor& mon, const std::vector<std::string>& w, std::size_t i,
                                  unsigned fallback) {
    if (w.size() <= i) return fallback;
    const auto n = parse_number(w[i]);
    if (!n || *n == 0 || *n > 0x10000) {
        say(mon, "bad count: " + w[i]);
        return std::nullopt;
    }
    return *n;
}

// Where Ctrl-C asks the running program to pause.
std::atomic<bool>* interrupt_target = nullptr;

void on_interrupt(int) {
    if (interrupt_target) interrupt_target->store(true, std::memory_order_relaxed);
}

// Runs go() with Ctrl-C pausing the run rather than ending orvsim; the
// handler before is put back whole, flags and all.
StopInfo pausable(Monitor& mon, const std::function<StopInfo()>& go) {
    mon.d.pause = false;
    interrupt_target = &mon.d.pause;
    struct sigaction pausing {}, before {};
    pausing.sa_handler = on_interrupt;
    sigemptyset(&pausing.sa_mask);
    pausing.sa_flags = SA_RESTART;
    sigaction(SIGINT, &pausing, &before);
    const StopInfo stop = go();
    sigaction(SIGINT, &before, nullptr);
    interrupt_target = nullptr;
    return stop;
}

void run_and_report(Monitor& mon, Mode mode) {
    if (ended(mon.d)) {
        say(mon, "the program has ended (" + describe(mon.d, {Reason::ended}) + ")");
        return;
    }
    if (mode == Mode::finish && mon.d.frames.empty()) {
        say(mon, "finish: no routine to return from");
        return;
    }
    const StopInfo stop = pausable(mon, [&] { return resume(mon.d, mode); });
    if (mon.d.m.out) std::fflush(mon.d.m.out);
    say(mon, describe(mon.d, stop));
}

// The rest of line after its first n words, without the blanks around it.
std::string rest_of(const std::string& line, std::size_t n) {
    std::size_t at = 0;
    auto blanks = [&] {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    };
    for (std::size_t i = 0; i < n; ++i) {
        blanks();
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    }
    blanks();
    std::string rest = line.substr(at);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
    return rest;
}

// "breakpoint 1 at $0414 INNER if X == 3, 2 hits, 1 to ignore"
std::string point_text(const Monitor& mon, const Breakpoint& b) {
    std::string text = (b.logpoint ? "logpoint " : "breakpoint ") + std::to_string(b.id) + " at";
    for (unsigned a : b.addrs) text += " " + describe_address(mon.d.syms, a);
    if (b.condition) text += " if " + b.condition->text;
    if (b.logpoint) text += ": " + b.message;
    if (b.hits) text += ", " + std::to_string(b.hits) + (b.hits == 1 ? " hit" : " hits");
    if (b.ignore) text += ", " + std::to_string(b.ignore) + " to ignore";
    return text;
}

void reverse_and_report(Monitor& mon, Back mode) {
    if (mon.d.history.capacity == 0) return say(mon, "no history is kept (--history 0)");
    if (mode == Back::finish && mon.d.frames.empty()) return say(mon, "reverse-finish: no routine to go back out of");
    say(mon, describe(mon.d, pausable(mon, [&] { return reverse(mon.d, mode); })));
}

void list_points(Monitor& mon) {
    if (mon.d.breaks.empty() && mon.d.watches.empty()) say(mon, "no breakpoints or watchpoints");
    for (const Breakpoint& b : mon.d.breaks) say(mon, point_text(mon, b));
    for (const Watchpoint& w : mon.d.watches)
        say(mon, "watchpoint " + std::to_string(w.id) + " on " + hex4(w.from) + "-" + hex4(w.from + w.length - 1) +
                     (w.on_read ? " (read)" : " (write)"));
}

// break LOC [if EXPR]; logpoint LOC MESSAGE.
void cmd_break(Monitor& mon, const std::vector<std::string>& w, const std::string& line, bool logpoint) {
    if (w.size() < 2) return logpoint ? say(mon, "usage: logpoint LOC MESSAGE") : list_points(mon);
    if (logpoint && w.size() < 3) return say(mon, "usage: logpoint LOC MESSAGE");
    if (!logpoint && w.size() > 2 && (w[2] != "if" || w.size() < 4)) return say(mon, "usage: break LOC [if EXPR]");
    std::string why, notes;
    const Breakpoint* b = add_breakpoint(mon.d, w[1], why);
    if (!b) return say(mon, why);
    notes = why;
    const int id = b->id;
    Breakpoint& made = *find_breakpoint(mon.d, id);
    const bool ok = logpoint ? set_log_message(made, mon.d.syms, rest_of(line, 2), why)
                             : w.size() < 3 || set_condition(mon.d, id, rest_of(line, 3), why);
    if (!ok) {
        delete_point(mon.d, id);
        return say(mon, why);
    }
    say(mon, point_text(mon, made));
    note(mon, notes);
    if (!logpoint && w.size() > 2) note(mon, why);
}

// The breakpoint numbered w[1], or null having said why.
Breakpoint* numbered(Monitor& mon, const std::vector<std::string>& w, const char* usage) {
    if (w.size() < 2) {
        say(mon, usage);
        return nullptr;
    }
    const auto n = parse_number(w[1]);
    Breakpoint* b = n && *n < 0x80000000u ? find_breakpoint(mon.d, static_cast<int>(*n)) : nullptr;
    if (!b) say(mon, "no breakpoint " + w[1]);
    return b;
}

void cmd_condition(Monitor& mon, const std::vector<std::string>& w, const std::string& line) {
    Breakpoint* b = numbered(mon, w, "usage: condition N [EXPR]");
    if (!b) return;
    std::string why;
    if (!set_condition(mon.d, b->id, rest_of(line, 2), why)) return say(mon, why);
    say(mon, point_text(mon, *b));
    note(mon, why);
}

void cmd_ignore(Monitor& mon, const std::vector<std::string>& w) {
    if (w.size() != 3) return say(mon, "usage: ignore N COUNT");
    Breakpoint* b = numbered(mon, w, "usage: ignore N COUNT");
    if (!b) return;
    const auto n = parse_number(w[2]);
    if (!n) return say(mon, "bad count: " + w[2]);
    b->ignore = *n;
    say(mon, point_text(mon, *b));
}

void cmd_watch(Monitor& mon, const std::vector<std::string>& w, bool on_read) {
    if (w.size() < 2) return say(mon, "usage: " + w[0] + " LOC[,LEN]");
    std::string loc = w[1];
    unsigned length = 1;
    if (const auto comma = loc.find(','); comma != std::string::npos) {
        const auto n = parse_number(loc.substr(comma + 1));
        if (!n) return say(mon, "bad length in " + loc);
        length = *n;
        loc.resize(comma);
    }
    std::string why;
    const Watchpoint* p = add_watchpoint(mon.d, loc, length, on_read, why);
    if (!p) return say(mon, why);
    say(mon, "watchpoint " + std::to_string(p->id) + " on " + hex4(p->from) + "-" + hex4(p->from + p->length - 1) +
                 (on_read ? " (read)" : " (write)"));
    note(mon, why);
}

void cmd_delete(Monitor& mon, const std::vector<std::string>& w) {
    if (w.size() < 2) {
        delete_all_points(mon.d);
        return say(mon, "deleted all breakpoints and watchpoints");
    }
    const auto n = parse_number(w[1]);
    if (!n || !delete_point(mon.d, static_cast<int>(*n))) return say(mon, "no breakpoint or watchpoint " + w[1]);
    say(mon, "deleted " + w[1]);
}

void cmd_examine(Monitor& mon, const std::vector<std::string>& w) {
    if (w.size() < 2) return say(mon, "usage: x LOC [N]");
    const auto at = one_address(mon, w[1]);
    const auto n = count_arg(mon, w, 2, 16);
    if (!at || !n) return;
    for (unsigned row = 0; row < *n; row += 16) {
        std::string line = hex4(*at + row).substr(1) + " ";
        std::string chars;
        for (unsigned i = row; i < std::min(*n, row + 16); ++i) {
            const std::uint8_t b = mon.d.m.mem[(*at + i) & 0xFFFF];
            char buf[4];
            std::snprintf(buf, sizeof buf, " %02X", b);
            line += buf;
            chars += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
        }
        line.resize(4 + 1 + 16 * 3, ' ');
        say(mon, line + "  " + chars);
    }
}

void cmd_set(Monitor& mon, const std::vector<std::string>& w) {
    if (w.size() != 3) return say(mon, "usage: set REG VALUE or set LOC VALUE");
    const auto v = value_of(mon, w[2]);
    if (!v) return;
    if (*v < 0 || *v > 0xFFFF) return say(mon, "value does not fit: " + w[2]);
    if (const auto done = set_register(mon.d.m, w[1], static_cast<unsigned>(*v))) {
        if (!*done) return say(mon, "value does not fit: " + w[2]);
        return say(mon, registers_text(mon.d.m));
    }
    const auto at = one_address(mon, w[1]);
    if (!at) return;
    if (*v > 0xFF) return say(mon, "value does not fit in a byte: " + w[2]);
    mon.d.m.mem[*at] = static_cast<std::uint8_t>(*v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "$%04X = $%02X", *at, static_cast<unsigned>(*v));
    say(mon, buf);
}

void cmd_disas(Monitor& mon, const std::vector<std::string>& w) {
    unsigned at = mon.d.m.pc;
    if (w.size() > 1) {
        const auto a = one_address(mon, w[1]);
        if (!a) return;
        at = *a;
    }
    const auto n = count_arg(mon, w, 2, 10);
    if (!n) return;
    for (unsigned i = 0; i < *n; ++i) {
        at &= 0xFFFF;
        if (const Label* l = label_at_or_below(mon.d.syms, at); l && l->addr == at) say(mon, l->name + ":");
        const Disassembled insn = disassemble(mon.d, at);
        std::string line = (at == mon.d.m.pc ? "=> " : "   ") + hex4(at).substr(1) + "  " + insn.bytes;
        line.resize(3 + 4 + 2 + 8, ' ');
        say(mon, line + "  " + insn.text);
        at += insn.length;
    }
}

void cmd_where(Monitor& mon) {
    const std::vector<std::uint16_t> frames = stack_addresses(mon.d);
    for (std::size_t i = 0; i < frames.size(); ++i)
        say(mon, "#" + std::to_string(i) + "  " + describe_address(mon.d.syms, frames[i]));
}

const std::vector<std::string>* source_lines(Monitor& mon, int file) {
    const auto f = static_cast<std::size_t>(file);
    if (mon.sources.size() <= f) {
        mon.sources.resize(f + 1);
        mon.sources_read.resize(f + 1);
    }
    if (!mon.sources_read[f]) {
        mon.sources_read[f] = true;
        const SourceFile& sf = mon.d.syms.files[f];
        // Regular files only: a source the debug information names may be
        // a device or a FIFO by now.
        std::string text;
        orv::dbg::read_whole(sf.path.empty() ? sf.name : sf.path, text);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            std::string line = text.substr(at, nl - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            mon.sources[f].push_back(std::move(line));
            at = nl + 1;
        }
    }
    return mon.sources[f].empty() ? nullptr : &mon.sources[f];
}

void cmd_list(Monitor& mon) {
    const LineEntry* e = line_at(mon.d.syms, mon.d.m.pc);
    const std::vector<std::string>* text = e ? source_lines(mon, e->file) : nullptr;
    if (!text) return cmd_disas(mon, {"disas"});
    const unsigned first = e->line > 5 ? e->line - 5 : 1;
    const unsigned last = std::min<unsigned>(e->line + 5, static_cast<unsigned>(text->size()));
    say(mon, line_text(mon.d.syms, e));
    for (unsigned n = first; n <= last; ++n) {
        char head[16];
        std::snprintf(head, sizeof head, "%s%5u  ", n == e->line ? "=>" : "  ", n);
        say(mon, head + (*text)[n - 1]);
    }
}

void help(Monitor& mon) {
    say(mon,
        "Numbers are hex, with or without $ (0485, $485); +N is decimal, %N binary;\n"
        "a count N is decimal. A word that is a label and a hex number is the label.\n"
        "LOC is an address, a label (ROUTINE@LOCAL too), LABEL+N or file:line.\n"
        "break LOC (b)       stop at LOC; no LOC: list\n"
        "break LOC if EXPR   stop there when EXPR is not 0\n"
        "condition N [EXPR]  set (or clear) breakpoint N's condition\n"
        "ignore N COUNT      pass over the next COUNT hits of breakpoint N\n"
        "logpoint LOC MSG    at LOC print MSG, {EXPR} by its value, and go on\n"
        "EXPR: registers A X Y S P PC, flags N V D I Z C, names, numbers, [ADDR] a\n"
        "byte, [ADDR].w a word; + - * / & | as orva reads them (left to right), ^ the\n"
        "high and \\ the low byte; == != < <= > >=; && || !; ( ) groups\n"
        "delete [N]          delete breakpoint or watchpoint N, or all\n"
        "watch LOC[,LEN]     stop after a write to LEN bytes from LOC\n"
        "rwatch LOC[,LEN]    stop after a read of them\n"
        "continue (c)        run to the next stop\n"
        "step (s)            one source line, into calls\n"
        "stepi (si)          one instruction\n"
        "next (n)            one source line, over calls\n"
        "finish              run until the routine returns\n"
        "reverse-stepi (rsi) back one instruction\n"
        "reverse-step (rs)   back to the start of the line before, into calls\n"
        "reverse-next (rn)   the same, over calls\n"
        "reverse-finish      back to the call of the current routine\n"
        "reverse-continue (rc) back to the previous breakpoint or watchpoint hit\n"
        "                    (output written and input read are not taken back)\n"
        "regs (r)            the registers\n"
        "x LOC [N]           N bytes of memory (16)\n"
        "set REG VALUE       set A X Y S P PC or a flag N V D I Z C\n"
        "set LOC VALUE       set a byte of memory\n"
        "list                the source around the current line\n"
        "where (bt)          the call stack\n"
        "disas [LOC [N]]     N instructions (10) from LOC or the pc\n"
        "quit (q)            end the session");
}

void execute_command(Monitor& mon, const std::vector<std::string>& w, const std::string& line) {
    const std::string& c = w[0];
    if (c == "break" || c == "b") return cmd_break(mon, w, line, false);
    if (c == "logpoint" || c == "lp") return cmd_break(mon, w, line, true);
    if (c == "condition") return cmd_condition(mon, w, line);
    if (c == "ignore") return cmd_ignore(mon, w);
    if (c == "delete" || c == "d") return cmd_delete(mon, w);
    if (c == "watch") return cmd_watch(mon, w, false);
    if (c == "rwatch") return cmd_watch(mon, w, true);
    if (c == "continue" || c == "c") return run_and_report(mon, Mode::cont);
    if (c == "step" || c == "s") return run_and_report(mon, Mode::step);
    if (c == "stepi" || c == "si") return run_and_report(mon, Mode::stepi);
    if (c == "next" || c == "n") return run_and_report(mon, Mode::next);
    if (c == "finish") return run_and_report(mon, Mode::finish);
    if (c == "reverse-stepi" || c == "rsi") return reverse_and_report(mon, Back::stepi);
    if (c == "reverse-step" || c == "rs") return reverse_and_report(mon, Back::step);
    if (c == "reverse-next" || c == "rn") return reverse_and_report(mon, Back::next);
    if (c == "reverse-finish") return reverse_and_report(mon, Back::finish);
    if (c == "reverse-continue" || c == "rc") return reverse_and_report(mon, Back::cont);
    if (c == "regs" || c == "r") return say(mon, registers_text(mon.d.m));
    if (c == "x") return cmd_examine(mon, w);
    if (c == "set") return cmd_set(mon, w);
    if (c == "list" || c == "l") return cmd_list(mon);
    if (c == "where" || c == "bt") return cmd_where(mon);
    if (c == "disas") return cmd_disas(mon, w);
    if (c == "help" || c == "h" || c == "?") return help(mon);
    if (c == "quit" || c == "q") {
        mon.quit = true;
        return;
    }
    say(mon, "unknown command: " + c + " (help lists them)");
}

// The longest command line (as the DAP server's longest header line).
constexpr std::size_t max_line = 4096;

void say_too_long(Monitor& mon) {
    say(mon, "line longer than " + std::to_string(max_line) + " bytes: ignored");
    std::fflush(mon.io.out);
}

// One line of a script, without its newline; false at the end of the input.
// A line longer than max_line is said as soon as it passes it, read to its
// end and dropped (line comes back empty), so that no input can fill memory.
bool read_line(Monitor& mon, std::string& line) {
    line.clear();
    bool too_long = false;
    for (int c; (c = std::getc(mon.io.in)) != EOF;) {
        if (c == '\n') return true;
        if (too_long) continue;
        if (line.size() == max_line) {
            too_long = true;
            line.clear();
            say_too_long(mon);
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

// What Tab completes: the commands, and every name the program has.
std::vector<std::string> command_names() {
    return {"break",        "condition",      "continue",         "delete", "disas", "finish", "help",
            "ignore",       "list",           "logpoint",         "next",   "quit",  "regs",   "reverse-continue",
            "reverse-finish", "reverse-next", "reverse-step",     "reverse-stepi", "rwatch", "set", "step",
            "stepi",        "watch",          "where"};
}

std::vector<std::string> program_names(const Symbols& syms) {
    std::vector<std::string> names;
    for (const Label& l : syms.labels) names.push_back(l.name);
    for (const auto& [name, value] : syms.values) names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace

int run_monitor(Debugger& d, const MonitorIo& io) {
    Monitor mon{d, io, false, {}, {}};
    d.say = [&mon](const std::string& text) { say(mon, text); };
    say(mon, describe(d, {Reason::entry}));
    // A terminal gets the prompt, line editing and history; a script is read
    // as it is.
    std::unique_ptr<TerminalInput> terminal;
    if (io.prompt)
        terminal = std::make_unique<TerminalInput>(io.in, io.out, command_names(), program_names(d.syms), io.history);
    std::string line;
    while (!mon.quit) {
        if (terminal) {
            const Input got = terminal->read("(orvsim) ", line);
            if (got == Input::end) break;
            if (got == Input::interrupted) continue;
            // A line typed or pasted at a terminal has the same limit.
            if (line.size() > max_line) {
                say_too_long(mon);
                continue;
            }
        } else if (!read_line(mon, line)) {
            break;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#') continue;
        execute_command(mon, w, line);
        std::fflush(io.out);
    }
    return ended(d) ? exit_status(d) : 0;
}

}  // namespace orvsim::dbg
