// The instruction core: one switch over the opcode byte, compiled once per
// CPU, cycles counted from that CPU's opcode table plus the page-crossing,
// branch and decimal penalties. The CPUs share every case they have in
// common; where they differ, the case says so.
#include <cstdio>

#include "access.h"
#include "history.h"
#include "devices.h"
#include "disassembler.h"
#include "machine.h"

namespace orvsim {

namespace {

using orv::CpuKind;
constexpr CpuKind nmos = CpuKind::mos6502;
constexpr CpuKind nmosx = CpuKind::mos6502x;
constexpr CpuKind cmos = CpuKind::wdc65c02;

// Per opcode: its base cycles, and halt_check for the opcodes that may stop
// the run before they execute (BRK; the opcodes the CPU has no instruction
// for, JAM, WAI and STP).
constexpr std::uint8_t halt_check = 0x80;

constexpr std::array<std::uint8_t, 256> make_entries(CpuKind cpu) {
    std::array<std::uint8_t, 256> e{};
    const std::array<orv::dis::Opcode, 256>& table = orv::dis::opcode_table_for(cpu);
    for (unsigned op = 0; op < 256; ++op) {
        const orv::dis::Opcode& o = table[op];
        // The 65c02 runs its unused opcodes as NOPs of their cycles.
        e[op] = o.name || cpu == cmos ? o.cycles : halt_check;
    }
    e[0x00] |= halt_check;
    if (cpu == nmosx)
        for (unsigned op = 0; op < 256; ++op)
            if (table[op].name && table[op].cycles == 0) e[op] |= halt_check;  // JAM
    if (cpu == cmos) {
        e[0xCB] |= halt_check;  // WAI
        e[0xDB] |= halt_check;  // STP
    }
    return e;
}

template <CpuKind C>
inline constexpr std::array<std::uint8_t, 256> entries = make_entries(C);

inline void set_nz(Machine& m, std::uint8_t v) {
    m.p = static_cast<std::uint8_t>((m.p & ~(flag_n | flag_z)) | (v & flag_n) | (v == 0 ? flag_z : 0));
}

inline void set_flag(Machine& m, std::uint8_t f, bool on) {
    m.p = static_cast<std::uint8_t>(on ? (m.p | f) : (m.p & ~f));
}

std::uint8_t read_input(Machine& m) {
    const int c = get_input(m);
    return c < 0 ? 0 : static_cast<std::uint8_t>(c);
}

void write_port(Machine& m, std::uint16_t addr, std::uint8_t v) {
    if (addr == output_port) {
        put_output(m, v);
    } else if (addr == exit_port) {
        m.exit_status = v;
        m.stop = Stop::exit_port;
    } else {
        m.mem[addr] = v;
    }
}

// Data reads and writes outside page zero and the stack, where the ports
// are: the example machine's, or with Dev those of the machine's Bus, whose
// pages say where its devices are.
template <bool Dev>
inline std::uint8_t rd(Machine& m, std::uint16_t addr) {
    if constexpr (Dev) {
        if (m.bus->reads[addr >> 8]) [[unlikely]]
            return m.bus->read(m, addr);
    } else if (addr == input_port) [[unlikely]] {
        return read_input(m);
    }
    return m.mem[addr];
}

template <bool Dev>
inline void wr(Machine& m, std::uint16_t addr, std::uint8_t v) {
    if constexpr (Dev) {
        if (m.bus->writes[addr >> 8]) [[unlikely]]
            m.bus->write(m, addr, v);
        else
            m.mem[addr] = v;
    } else if ((addr & 0xFFF0) == 0xF000) [[unlikely]] {
        write_port(m, addr, v);
    } else {
        m.mem[addr] = v;
    }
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
inline std::uint16_t zp_ind(Machine& m) { return zp_pointer(m, fetch(m)); }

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
inline void op_lax(Machine& m, std::uint8_t v) { set_nz(m, m.a = m.x = v); }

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

// ADC and SBC: the 65c02 gives valid N and Z in decimal mode, and takes a
// cycle more there.
template <CpuKind C>
inline void op_adc(Machine& m, std::uint8_t v) {
    if constexpr (C == cmos) {
        if (m.p & flag_d) {
            ++m.cycles;
            adc_65c02(m, v);
            return;
        }
    }
    adc(m, v);
}
template <CpuKind C>
inline void op_sbc(Machine& m, std::uint8_t v) {
    if constexpr (C == cmos) {
        if (m.p & flag_d) {
            ++m.cycles;
            sbc_65c02(m, v);
            return;
        }
    }
    sbc(m, v);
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

// The NMOS combinations: a read-modify-write and then an operation on A
// with its result.
inline std::uint8_t op_slo(Machine& m, std::uint8_t v) {
    v = op_asl(m, v);
    op_ora(m, v);
    return v;
}
inline std::uint8_t op_rla(Machine& m, std::uint8_t v) {
    v = op_rol(m, v);
    op_and(m, v);
    return v;
}
inline std::uint8_t op_sre(Machine& m, std::uint8_t v) {
    v = op_lsr(m, v);
    op_eor(m, v);
    return v;
}
inline std::uint8_t op_rra(Machine& m, std::uint8_t v) {
    v = op_ror(m, v);
    adc(m, v);
    return v;
}
inline std::uint8_t op_dcp(Machine& m, std::uint8_t v) {
    --v;
    op_cmp(m, v);
    return v;
}
inline std::uint8_t op_isb(Machine& m, std::uint8_t v) {
    ++v;
    sbc(m, v);
    return v;
}

// TSB and TRB: Z from A AND the byte, then A's bits set in it or cleared.
inline std::uint8_t op_tsb(Machine& m, std::uint8_t v) {
    set_flag(m, flag_z, (m.a & v) == 0);
    return static_cast<std::uint8_t>(v | m.a);
}
inline std::uint8_t op_trb(Machine& m, std::uint8_t v) {
    set_flag(m, flag_z, (m.a & v) == 0);
    return static_cast<std::uint8_t>(v & ~m.a);
}

template <bool Dev, std::uint8_t (*Op)(Machine&, std::uint8_t)>
inline void modify(Machine& m, std::uint16_t addr) {
    wr<Dev>(m, addr, Op(m, rd<Dev>(m, addr)));
}

template <std::uint8_t (*Op)(Machine&, std::uint8_t)>
inline void modify_zp(Machine& m, std::uint8_t addr) {
    m.mem[addr] = Op(m, m.mem[addr]);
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

// The 65c02's bit instructions: bit n of the opcode's high nibble, and its
// top bit telling SMBn from RMBn, BBSn from BBRn.
inline void bit_op(Machine& m, std::uint8_t op) {
    const std::uint8_t addr = fetch(m);
    const auto mask = static_cast<std::uint8_t>(1u << ((op >> 4) & 7));
    m.mem[addr] = static_cast<std::uint8_t>(op & 0x80 ? m.mem[addr] | mask : m.mem[addr] & ~mask);
}

// BBRn and BBSn: branch on bit n of a zero-page byte (their cycles do not
// depend on the branch).
inline void bit_branch(Machine& m, std::uint8_t op) {
    const std::uint8_t v = m.mem[fetch(m)];
    const auto offset = static_cast<std::int8_t>(fetch(m));
    const bool set = (v >> ((op >> 4) & 7)) & 1;
    if (set != bool(op & 0x80)) return;
    if (offset == -3) m.stop = Stop::jump_self;
    m.pc = static_cast<std::uint16_t>(m.pc + offset);
}

inline void jump(Machine& m, std::uint16_t from, std::uint16_t target) {
    if (target == from) m.stop = Stop::jump_self;
    m.pc = target;
}

// The NMOS stores SHA, SHX, SHY and SHS: the register ANDed with the high
// byte of the address written plus one.
template <bool Dev>
inline void store_high_and(Machine& m, std::uint16_t base, std::uint8_t index, std::uint8_t reg) {
    const auto ea = static_cast<std::uint16_t>(base + index);
    wr<Dev>(m, ea, static_cast<std::uint8_t>(reg & ((ea >> 8) + 1)));
}

// ARR: AND, then ROR A; in decimal mode each nibble is then corrected as
// ADC would, with C from the high one.
inline void op_arr(Machine& m, std::uint8_t v) {
    const auto t = static_cast<std::uint8_t>(m.a & v);
    const std::uint8_t carry = m.p & flag_c;
    auto r = static_cast<std::uint8_t>(t >> 1 | carry << 7);
    if (!(m.p & flag_d)) {
        set_nz(m, r);
        set_flag(m, flag_c, r & 0x40);
        set_flag(m, flag_v, ((r >> 6) ^ (r >> 5)) & 1);
        m.a = r;
        return;
    }
    set_flag(m, flag_n, carry);
    set_flag(m, flag_z, r == 0);
    set_flag(m, flag_v, (t ^ r) & 0x40);
    if ((t & 0x0F) + (t & 0x01) > 0x05) r = static_cast<std::uint8_t>((r & 0xF0) | ((r + 0x06) & 0x0F));
    const bool high = (t & 0xF0) + (t & 0x10) > 0x50;
    set_flag(m, flag_c, high);
    if (high) r = static_cast<std::uint8_t>(r + 0x60);
    m.a = r;
}

// The unstable ANE and LAX #: A is first ORed with this constant.
constexpr std::uint8_t magic = 0xEE;

// Executes the instruction whose opcode, op, stands at pc, on CPU C. Always
// inlined into the run loops, so that each loop has its own copy of the
// switch.
template <CpuKind C, bool Dev>
[[gnu::always_inline]] inline void execute(Machine& m, std::uint8_t op) {
    constexpr bool X = C == nmosx;
    constexpr bool CM = C == cmos;
    const auto at = m.pc++;
    m.cycles += entries<C>[op] & 0x0F;
    ++m.instructions;
    switch (op) {
    // The eight-mode groups: (zp,X) zp # abs (zp),Y zp,X abs,Y abs,X, and
    // on the 65c02 (zp).
#define ORV_READ_GROUP(base, OP)                                   \
    case base + 0x01: OP(m, rd<Dev>(m, ind_x(m))); break;               \
    case base + 0x05: OP(m, m.mem[zp(m)]); break;                  \
    case base + 0x09: OP(m, fetch(m)); break;                      \
    case base + 0x0D: OP(m, rd<Dev>(m, absolute(m))); break;            \
    case base + 0x11: OP(m, rd<Dev>(m, ind_y<true>(m))); break;         \
    case base + 0x12: OP(m, rd<Dev>(m, zp_ind(m))); break;              \
    case base + 0x15: OP(m, m.mem[zp_x(m)]); break;                \
    case base + 0x19: OP(m, rd<Dev>(m, abs_y<true>(m))); break;         \
    case base + 0x1D: OP(m, rd<Dev>(m, abs_x<true>(m))); break;
    ORV_READ_GROUP(0x00, op_ora)
    ORV_READ_GROUP(0x20, op_and)
    ORV_READ_GROUP(0x40, op_eor)
    ORV_READ_GROUP(0x60, op_adc<C>)
    ORV_READ_GROUP(0xA0, op_lda)
    ORV_READ_GROUP(0xC0, op_cmp)
    ORV_READ_GROUP(0xE0, op_sbc<C>)
#undef ORV_READ_GROUP

    // The read-modify-write groups: zp, abs, zp,X, abs,X (and A). The
    // 65c02's shifts and rotates take a cycle less through abs,X unless
    // it crosses a page.
#define ORV_MODIFY_GROUP(base, OP, CMOS_PENALTY)                    \
    case base + 0x06: modify_zp<OP>(m, zp(m)); break;               \
    case base + 0x0E: modify<Dev, OP>(m, absolute(m)); break;            \
    case base + 0x16: modify_zp<OP>(m, zp_x(m)); break;             \
    case base + 0x1E: modify<Dev, OP>(m, abs_x<CM && CMOS_PENALTY>(m)); break;
    ORV_MODIFY_GROUP(0x00, op_asl, true)
    ORV_MODIFY_GROUP(0x20, op_rol, true)
    ORV_MODIFY_GROUP(0x40, op_lsr, true)
    ORV_MODIFY_GROUP(0x60, op_ror, true)
    ORV_MODIFY_GROUP(0xC0, op_dec, false)
    ORV_MODIFY_GROUP(0xE0, op_inc, false)
#undef ORV_MODIFY_GROUP
    case 0x0A: m.a = op_asl(m, m.a); break;
    case 0x2A: m.a = op_rol(m, m.a); break;
    case 0x4A: m.a = op_lsr(m, m.a); break;
    case 0x6A: m.a = op_ror(m, m.a); break;

    case 0x81: wr<Dev>(m, ind_x(m), m.a); break;
    case 0x85: m.mem[zp(m)] = m.a; break;
    case 0x8D: wr<Dev>(m, absolute(m), m.a); break;
    case 0x91: wr<Dev>(m, ind_y<false>(m), m.a); break;
    case 0x95: m.mem[zp_x(m)] = m.a; break;
    case 0x99: wr<Dev>(m, abs_y<false>(m), m.a); break;
    case 0x9D: wr<Dev>(m, abs_x<false>(m), m.a); break;
    case 0x92: wr<Dev>(m, zp_ind(m), m.a); break;  // 65c02 STA (zp)
    case 0x86: m.mem[zp(m)] = m.x; break;
    case 0x96: m.mem[zp_y(m)] = m.x; break;
    case 0x8E: wr<Dev>(m, absolute(m), m.x); break;
    case 0x84: m.mem[zp(m)] = m.y; break;
    case 0x94: m.mem[zp_x(m)] = m.y; break;
    case 0x8C: wr<Dev>(m, absolute(m), m.y); break;

    case 0xA2: op_ldx(m, fetch(m)); break;
    case 0xA6: op_ldx(m, m.mem[zp(m)]); break;
    case 0xB6: op_ldx(m, m.mem[zp_y(m)]); break;
    case 0xAE: op_ldx(m, rd<Dev>(m, absolute(m))); break;
    case 0xBE: op_ldx(m, rd<Dev>(m, abs_y<true>(m))); break;
    case 0xA0: op_ldy(m, fetch(m)); break;
    case 0xA4: op_ldy(m, m.mem[zp(m)]); break;
    case 0xB4: op_ldy(m, m.mem[zp_x(m)]); break;
    case 0xAC: op_ldy(m, rd<Dev>(m, absolute(m))); break;
    case 0xBC: op_ldy(m, rd<Dev>(m, abs_x<true>(m))); break;

    case 0xE0: op_cpx(m, fetch(m)); break;
    case 0xE4: op_cpx(m, m.mem[zp(m)]); break;
    case 0xEC: op_cpx(m, rd<Dev>(m, absolute(m))); break;
    case 0xC0: op_cpy(m, fetch(m)); break;
    case 0xC4: op_cpy(m, m.mem[zp(m)]); break;
    case 0xCC: op_cpy(m, rd<Dev>(m, absolute(m))); break;
    case 0x24: op_bit(m, m.mem[zp(m)]); break;
    case 0x2C: op_bit(m, rd<Dev>(m, absolute(m))); break;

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
        // On the NMOS chip the pointer's high byte comes from the same
        // page: JMP ($12FF) reads $12FF and $1200. The 65c02 reads $1300.
        const std::uint16_t ptr = fetch_word(m);
        const auto hi = CM ? static_cast<std::uint16_t>(ptr + 1)
                           : static_cast<std::uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0x00FF));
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
        // The 65c02 also leaves decimal mode.
        const auto ret = static_cast<std::uint16_t>(m.pc + 1);
        push(m, static_cast<std::uint8_t>(ret >> 8));
        push(m, static_cast<std::uint8_t>(ret));
        push(m, static_cast<std::uint8_t>(m.p | flag_b | flag_u));
        m.p |= flag_i;
        if constexpr (CM) m.p &= ~flag_d;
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

    // From here on the CPUs differ. The NMOS 6502 never gets here: its
    // undocumented opcodes stop the run before they execute, as JAM does
    // on the NMOS chip and WAI and STP on the 65c02.

    // NMOS NOP #; the 65c02's two-byte NOPs.
    case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xC2: case 0xE2: ++m.pc; break;

    // The NMOS read-modify-write combinations in their seven modes. On the
    // 65c02: columns 3 and B are one-byte NOPs, column 7 RMBn and SMBn,
    // column F BBRn and BBSn.
#define ORV_COMBINATION_GROUP(base, OP)                                                               \
    case base + 0x03: if constexpr (X) modify<Dev, OP>(m, ind_x(m)); break;                                \
    case base + 0x07: if constexpr (X) modify_zp<OP>(m, zp(m)); else bit_op(m, op); break;            \
    case base + 0x0F: if constexpr (X) modify<Dev, OP>(m, absolute(m)); else bit_branch(m, op); break;     \
    case base + 0x13: if constexpr (X) modify<Dev, OP>(m, ind_y<false>(m)); break;                         \
    case base + 0x17: if constexpr (X) modify_zp<OP>(m, zp_x(m)); else bit_op(m, op); break;          \
    case base + 0x1B: if constexpr (X) modify<Dev, OP>(m, abs_y<false>(m)); break;                         \
    case base + 0x1F: if constexpr (X) modify<Dev, OP>(m, abs_x<false>(m)); else bit_branch(m, op); break;
    ORV_COMBINATION_GROUP(0x00, op_slo)
    ORV_COMBINATION_GROUP(0x20, op_rla)
    ORV_COMBINATION_GROUP(0x40, op_sre)
    ORV_COMBINATION_GROUP(0x60, op_rra)
    ORV_COMBINATION_GROUP(0xC0, op_dcp)
    ORV_COMBINATION_GROUP(0xE0, op_isb)
#undef ORV_COMBINATION_GROUP

    // SAX, SHA, SHS and LAX, LDS; the 65c02's SMBn and BBSn between them.
    case 0x83: if constexpr (X) wr<Dev>(m, ind_x(m), m.a & m.x); break;
    case 0x87: if constexpr (X) m.mem[zp(m)] = m.a & m.x; else bit_op(m, op); break;
    case 0x8F: if constexpr (X) wr<Dev>(m, absolute(m), m.a & m.x); else bit_branch(m, op); break;
    case 0x97: if constexpr (X) m.mem[zp_y(m)] = m.a & m.x; else bit_op(m, op); break;
    case 0x93:
        if constexpr (X) {
            const std::uint16_t base = zp_pointer(m, fetch(m));
            store_high_and<Dev>(m, base, m.y, m.a & m.x);
        }
        break;
    case 0x9F:
        if constexpr (X) store_high_and<Dev>(m, fetch_word(m), m.y, m.a & m.x);
        else bit_branch(m, op);
        break;
    case 0x9B:
        if constexpr (X) {
            m.s = m.a & m.x;
            store_high_and<Dev>(m, fetch_word(m), m.y, m.s);
        }
        break;
    case 0xA3: if constexpr (X) op_lax(m, rd<Dev>(m, ind_x(m))); break;
    case 0xA7: if constexpr (X) op_lax(m, m.mem[zp(m)]); else bit_op(m, op); break;
    case 0xAF: if constexpr (X) op_lax(m, rd<Dev>(m, absolute(m))); else bit_branch(m, op); break;
    case 0xB3: if constexpr (X) op_lax(m, rd<Dev>(m, ind_y<true>(m))); break;
    case 0xB7: if constexpr (X) op_lax(m, m.mem[zp_y(m)]); else bit_op(m, op); break;
    case 0xBF: if constexpr (X) op_lax(m, rd<Dev>(m, abs_y<true>(m))); else bit_branch(m, op); break;
    case 0xBB:
        if constexpr (X) {
            const auto v = static_cast<std::uint8_t>(rd<Dev>(m, abs_y<true>(m)) & m.s);
            m.s = v;
            op_lax(m, v);
        }
        break;

    // The NMOS immediate combinations.
    case 0x0B: case 0x2B:
        if constexpr (X) {
            op_and(m, fetch(m));
            set_flag(m, flag_c, m.a & 0x80);
        }
        break;
    case 0x4B:
        if constexpr (X) m.a = op_lsr(m, m.a & fetch(m));
        break;
    case 0x6B: if constexpr (X) op_arr(m, fetch(m)); break;
    case 0x8B: if constexpr (X) set_nz(m, m.a = (m.a | magic) & m.x & fetch(m)); break;
    case 0xAB: if constexpr (X) op_lax(m, (m.a | magic) & fetch(m)); break;
    case 0xCB:
        if constexpr (X) {
            const std::uint8_t v = fetch(m);
            const auto ax = static_cast<std::uint8_t>(m.a & m.x);
            set_flag(m, flag_c, ax >= v);
            set_nz(m, m.x = static_cast<std::uint8_t>(ax - v));
        }
        break;
    case 0xEB: if constexpr (X) sbc(m, fetch(m)); break;

    // NMOS NOPs with operands, and what the 65c02 has in their place.
    case 0x04: if constexpr (CM) modify_zp<op_tsb>(m, zp(m)); else ++m.pc; break;
    case 0x0C: if constexpr (CM) modify<Dev, op_tsb>(m, absolute(m)); else m.pc += 2; break;
    case 0x14: if constexpr (CM) modify_zp<op_trb>(m, zp(m)); else ++m.pc; break;
    case 0x1C: if constexpr (CM) modify<Dev, op_trb>(m, absolute(m)); else m.pc += 2; break;
    case 0x34: if constexpr (CM) op_bit(m, m.mem[zp_x(m)]); else ++m.pc; break;
    case 0x3C: if constexpr (CM) op_bit(m, rd<Dev>(m, abs_x<true>(m))); else m.pc += 2; break;
    case 0x44: case 0x54: case 0xD4: case 0xF4: ++m.pc; break;
    case 0x5C: case 0xDC: case 0xFC: m.pc += 2; break;
    case 0x64: if constexpr (CM) m.mem[zp(m)] = 0; else ++m.pc; break;
    case 0x74: if constexpr (CM) m.mem[zp_x(m)] = 0; else ++m.pc; break;
    case 0x7C:
        if constexpr (CM) {
            const auto ptr = static_cast<std::uint16_t>(fetch_word(m) + m.x);
            jump(m, at, static_cast<std::uint16_t>(m.mem[ptr] | m.mem[static_cast<std::uint16_t>(ptr + 1)] << 8));
        } else {
            m.pc += 2;
        }
        break;
    case 0x9C:
        if constexpr (CM) wr<Dev>(m, absolute(m), 0);
        else store_high_and<Dev>(m, fetch_word(m), m.x, m.y);
        break;
    case 0x9E:
        if constexpr (CM) wr<Dev>(m, abs_x<false>(m), 0);
        else store_high_and<Dev>(m, fetch_word(m), m.y, m.x);
        break;
    case 0x80:
        if constexpr (CM) branch(m, true);
        else ++m.pc;
        break;
    case 0x89:
        if constexpr (CM) set_flag(m, flag_z, (m.a & fetch(m)) == 0);
        else ++m.pc;
        break;
    case 0x1A: if constexpr (CM) m.a = op_inc(m, m.a); break;
    case 0x3A: if constexpr (CM) m.a = op_dec(m, m.a); break;
    case 0x5A: if constexpr (CM) push(m, m.y); break;
    case 0x7A: if constexpr (CM) set_nz(m, m.y = pull(m)); break;
    case 0xDA: if constexpr (CM) push(m, m.x); break;
    case 0xFA: if constexpr (CM) set_nz(m, m.x = pull(m)); break;
    default: break;  // the 65c02's one-byte NOPs
    }
}

// Sets m.stop when the opcode at pc does not execute: one the CPU has no
// instruction for, JAM, WAI, STP, or BRK while the vector holds zero.
template <CpuKind C>
bool halts(Machine& m, std::uint8_t op) {
    if (op == 0x00) {
        if (m.mem[irq_vector] != 0 || m.mem[irq_vector + 1] != 0) return false;
        m.stop = Stop::brk;
    } else if constexpr (C == nmosx) {
        m.stop = Stop::jam;
    } else if constexpr (C == cmos) {
        m.stop = op == 0xCB ? Stop::wai : Stop::stp;
    } else {
        m.stop = Stop::undocumented;
    }
    return true;
}

// Runs the machine's routine at pc when pc is in a page the Bus traps:
// true, with m.stop set when the run ends there.
inline bool trapped(Machine& m) {
    if (!m.bus->traps[m.pc >> 8]) [[likely]]
        return false;
    m.bus->trap(m);
    return true;
}

// With Dev, the accesses go through the machine's Bus and execution in the
// pages it traps runs its routines (in place of the instructions there).
template <CpuKind C, bool Limit, bool Trace, bool Dev>
Stop run_loop(Machine& m, std::uint64_t max_steps, const Tracer* tracer) {
    std::uint64_t steps = 0;
    for (;;) {
        if constexpr (Dev) {
            if (trapped(m)) {
                if (m.stop != Stop::none) break;
                continue;
            }
        }
        const std::uint8_t op = m.mem[m.pc];
        if (entries<C>[op] & halt_check) [[unlikely]]
            if (halts<C>(m, op)) break;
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
        if constexpr (Dev) m.insn = m.pc;
        execute<C, Dev>(m, op);
        if (m.stop != Stop::none) [[unlikely]]
            break;
    }
    return m.stop;
}

template <CpuKind C>
void step_on(Machine& m) {
    if (m.bus && trapped(m)) return;
    const std::uint8_t op = m.mem[m.pc];
    if ((entries<C>[op] & halt_check) && halts<C>(m, op)) return;
    m.insn = m.pc;
    if (m.bus)
        execute<C, true>(m, op);
    else
        execute<C, false>(m, op);
}

template <CpuKind C>
Stop run_on(Machine& m, std::uint64_t max_steps, const Tracer* tracer) {
    if (m.bus) {
        // A machine's run always counts its steps; no limit is the largest.
        const std::uint64_t limit = max_steps ? max_steps : ~std::uint64_t(0);
        return tracer ? run_loop<C, true, true, true>(m, limit, tracer) : run_loop<C, true, false, true>(m, limit, nullptr);
    }
    if (tracer)
        return max_steps ? run_loop<C, true, true, false>(m, max_steps, tracer)
                         : run_loop<C, false, true, false>(m, 0, tracer);
    return max_steps ? run_loop<C, true, false, false>(m, max_steps, nullptr)
                     : run_loop<C, false, false, false>(m, 0, nullptr);
}

// The debugger's run: run_loop with the checks of DebugHooks.
template <CpuKind C, bool Budget, bool Watch, bool Dev, bool Record>
Stop hooked_loop(Machine& m, std::uint64_t budget, DebugHooks& h) {
    h.hit = DebugHooks::Hit::none;
    for (std::uint64_t steps = 0;; ++steps) {
        const std::uint16_t at = m.pc;
        if (h.breaks[at] && steps) [[unlikely]] {
            h.hit = DebugHooks::Hit::breakpoint;
            break;
        }
        if constexpr (Budget) {
            if (steps == budget) {
                h.hit = DebugHooks::Hit::budget;
                break;
            }
        }
        if constexpr (Dev) {
            if (trapped(m)) {
                if (m.stop != Stop::none) break;
                continue;
            }
        }
        const std::uint8_t op = m.mem[at];
        if (entries<C>[op] & halt_check) [[unlikely]]
            if (halts<C>(m, op)) break;
        Access touched;
        bool watched = false;
        if constexpr (Watch) watched = touches_watched<C>(m, h.watches, touched);
        const std::uint8_t s = m.s;
        if constexpr (Dev) m.insn = at;
        if constexpr (Record) record<C>(*h.history, m);
        execute<C, Dev>(m, op);
        if (m.stop != Stop::none) [[unlikely]]
            break;
        if (op == 0x20 || op == 0x60 || op == 0x00 || op == 0x40 || op == 0x9A) [[unlikely]]
            if (h.flow) h.flow(m, op, at, s, h.context);
        if (watched) [[unlikely]] {
            h.hit = DebugHooks::Hit::watch;
            h.access = touched.addr;
            h.write = touched.write;
            h.by = at;
            break;
        }
    }
    return m.stop;
}

template <CpuKind C, bool Record>
Stop hooked_with(Machine& m, std::uint64_t budget, DebugHooks& h) {
    if (m.bus) {
        const std::uint64_t limit = budget ? budget : ~std::uint64_t(0);
        return h.watches ? hooked_loop<C, true, true, true, Record>(m, limit, h)
                         : hooked_loop<C, true, false, true, Record>(m, limit, h);
    }
    if (h.watches)
        return budget ? hooked_loop<C, true, true, false, Record>(m, budget, h)
                      : hooked_loop<C, false, true, false, Record>(m, 0, h);
    return budget ? hooked_loop<C, true, false, false, Record>(m, budget, h)
                  : hooked_loop<C, false, false, false, Record>(m, 0, h);
}

// The loop is chosen once a run: recording the history or not.
template <CpuKind C>
Stop hooked_on(Machine& m, std::uint64_t budget, DebugHooks& h) {
    return h.history ? hooked_with<C, true>(m, budget, h) : hooked_with<C, false>(m, budget, h);
}

}  // namespace

int get_input(Machine& m) {
    if (m.in) {
        const int c = std::getc(m.in);
        return c == EOF ? -1 : c;
    }
    if (m.input_pos < m.input.size()) return static_cast<std::uint8_t>(m.input[m.input_pos++]);
    return -1;
}

void put_output(Machine& m, std::uint8_t v) {
    // A reader that has gone away ends the run rather than leaving the
    // program to print into nothing for ever.
    if (m.out) {
        if (std::putc(v, m.out) == EOF) m.stop = Stop::write_error;
    } else {
        m.output.push_back(static_cast<char>(v));
    }
}

Stop run_hooked(Machine& m, std::uint64_t budget, DebugHooks& hooks) {
    m.stop = Stop::none;
    switch (m.cpu) {
    case CpuKind::mos6502x: return hooked_on<nmosx>(m, budget, hooks);
    case CpuKind::wdc65c02: return hooked_on<cmos>(m, budget, hooks);
    case CpuKind::mos6502: break;
    }
    return hooked_on<nmos>(m, budget, hooks);
}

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

void adc_65c02(Machine& m, std::uint8_t v) {
    // C and V as on the NMOS chip; the result corrected as a whole, N and
    // Z from it.
    const unsigned carry = m.p & flag_c;
    unsigned lo = (m.a & 0x0F) + (v & 0x0F) + carry;
    if (lo > 0x09) lo = ((lo + 0x06) & 0x0F) + 0x10;
    unsigned sum = (m.a & 0xF0) + (v & 0xF0) + lo;
    const int signed_sum = static_cast<std::int8_t>(m.a & 0xF0) + static_cast<std::int8_t>(v & 0xF0) + int(lo);
    std::uint8_t p = m.p & ~(flag_c | flag_v);
    if (signed_sum < -128 || signed_sum > 127) p |= flag_v;
    if (sum >= 0xA0) sum += 0x60;
    if (sum > 0xFF) p |= flag_c;
    m.p = p;
    set_nz(m, m.a = static_cast<std::uint8_t>(sum));
}

void sbc_65c02(Machine& m, std::uint8_t v) {
    if (!(m.p & flag_d)) {
        sbc(m, v);
        return;
    }
    // C and V of the binary subtraction; the binary difference corrected as
    // a whole, by $60 where it went below 0 and by $06 where the low digits
    // did, and N and Z from the result ($90 - $0F gives $7B, not the NMOS
    // chip's $8B).
    const int borrow = (m.p & flag_c) ? 0 : 1;
    const int diff = m.a - v - borrow;
    const int low = (m.a & 0x0F) - (v & 0x0F) - borrow;
    m.p = static_cast<std::uint8_t>(m.p & ~(flag_c | flag_v));
    m.p |= (diff >= 0 ? flag_c : 0) | (((m.a ^ v) & (m.a ^ diff) & 0x80) ? flag_v : 0);
    int a = diff;
    if (a < 0) a -= 0x60;
    if (low < 0) a -= 0x06;
    set_nz(m, m.a = static_cast<std::uint8_t>(a));
}

void step(Machine& m) {
    switch (m.cpu) {
    case CpuKind::mos6502: step_on<nmos>(m); break;
    case CpuKind::mos6502x: step_on<nmosx>(m); break;
    case CpuKind::wdc65c02: step_on<cmos>(m); break;
    }
}

Stop run(Machine& m, std::uint64_t max_steps, const Tracer* tracer) {
    m.stop = Stop::none;
    switch (m.cpu) {
    case CpuKind::mos6502x: return run_on<nmosx>(m, max_steps, tracer);
    case CpuKind::wdc65c02: return run_on<cmos>(m, max_steps, tracer);
    case CpuKind::mos6502: break;
    }
    return run_on<nmos>(m, max_steps, tracer);
}

std::string stop_hint(const Machine& m, Stop stop) {
    if (stop != Stop::undocumented) return "";
    // An instruction of the 65c02 is most often a program for it run
    // without its -c.
    const char* name = orv::dis::opcode_table_65c02[m.mem[m.pc]].name;
    return name ? std::string(name) + " is an instruction of the 65c02: run it with -c 65c02" : "";
}

int exit_status_of(const Machine& m, Stop stop) {
    switch (stop) {
    case Stop::exit_port: return m.exit_status;
    case Stop::brk:
    case Stop::jump_self:
    case Stop::returned:
    case Stop::wai:
    case Stop::stp: return 0;
    case Stop::write_error: return 1;
    default: return 2;
    }
}

std::string describe_stop(const Machine& m, Stop stop, std::uint64_t max_steps) {
    char buf[96];
    switch (stop) {
    case Stop::brk: std::snprintf(buf, sizeof buf, "BRK at $%04X", m.pc); break;
    case Stop::jump_self: std::snprintf(buf, sizeof buf, "jump to itself at $%04X", m.pc); break;
    case Stop::undocumented:
        std::snprintf(buf, sizeof buf, "undocumented opcode $%02X at $%04X", m.mem[m.pc], m.pc);
        break;
    case Stop::jam: std::snprintf(buf, sizeof buf, "JAM at $%04X", m.pc); break;
    case Stop::wai: std::snprintf(buf, sizeof buf, "WAI at $%04X", m.pc); break;
    case Stop::stp: std::snprintf(buf, sizeof buf, "STP at $%04X", m.pc); break;
    case Stop::step_limit:
        std::snprintf(buf, sizeof buf, "step limit of %llu instructions reached at $%04X",
                      static_cast<unsigned long long>(max_steps), m.pc);
        break;
    case Stop::returned:
    case Stop::unmapped: return m.stop_text;
    case Stop::none:
    case Stop::exit_port:
    case Stop::write_error: return "";
    }
    return buf;
}

}  // namespace orvsim
