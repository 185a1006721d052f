#include "test_run.h"

#include <cstdio>

#include "disassembler.h"

namespace orvsim::test {

namespace {

// Texts in traps end at their zero byte; a longer one is cut here.
constexpr std::size_t max_text = 4096;

std::uint16_t word_at(const Machine& m, unsigned at) {
    return static_cast<std::uint16_t>(m.mem[at & 0xFFFF] | m.mem[(at + 1) & 0xFFFF] << 8);
}

// The text from at up to its zero byte; next is set past the zero.
std::string text_at(const Machine& m, unsigned at, unsigned& next) {
    std::string text;
    while (text.size() < max_text && m.mem[at & 0xFFFF] != 0) text += char(m.mem[at++ & 0xFFFF]);
    next = at + 1;
    return text;
}

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%0*X", digits, v);
    return buf;
}

// "$0211", with "(RESULT+1)" after it for an address in the program's
// bytes with a label at or below it.
std::string address_name(const dbg::Symbols& s, std::uint16_t addr) {
    std::string name = hex(addr, 4);
    if (!dbg::line_at(s, addr)) return name;
    const std::string label = dbg::label_text(s, addr);
    return label.empty() ? name : name + " (" + label + ")";
}

// Output as a string constant: printable bytes as they are, \n, \r, \t,
// \\, \" and \xNN for the others.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') out += std::string("\\") + c;
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20 || u >= 0x7F) { char b[8]; std::snprintf(b, sizeof b, "\\x%02X", u); out += b; }
        else out += c;
    }
    return out + "\"";
}

const char* flag_letter(std::uint8_t mask) {
    switch (mask) {
    case flag_c: return "C";
    case flag_z: return "Z";
    case flag_i: return "I";
    case flag_d: return "D";
    case flag_v: return "V";
    case flag_n: return "N";
    default: return nullptr;
    }
}

// What an assertion trap at m.pc finds: "" when it holds (next is then the
// address after it), else why the test fails.
std::string check_trap(Session& t, unsigned& next) {
    const Machine& m = t.m;
    const unsigned at = m.pc + 4u;  // past BRK, the mark and the kind
    switch (static_cast<Trap>(m.mem[(m.pc + 3) & 0xFFFF])) {
    case Trap::fail: return text_at(m, at, next);
    case Trap::reg: {
        const char reg = char(m.mem[at & 0xFFFF]);
        const std::uint8_t actual = m.mem[0x100 + ((m.s + 1) & 0xFF)];
        return std::string(1, reg) + " is " + hex(actual, 2) + ", expected " + hex(m.a, 2);
    }
    case Trap::mem_byte: {
        const std::uint16_t addr = word_at(m, at);
        return address_name(t.syms, addr) + " is " + hex(m.mem[addr], 2) + ", expected " + hex(m.a, 2);
    }
    case Trap::mem_word: {
        const std::uint16_t addr = word_at(m, at);
        return address_name(t.syms, addr) + " is " + hex(word_at(m, addr), 4) + ", expected " +
               hex(unsigned(m.a | m.x << 8), 4);
    }
    case Trap::flag: {
        const std::uint8_t mask = m.mem[at & 0xFFFF];
        const std::uint8_t want = m.mem[(at + 1) & 0xFFFF];
        next = at + 2;
        const char* letter = flag_letter(mask);
        if (!letter) return "assert_flag of no flag (" + hex(mask, 2) + ")";
        if (want > 1) return std::string("assert_flag ") + letter + " with " + std::to_string(want) + ", not 0 or 1";
        const int is = (m.p & mask) ? 1 : 0;
        if (is == want) return "";
        return std::string(letter) + " is " + std::to_string(is) + ", expected " + std::to_string(want);
    }
    case Trap::bytes: {
        const std::uint16_t addr = word_at(m, at), expected = word_at(m, at + 2), count = word_at(m, at + 4);
        next = at + 6;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint8_t is = m.mem[(addr + i) & 0xFFFF], want = m.mem[(expected + i) & 0xFFFF];
            if (is != want)
                return address_name(t.syms, static_cast<std::uint16_t>(addr + i)) + " is " + hex(is, 2) +
                       ", expected " + hex(want, 2);
        }
        return "";
    }
    case Trap::output: {
        const std::string want = text_at(m, at, next);
        const std::string_view is = std::string_view(m.output).substr(t.output_seen);
        if (is == want) {
            t.output_seen = m.output.size();
            return "";
        }
        return "output is " + quoted(is) + ", expected " + quoted(want);
    }
    case Trap::cycles_begin:
        next = at;
        t.cycles_marked = true;
        t.cycles_mark = m.cycles;
        return "";
    case Trap::cycles_at_most: {
        const std::uint32_t limit = word_at(m, at) | std::uint32_t(word_at(m, at + 2)) << 16;
        next = at + 4;
        if (!t.cycles_marked) return "assert_cycles_at_most without cycles_begin";
        const std::uint64_t took = m.cycles - t.cycles_mark;
        if (took <= limit) return "";
        return std::to_string(took) + " cycles, expected at most " + std::to_string(limit);
    }
    }
    return "unknown assertion kind " + std::to_string(m.mem[(m.pc + 3) & 0xFFFF]);
}

bool trap_p(const Machine& m) {
    return m.mem[m.pc] == 0x00 && m.mem[(m.pc + 1) & 0xFFFF] == trap_mark[0] &&
           m.mem[(m.pc + 2) & 0xFFFF] == trap_mark[1];
}

// One instruction, counted when counts is set; false when the machine
// stopped (m.stop says why).
bool counted_step(Machine& m, Counts* counts) {
    const std::uint16_t at = m.pc;
    const std::uint8_t op = m.mem[at];
    const std::uint64_t before = m.instructions;
    step(m);
    if (counts && m.instructions != before) {
        ++counts->runs[at];
        if (conditional_branch_p(m.cpu, op) && m.pc != ((at + orv::dis::opcode_table_for(m.cpu)[op].length) & 0xFFFF))
            ++counts->taken[at];
    }
    return m.stop == Stop::none;
}

// "file.s:9: BRK at $0412", or without a line known for the address just
// the stop, which names it. at: the instruction that stopped (a write to
// the exit port or a device's stop comes while it runs, the PC past it).
std::string stop_text(const Session& t, Stop stop, std::uint16_t at) {
    const Machine& m = t.m;
    const std::string what = stop == Stop::exit_port
                                 ? "exit port written with " + hex(m.exit_status, 2) + " at " + hex(at, 4)
                                 : describe_stop(m, stop, t.limit);
    const std::string line = dbg::line_text(t.syms, dbg::line_at(t.syms, at));
    return line.empty() ? what : line + ": " + what;
}

}  // namespace

void Counts::add(const Counts& other) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i] += other.runs[i];
        taken[i] += other.taken[i];
    }
}

bool conditional_branch_p(orv::CpuKind cpu, std::uint8_t op) {
    if ((op & 0x1F) == 0x10) return true;  // BPL BMI BVC BVS BCC BCS BNE BEQ
    return cpu == orv::CpuKind::wdc65c02 && (op & 0x0F) == 0x0F;  // BBRn, BBSn
}

std::string place_of(const dbg::Symbols& s, std::uint16_t addr) {
    std::string line = dbg::line_text(s, dbg::line_at(s, addr));
    return line.empty() ? hex(addr, 4) : line;
}

CallEnd call(Session& t, std::uint16_t addr) {
    Machine& m = t.m;
    m.mem[0x1FF] = (return_trap - 1) >> 8;
    m.mem[0x1FE] = (return_trap - 1) & 0xFF;
    m.s = 0xFD;
    m.pc = addr;
    m.stop = Stop::none;
    CallEnd end;
    for (;;) {
        if (m.pc == return_trap && m.s == 0xFF) {
            end.returned = true;
            return end;
        }
        if (t.steps == t.limit) {
            end.stopped = true;
            end.message = stop_text(t, Stop::step_limit, m.pc);
            return end;
        }
        if (trap_p(m)) [[unlikely]] {
            // Counted against the budget, so that traps alone cannot loop
            // for ever (memory filled with them wraps around).
            ++t.steps;
            unsigned next = 0;
            std::string why = check_trap(t, next);
            if (!why.empty()) {
                end.message = place_of(t.syms, m.pc) + ": " + why;
                return end;
            }
            m.pc = static_cast<std::uint16_t>(next);
            continue;
        }
        ++t.steps;
        const std::uint16_t at = m.pc;
        if (!counted_step(m, t.counts)) {
            end.stopped = true;
            end.message = stop_text(t, m.stop, at);
            return end;
        }
    }
}

Stop run_counted(Machine& m, std::uint64_t max_steps, Counts& counts) {
    m.stop = Stop::none;
    for (std::uint64_t steps = 0;; ++steps) {
        if (max_steps && steps == max_steps) return m.stop = Stop::step_limit;
        if (!counted_step(m, &counts)) return m.stop;
    }
}

}  // namespace orvsim::test
