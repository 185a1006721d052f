// The instruction core: one switch over the opcode byte, cycles counted from
// the shared opcode table plus the page-crossing and branch penalties.
#include <cstdio>

#include "disassembler.h"
#include "machine.h"

namespace orvsim {

namespace {

// Per opcode: its base cycles, and halt_check for the opcodes that may stop
// the run before they execute (BRK, every undocumented one).
constexpr std::uint8_t halt_check = 0x80;

constexpr std::array<std::uint8_t, 256> make_entries() {
    std::array<std::uint8_t, 256> e{};
    for (unsigned op = 0; op < 256; ++op) {
        const orv::dis::Opcode& o = orv::dis::opcode_table[op];
        e[op] = o.name ? o.cycles : halt_check;
    }
    e[0x00] |= halt_check;
    return e;
}

constexpr std::array<std::uint8_t, 256> entries = make_entries();

inline void set_nz(Machine& m, std::uint8_t v) {
    m.p = static_cast<std::uint8_t>((m.p & ~(flag_n | flag_z)) | (v & flag_n) | (v == 0 ? flag_z : 0));
}

inline void set_flag(Machine& m, std::uint8_t f, bool on) {
    m.p = static_cast<std::uint8_t>(on ? (m.p | f) : (m.p & ~f));
}

std::uint8_t read_input(Machine& m) {
    if (m.in) {
        const int c = std::getc(m.in);
        return c == EOF ? 0 : static_cast<std::uint8_t>(c);
    }
    if (m.input_pos < m.input.size()) return static_cast<std::uint8_t>(m.input[m.input_pos++]);
    return 0;
}

void write_port(Machine& m, std::uint16_t addr, std::uint8_t v) {
    if (addr == output_port) {
        // A reader that has gone away ends the run rather than leaving the
        // program to print into nothing for ever.
        if (m.out) {
            if (std::putc(v, m.out) == EOF) m.stop = Stop::write_error;
        } else
            m.output.push_back(static_cast<char>(v));
    } else if (addr == exit_port) {
        m.exit_status = v;
        m.stop = Stop::exit_port;
    } else {
        m.mem[addr] = v;
    }
}

// Data reads and writes outside page zero and the stack, where the ports are.
inline std::uint8_t rd(Machine& m, std::uint16_t addr) {
    if (addr == input_port) [[unlikely]]
        return read_input(m);
    return m.mem[addr];
}

inline void wr(Machine& m, std::uint16_t addr, std::uint8_t v) {
    if ((addr & 0xFFF0) == 0xF000) [[unlikely]]
        write_port(m, addr, v);
    else
        m.mem[addr] = v;
}

inline std::uint8_t fetch(Machine& m) { return m.mem[m.pc++]; }

inline std::uint16_t fetch_word(Machine& m) {
    const std::uint16_t lo = fetch(m);
    return static_cast<std::uint16_t>(lo | fetch(m) << 8);
}

// A pointer in page zero: its high byte comes from the next cell of page
// zero, so a pointer at $FF takes it from $00.
inline std::uint16_t zp_pointer(const Machine& m, std::uint8_t zp) {
    return static_cast<std::uint16_t>(m.mem[zp] | m.mem[static_cast<std::uint8_t>(zp + 1)] << 8);
}

inline std::uint8_t zp(Machine& m) { return fetch(m); }
inline std::uint8_t zp_x(Machine& m) { return static_cast<std::uint8_t>(fetch(m) + m.x); }
inline std::uint8_t zp_y(Machine& m) { return static_cast<std::uint8_t>(fetch(m) + m.y); }
inline std::uint16_t absolute(Machine& m) { return fetch_word(m); }

// Indexed by index; Penalty: the read costs a cycle more across a page.
template <bool Penalty>
inline std::uint16_t indexed(Machine& m, std::uint16_t base, std::uint8_t index) {
    const auto ea = static_cast<std::uint16_t>(base + index);
    if constexpr (Penalty)
        if ((base ^ ea) & 0xFF00) ++m.cycles;
    return ea;
}

template <bool Penalty>
inline std::uint16_t abs_x(Machine& m) { return indexed<Penalty>(m, fetch_word(m), m.x); }
template <bool Penalty>
inline std::uint16_t abs_y(Machine& m) { return indexed<Penalty>(m, fetch_word(m), m.y); }
inline std::uint16_t ind_x(Machine& m) { return zp_pointer(m, zp_x(m)); }
template <bool Penalty>
inline std::uint16_t ind_y(Machine& m) { return indexed<Penalty>(m, zp_pointer(m, fetch(m)), m.y); }

inline void push(Machine& m, std::uint8_t v) { m.mem[0x100 | m.s--] = v; }
inline std::uint8_t pull(Machine& m) { return m.mem[0x100 | ++m.s]; }

// The status register as PLP and RTI load it.
inline std::uint8_t pulled_status(std::uint8_t v) { return static_cast<std::uint8_t>((v | flag_u) & ~flag_b); }

inline void op_and(Machine& m, std::uint8_t v) { set_nz(m, m.a &= v); }
inline void op_ora(Machine& m, std::uint8_t v) { set_nz(m, m.a |= v); }
inline void op_eor(Machine& m, std::uint8_t v) { set_nz(m, m.a ^= v); }
inline void op_lda(Machine& m, std::uint8_t v) { set_nz(m, m.a = v); }
inline void op_ldx(Machine& m, std::uint8_t v) { set_nz(m, m.x = v); }
inline void op_ldy(Machine& m, std::uint8_t v) { set_nz(m, m.y = v); }

inline void compare(Machine& m, std::uint8_t reg, std::uint8_t v) {
    set_flag(m, flag_c, reg >= v);
    set_nz(m, static_cast<std::uint8_t>(reg - v));
}
inline void op_cmp(Machine& m, std::uint8_t v) { compare(m, m.a, v); }
inline void op_cpx(Machine& m, std::uint8_t v) { compare(m, m.x, v); }
inline void op_cpy(Machine& m, std::uint8_t v) { compare(m, m.y, v); }

inline void op_bit(Machine& m, std::uint8_t v) {
    m.p = static_cast<std::uint8_t>((m.p & ~(flag_n | flag_v | flag_z)) | (v & (flag_n | flag_v)) |
                                    ((m.a & v) == 0 ? flag_z : 0));
}

inline std::uint8_t op_asl(Machine& m, std::uint8_t v) {
    set_flag(m, flag_c, v & 0x80);
    v = static_cast<std::uint8_t>(v << 1);
    set_nz(m, v);
    return v;
}
inline std::uint8_t op_lsr(Machine& m, std::uint8_t v) {
    set_flag(m, flag_c, v & 0x01);
    v = static_cast<std::uint8_t>(v >> 1);
    set_nz(m, v);
    return v;
}
inline std::uint8_t op_rol(Machine& m, std::uint8_t v) {
    const std::uint8_t carry = m.p & flag_c;
    set_flag(m, flag_c, v & 0x80);
    v = static_cast<std::uint8_t>(v << 1 | carry);
    set_nz(m, v);
    return v;
}
inline std::uint8_t op_ror(Machine& m, std::uint8_t v) {
    const std::uint8_t carry = m.p & flag_c;
    set_flag(m, flag_c, v & 0x01);
    v = static_cast<std::uint8_t>(v >> 1 | carry << 7);
    set_nz(m, v);
    return v;
}
inline std::uint8_t op_inc(Machine& m, std::uint8_t v) {
    set_nz(m, ++v);
    return v;
}
inline std::uint8_t op_dec(Machine& m, std::uint8_t v) {
    set_nz(m, --v);
    return v;
}

template <std::uint8_t (*Op)(Machine&, std::uint8_t)>
inline void modify(Machine& m, std::uint16_t addr) {
    wr(m, addr, Op(m, rd(m, addr)));
}

// A taken branch costs a cycle, and one more when its target lies in
// another page than the next instruction.
inline void branch(Machine& m, bool taken) {
    const auto offset = static_cast<std::int8_t>(fetch(m));
    if (!taken) return;
    const std::uint16_t next = m.pc;
    const auto target = static_cast<std::uint16_t>(next + offset);
    m.cycles += ((next ^ target) & 0xFF00) ? 2 : 1;
    if (offset == -2) m.stop = Stop::jump_self;
    m.pc = target;
}

inline void jump(Machine& m, std::uint16_t from, std::uint16_t target) {
    if (target == from) m.stop = Stop::jump_self;
    m.pc = target;
}

// Sets m.stop when the opcode at pc does not execute: an undocumented one,
// or BRK while the vector holds zero.
bool halts(Machine& m, std::uint8_t op) {
    if (op == 0x00) {
        if (m.mem[irq_vector] != 0 || m.mem[irq_vector + 1] != 0) return false;
        m.stop = Stop::brk;
    } else {
        m.stop = Stop::undocumented;
    }
    return true;
}

// Executes the instruction whose opcode, op, stands at pc.
inline void execute(Machine& m, std::uint8_t op) {
    const auto at = m.pc++;
    m.cycles += entries[op] & 0x0F;
    ++m.instructions;
    switch (op) {
    // The eight-mode groups: (zp,X) zp # abs (zp),Y zp,X abs,Y abs,X.
#define ORV_READ_GROUP(base, OP)                                   \
    case base + 0x01: OP(m, rd(m, ind_x(m))); break;               \
    case base + 0x05: OP(m, m.mem[zp(m)]); break;                  \
    case base + 0x09: OP(m, fetch(m)); break;                      \
    case base + 0x0D: OP(m, rd(m, absolute(m))); break;            \
    case base + 0x11: OP(m, rd(m, ind_y<true>(m))); break;         \
    case base + 0x15: OP(m, m.mem[zp_x(m)]); break;                \
    case base + 0x19: OP(m, rd(m, abs_y<true>(m))); break;         \
    case base + 0x1D: OP(m, rd(m, abs_x<true>(m))); break;
    ORV_READ_GROUP(0x00, op_ora)
    ORV_READ_GROUP(0x20, op_and)
    ORV_READ_GROUP(0x40, op_eor)
    ORV_READ_GROUP(0x60, adc)
    ORV_READ_GROUP(0xA0, op_lda)
    ORV_READ_GROUP(0xC0, op_cmp)
    ORV_READ_GROUP(0xE0, sbc)
#undef ORV_READ_GROUP

    // The read-modify-write groups: zp, abs, zp,X, abs,X (and A).
#define ORV_MODIFY_GROUP(base, OP)                                  \
    case base + 0x06: modify<OP>(m, zp(m)); break;                  \
    case base + 0x0E: modify<OP>(m, absolute(m)); break;            \
    case base + 0x16: modify<OP>(m, zp_x(m)); break;                \
    case base + 0x1E: modify<OP>(m, abs_x<false>(m)); break;
    ORV_MODIFY_GROUP(0x00, op_asl)
    ORV_MODIFY_GROUP(0x20, op_rol)
    ORV_MODIFY_GROUP(0x40, op_lsr)
    ORV_MODIFY_GROUP(0x60, op_ror)
    ORV_MODIFY_GROUP(0xC0, op_dec)
    ORV_MODIFY_GROUP(0xE0, op_inc)
#undef ORV_MODIFY_GROUP
    case 0x0A: m.a = op_asl(m, m.a); break;
    case 0x2A: m.a = op_rol(m, m.a); break;
    case 0x4A: m.a = op_lsr(m, m.a); break;
    case 0x6A: m.a = op_ror(m, m.a); break;

    case 0x81: wr(m, ind_x(m), m.a); break;
    case 0x85: m.mem[zp(m)] = m.a; break;
    case 0x8D: wr(m, absolute(m), m.a); break;
    case 0x91: wr(m, ind_y<false>(m), m.a); break;
    case 0x95: m.mem[zp_x(m)] = m.a; break;
    case 0x99: wr(m, abs_y<false>(m), m.a); break;
    case 0x9D: wr(m, abs_x<false>(m), m.a); break;
    case 0x86: m.mem[zp(m)] = m.x; break;
    case 0x96: m.mem[zp_y(m)] = m.x; break;
    case 0x8E: wr(m, absolute(m), m.x); break;
    case 0x84: m.mem[zp(m)] = m.y; break;
    case 0x94: m.mem[zp_x(m)] = m.y; break;
    case 0x8C: wr(m, absolute(m), m.y); break;

    case 0xA2: op_ldx(m, fetch(m)); break;
    case 0xA6: op_ldx(m, m.mem[zp(m)]); break;
    case 0xB6: op_ldx(m, m.mem[zp_y(m)]); break;
    case 0xAE: op_ldx(m, rd(m, absolute(m))); break;
    case 0xBE: op_ldx(m, rd(m, abs_y<true>(m))); break;
    case 0xA0: op_ldy(m, fetch(m)); break;
    case 0xA4: op_ldy(m, m.mem[zp(m)]); break;
    case 0xB4: op_ldy(m, m.mem[zp_x(m)]); break;
    case 0xAC: op_ldy(m, rd(m, absolute(m))); break;
    case 0xBC: op_ldy(m, rd(m, abs_x<true>(m))); break;

    case 0xE0: op_cpx(m, fetch(m)); break;
    case 0xE4: op_cpx(m, m.mem[zp(m)]); break;
    case 0xEC: op_cpx(m, rd(m, absolute(m))); break;
    case 0xC0: op_cpy(m, fetch(m)); break;
    case 0xC4: op_cpy(m, m.mem[zp(m)]); break;
    case 0xCC: op_cpy(m, rd(m, absolute(m))); break;
    case 0x24: op_bit(m, m.mem[zp(m)]); break;
    case 0x2C: op_bit(m, rd(m, absolute(m))); break;

    case 0x10: branch(m, !(m.p & flag_n)); break;
    case 0x30: branch(m, m.p & flag_n); break;
    case 0x50: branch(m, !(m.p & flag_v)); break;
    case 0x70: branch(m, m.p & flag_v); break;
    case 0x90: branch(m, !(m.p & flag_c)); break;
    case 0xB0: branch(m, m.p & flag_c); break;
    case 0xD0: branch(m, !(m.p & flag_z)); break;
    case 0xF0: branch(m, m.p & flag_z); break;

    case 0x4C: jump(m, at, fetch_word(m)); break;
    case 0x6C: {
        // The pointer's high byte comes from the same page: JMP ($12FF)
        // reads $12FF and $1200.
        const std::uint16_t ptr = fetch_word(m);
        const auto hi = static_cast<std::uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0x00FF));
        jump(m, at, static_cast<std::uint16_t>(m.mem[ptr] | m.mem[hi] << 8));
        break;
    }
    case 0x20: {
        // Pushes the address of its own last byte; RTS adds one.
        const std::uint16_t target = fetch_word(m);
        const auto ret = static_cast<std::uint16_t>(m.pc - 1);
        push(m, static_cast<std::uint8_t>(ret >> 8));
        push(m, static_cast<std::uint8_t>(ret));
        m.pc = target;
        break;
    }
    case 0x60: {
        const std::uint8_t lo = pull(m);
        const std::uint8_t hi = pull(m);
        m.pc = static_cast<std::uint16_t>((lo | hi << 8) + 1);
        break;
    }
    case 0x00: {
        // BRK skips the byte after it: the return address is its own + 2.
        const auto ret = static_cast<std::uint16_t>(m.pc + 1);
        push(m, static_cast<std::uint8_t>(ret >> 8));
        push(m, static_cast<std::uint8_t>(ret));
        push(m, static_cast<std::uint8_t>(m.p | flag_b | flag_u));
        m.p |= flag_i;
        m.pc = static_cast<std::uint16_t>(m.mem[irq_vector] | m.mem[irq_vector + 1] << 8);
        break;
    }
    case 0x40: {
        m.p = pulled_status(pull(m));
        const std::uint8_t lo = pull(m);
        const std::uint8_t hi = pull(m);
        m.pc = static_cast<std::uint16_t>(lo | hi << 8);
        break;
    }

    case 0x48: push(m, m.a); break;
    case 0x08: push(m, static_cast<std::uint8_t>(m.p | flag_b | flag_u)); break;
    case 0x68: set_nz(m, m.a = pull(m)); break;
    case 0x28: m.p = pulled_status(pull(m)); break;

    case 0x18: m.p &= ~flag_c; break;
    case 0x38: m.p |= flag_c; break;
    case 0x58: m.p &= ~flag_i; break;
    case 0x78: m.p |= flag_i; break;
    case 0xB8: m.p &= ~flag_v; break;
    case 0xD8: m.p &= ~flag_d; break;
    case 0xF8: m.p |= flag_d; break;

    case 0xAA: set_nz(m, m.x = m.a); break;
    case 0xA8: set_nz(m, m.y = m.a); break;
    case 0xBA: set_nz(m, m.x = m.s); break;
    case 0x8A: set_nz(m, m.a = m.x); break;
    case 0x98: set_nz(m, m.a = m.y); break;
    case 0x9A: m.s = m.x; break;
    case 0xE8: set_nz(m, ++m.x); break;
    case 0xC8: set_nz(m, ++m.y); break;
    case 0xCA: set_nz(m, --m.x); break;
    case 0x88: set_nz(m, --m.y); break;
    case 0xEA: break;
    default: break;  // undocumented opcodes never get here (halts)
    }
}

template <bool Limit, bool Trace>
Stop run_loop(Machine& m, std::uint64_t max_steps, const Tracer* tracer) {
    std::uint64_t steps = 0;
    for (;;) {
        const std::uint8_t op = m.mem[m.pc];
        if (entries[op] & halt_check) [[unlikely]]
            if (halts(m, op)) break;
        if constexpr (Limit) {
            if (steps == max_steps) {
                m.stop = Stop::step_limit;
                break;
            }
            ++steps;
        }
        if constexpr (Trace) {
            if (!tracer->before(m, tracer->context)) {
                m.stop = Stop::write_error;
                break;
            }
        }
        execute(m, op);
        if (m.stop != Stop::none) [[unlikely]]
            break;
    }
    return m.stop;
}

}  // namespace

void adc(Machine& m, std::uint8_t v) {
    const unsigned carry = m.p & flag_c;
    const unsigned sum = m.a + v + carry;
    const auto binary = static_cast<std::uint8_t>(sum);
    if (!(m.p & flag_d)) {
        m.p = static_cast<std::uint8_t>(m.p & ~(flag_c | flag_v));
        m.p |= (sum > 0xFF ? flag_c : 0) | (((m.a ^ binary) & (v ^ binary) & 0x80) ? flag_v : 0);
        set_nz(m, m.a = binary);
        return;
    }
    // Decimal: each nibble is corrected on its own. Z comes from the binary
    // sum, N and V from the high nibble before its correction, as on the
    // NMOS chip; invalid BCD digits go through the same steps.
    unsigned lo = (m.a & 0x0F) + (v & 0x0F) + carry;
    unsigned hi = (m.a & 0xF0) + (v & 0xF0);
    if (lo > 0x09) {
        lo += 0x06;
        hi += 0x10;
    }
    std::uint8_t p = m.p & ~(flag_c | flag_v | flag_n | flag_z);
    if (binary == 0) p |= flag_z;
    p |= hi & flag_n;
    if (~(m.a ^ v) & (m.a ^ hi) & 0x80) p |= flag_v;
    if (hi > 0x90) hi += 0x60;
    if (hi > 0xFF) p |= flag_c;
    m.p = p;
    m.a = static_cast<std::uint8_t>((lo & 0x0F) | (hi & 0xF0));
}

void sbc(Machine& m, std::uint8_t v) {
    const int borrow = (m.p & flag_c) ? 0 : 1;
    const int diff = m.a - v - borrow;
    const auto binary = static_cast<std::uint8_t>(diff);
    // The flags are the binary subtraction's, in decimal mode too.
    m.p = static_cast<std::uint8_t>(m.p & ~(flag_c | flag_v));
    m.p |= (diff >= 0 ? flag_c : 0) | (((m.a ^ v) & (m.a ^ binary) & 0x80) ? flag_v : 0);
    set_nz(m, binary);
    if (!(m.p & flag_d)) {
        m.a = binary;
        return;
    }
    int lo = (m.a & 0x0F) - (v & 0x0F) - borrow;
    int hi = (m.a & 0xF0) - (v & 0xF0);
    if (lo < 0) {
        lo -= 0x06;
        hi -= 0x10;
    }
    if (hi < 0) hi -= 0x60;
    m.a = static_cast<std::uint8_t>((lo & 0x0F) | (hi & 0xF0));
}

void step(Machine& m) {
    const std::uint8_t op = m.mem[m.pc];
    if ((entries[op] & halt_check) && halts(m, op)) return;
    execute(m, op);
}

Stop run(Machine& m, std::uint64_t max_steps, const Tracer* tracer) {
    m.stop = Stop::none;
    if (tracer) return max_steps ? run_loop<true, true>(m, max_steps, tracer) : run_loop<false, true>(m, 0, tracer);
    return max_steps ? run_loop<true, false>(m, max_steps, nullptr) : run_loop<false, false>(m, 0, nullptr);
}

std::string describe_stop(const Machine& m, Stop stop, std::uint64_t max_steps) {
    char buf[96];
    switch (stop) {
    case Stop::brk: std::snprintf(buf, sizeof buf, "BRK at $%04X", m.pc); break;
    case Stop::jump_self: std::snprintf(buf, sizeof buf, "jump to itself at $%04X", m.pc); break;
    case Stop::undocumented:
        std::snprintf(buf, sizeof buf, "undocumented opcode $%02X at $%04X", m.mem[m.pc], m.pc);
        break;
    case Stop::step_limit:
        std::snprintf(buf, sizeof buf, "step limit of %llu instructions reached at $%04X",
                      static_cast<unsigned long long>(max_steps), m.pc);
        break;
    case Stop::none:
    case Stop::exit_port:
    case Stop::write_error: return "";
    }
    return buf;
}

}  // namespace orvsim
