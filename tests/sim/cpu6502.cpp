#include "cpu6502.h"

#include <cstdio>

namespace orvsim {

namespace {

struct OpcodeEntry {
    std::uint8_t opcode;
    Op op;
    Mode mode;
};

// The documented opcodes, by mnemonic.
constexpr OpcodeEntry opcode_list[] = {
    {0x69, Op::adc, Mode::imm}, {0x65, Op::adc, Mode::zp}, {0x75, Op::adc, Mode::zpx},
    {0x6D, Op::adc, Mode::abs}, {0x7D, Op::adc, Mode::absx}, {0x79, Op::adc, Mode::absy},
    {0x61, Op::adc, Mode::indx}, {0x71, Op::adc, Mode::indy},
    {0x29, Op::and_, Mode::imm}, {0x25, Op::and_, Mode::zp}, {0x35, Op::and_, Mode::zpx},
    {0x2D, Op::and_, Mode::abs}, {0x3D, Op::and_, Mode::absx}, {0x39, Op::and_, Mode::absy},
    {0x21, Op::and_, Mode::indx}, {0x31, Op::and_, Mode::indy},
    {0x0A, Op::asl, Mode::acc}, {0x06, Op::asl, Mode::zp}, {0x16, Op::asl, Mode::zpx},
    {0x0E, Op::asl, Mode::abs}, {0x1E, Op::asl, Mode::absx},
    {0x90, Op::bcc, Mode::rel}, {0xB0, Op::bcs, Mode::rel}, {0xF0, Op::beq, Mode::rel},
    {0x30, Op::bmi, Mode::rel}, {0xD0, Op::bne, Mode::rel}, {0x10, Op::bpl, Mode::rel},
    {0x50, Op::bvc, Mode::rel}, {0x70, Op::bvs, Mode::rel},
    {0x24, Op::bit, Mode::zp}, {0x2C, Op::bit, Mode::abs},
    {0x00, Op::brk, Mode::imp},
    {0x18, Op::clc, Mode::imp}, {0xD8, Op::cld, Mode::imp}, {0x58, Op::cli, Mode::imp},
    {0xB8, Op::clv, Mode::imp},
    {0xC9, Op::cmp, Mode::imm}, {0xC5, Op::cmp, Mode::zp}, {0xD5, Op::cmp, Mode::zpx},
    {0xCD, Op::cmp, Mode::abs}, {0xDD, Op::cmp, Mode::absx}, {0xD9, Op::cmp, Mode::absy},
    {0xC1, Op::cmp, Mode::indx}, {0xD1, Op::cmp, Mode::indy},
    {0xE0, Op::cpx, Mode::imm}, {0xE4, Op::cpx, Mode::zp}, {0xEC, Op::cpx, Mode::abs},
    {0xC0, Op::cpy, Mode::imm}, {0xC4, Op::cpy, Mode::zp}, {0xCC, Op::cpy, Mode::abs},
    {0xC6, Op::dec, Mode::zp}, {0xD6, Op::dec, Mode::zpx}, {0xCE, Op::dec, Mode::abs},
    {0xDE, Op::dec, Mode::absx},
    {0xCA, Op::dex, Mode::imp}, {0x88, Op::dey, Mode::imp},
    {0x49, Op::eor, Mode::imm}, {0x45, Op::eor, Mode::zp}, {0x55, Op::eor, Mode::zpx},
    {0x4D, Op::eor, Mode::abs}, {0x5D, Op::eor, Mode::absx}, {0x59, Op::eor, Mode::absy},
    {0x41, Op::eor, Mode::indx}, {0x51, Op::eor, Mode::indy},
    {0xE6, Op::inc, Mode::zp}, {0xF6, Op::inc, Mode::zpx}, {0xEE, Op::inc, Mode::abs},
    {0xFE, Op::inc, Mode::absx},
    {0xE8, Op::inx, Mode::imp}, {0xC8, Op::iny, Mode::imp},
    {0x4C, Op::jmp, Mode::abs}, {0x6C, Op::jmp, Mode::ind},
    {0x20, Op::jsr, Mode::abs},
    {0xA9, Op::lda, Mode::imm}, {0xA5, Op::lda, Mode::zp}, {0xB5, Op::lda, Mode::zpx},
    {0xAD, Op::lda, Mode::abs}, {0xBD, Op::lda, Mode::absx}, {0xB9, Op::lda, Mode::absy},
    {0xA1, Op::lda, Mode::indx}, {0xB1, Op::lda, Mode::indy},
    {0xA2, Op::ldx, Mode::imm}, {0xA6, Op::ldx, Mode::zp}, {0xB6, Op::ldx, Mode::zpy},
    {0xAE, Op::ldx, Mode::abs}, {0xBE, Op::ldx, Mode::absy},
    {0xA0, Op::ldy, Mode::imm}, {0xA4, Op::ldy, Mode::zp}, {0xB4, Op::ldy, Mode::zpx},
    {0xAC, Op::ldy, Mode::abs}, {0xBC, Op::ldy, Mode::absx},
    {0x4A, Op::lsr, Mode::acc}, {0x46, Op::lsr, Mode::zp}, {0x56, Op::lsr, Mode::zpx},
    {0x4E, Op::lsr, Mode::abs}, {0x5E, Op::lsr, Mode::absx},
    {0xEA, Op::nop, Mode::imp},
    {0x09, Op::ora, Mode::imm}, {0x05, Op::ora, Mode::zp}, {0x15, Op::ora, Mode::zpx},
    {0x0D, Op::ora, Mode::abs}, {0x1D, Op::ora, Mode::absx}, {0x19, Op::ora, Mode::absy},
    {0x01, Op::ora, Mode::indx}, {0x11, Op::ora, Mode::indy},
    {0x48, Op::pha, Mode::imp}, {0x08, Op::php, Mode::imp}, {0x68, Op::pla, Mode::imp},
    {0x28, Op::plp, Mode::imp},
    {0x2A, Op::rol, Mode::acc}, {0x26, Op::rol, Mode::zp}, {0x36, Op::rol, Mode::zpx},
    {0x2E, Op::rol, Mode::abs}, {0x3E, Op::rol, Mode::absx},
    {0x6A, Op::ror, Mode::acc}, {0x66, Op::ror, Mode::zp}, {0x76, Op::ror, Mode::zpx},
    {0x6E, Op::ror, Mode::abs}, {0x7E, Op::ror, Mode::absx},
    {0x40, Op::rti, Mode::imp}, {0x60, Op::rts, Mode::imp},
    {0xE9, Op::sbc, Mode::imm}, {0xE5, Op::sbc, Mode::zp}, {0xF5, Op::sbc, Mode::zpx},
    {0xED, Op::sbc, Mode::abs}, {0xFD, Op::sbc, Mode::absx}, {0xF9, Op::sbc, Mode::absy},
    {0xE1, Op::sbc, Mode::indx}, {0xF1, Op::sbc, Mode::indy},
    {0x38, Op::sec, Mode::imp}, {0xF8, Op::sed, Mode::imp}, {0x78, Op::sei, Mode::imp},
    {0x85, Op::sta, Mode::zp}, {0x95, Op::sta, Mode::zpx}, {0x8D, Op::sta, Mode::abs},
    {0x9D, Op::sta, Mode::absx}, {0x99, Op::sta, Mode::absy}, {0x81, Op::sta, Mode::indx},
    {0x91, Op::sta, Mode::indy},
    {0x86, Op::stx, Mode::zp}, {0x96, Op::stx, Mode::zpy}, {0x8E, Op::stx, Mode::abs},
    {0x84, Op::sty, Mode::zp}, {0x94, Op::sty, Mode::zpx}, {0x8C, Op::sty, Mode::abs},
    {0xAA, Op::tax, Mode::imp}, {0xA8, Op::tay, Mode::imp}, {0xBA, Op::tsx, Mode::imp},
    {0x8A, Op::txa, Mode::imp}, {0x9A, Op::txs, Mode::imp}, {0x98, Op::tya, Mode::imp},
};

struct DecodeTable {
    std::array<Decoded, 256> entries{};
    constexpr DecodeTable() {
        for (const OpcodeEntry& e : opcode_list) entries[e.opcode] = {e.op, e.mode};
    }
};

constexpr DecodeTable decode_table;

constexpr std::string_view mnemonics[] = {
    "???", "ADC", "AND", "ASL", "BCC", "BCS", "BEQ", "BIT", "BMI", "BNE", "BPL", "BRK", "BVC",
    "BVS", "CLC", "CLD", "CLI", "CLV", "CMP", "CPX", "CPY", "DEC", "DEX", "DEY", "EOR", "INC",
    "INX", "INY", "JMP", "JSR", "LDA", "LDX", "LDY", "LSR", "NOP", "ORA", "PHA", "PHP", "PLA",
    "PLP", "ROL", "ROR", "RTI", "RTS", "SBC", "SEC", "SED", "SEI", "STA", "STX", "STY", "TAX",
    "TAY", "TSX", "TXA", "TXS", "TYA",
};

std::uint16_t word_at(const Machine& m, std::uint16_t addr) {
    return static_cast<std::uint16_t>(m.read(addr) | m.read(static_cast<std::uint16_t>(addr + 1)) << 8);
}

// A pointer in page zero; its high byte comes from the next zero-page cell.
std::uint16_t zp_word(const Machine& m, std::uint8_t zp) {
    return static_cast<std::uint16_t>(m.read(zp) | m.read(static_cast<std::uint8_t>(zp + 1)) << 8);
}

// The operand's address for modes that name memory.
std::uint16_t effective_address(const Machine& m, Mode mode) {
    const std::uint16_t arg = static_cast<std::uint16_t>(m.pc + 1);
    const std::uint8_t b = m.read(arg);
    switch (mode) {
    case Mode::zp: return b;
    case Mode::zpx: return static_cast<std::uint8_t>(b + m.x);
    case Mode::zpy: return static_cast<std::uint8_t>(b + m.y);
    case Mode::abs: return word_at(m, arg);
    case Mode::absx: return static_cast<std::uint16_t>(word_at(m, arg) + m.x);
    case Mode::absy: return static_cast<std::uint16_t>(word_at(m, arg) + m.y);
    case Mode::ind: {
        // The pointer's high byte is fetched from the same page: JMP ($12FF)
        // reads $12FF and $1200.
        const std::uint16_t ptr = word_at(m, arg);
        const std::uint16_t hi_addr = static_cast<std::uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0x00FF));
        return static_cast<std::uint16_t>(m.read(ptr) | m.read(hi_addr) << 8);
    }
    case Mode::indx: return zp_word(m, static_cast<std::uint8_t>(b + m.x));
    case Mode::indy: return static_cast<std::uint16_t>(zp_word(m, b) + m.y);
    default: return 0;
    }
}

void set_nz(Machine& m, std::uint8_t v) {
    m.set_flag(flag_z, v == 0);
    m.set_flag(flag_n, (v & 0x80) != 0);
}

void push(Machine& m, std::uint8_t v) {
    m.write(static_cast<std::uint16_t>(0x100 | m.s), v);
    --m.s;
}

std::uint8_t pull(Machine& m) {
    ++m.s;
    return m.read(static_cast<std::uint16_t>(0x100 | m.s));
}

// Binary addition with carry; SBC adds the complement of its operand.
void add_with_carry(Machine& m, std::uint8_t operand) {
    const unsigned sum = m.a + operand + (m.flag(flag_c) ? 1u : 0u);
    const auto result = static_cast<std::uint8_t>(sum);
    m.set_flag(flag_c, sum > 0xFF);
    m.set_flag(flag_v, ((m.a ^ result) & (operand ^ result) & 0x80) != 0);
    m.a = result;
    set_nz(m, result);
}

void compare(Machine& m, std::uint8_t reg, std::uint8_t operand) {
    m.set_flag(flag_c, reg >= operand);
    set_nz(m, static_cast<std::uint8_t>(reg - operand));
}

bool branch_taken(const Machine& m, Op op) {
    switch (op) {
    case Op::bpl: return !m.flag(flag_n);
    case Op::bmi: return m.flag(flag_n);
    case Op::bvc: return !m.flag(flag_v);
    case Op::bvs: return m.flag(flag_v);
    case Op::bcc: return !m.flag(flag_c);
    case Op::bcs: return m.flag(flag_c);
    case Op::bne: return !m.flag(flag_z);
    case Op::beq: return m.flag(flag_z);
    default: return false;
    }
}

// The status register as PLP and RTI load it: bit 5 reads 1, B is not kept.
std::uint8_t pulled_status(std::uint8_t v) {
    return static_cast<std::uint8_t>((v | flag_u) & ~flag_b);
}

}  // namespace

void Machine::write(std::uint16_t addr, std::uint8_t value) {
    if (addr == output_port)
        output.push_back(static_cast<char>(value));
    else
        mem[addr] = value;
}

Decoded decode(std::uint8_t opcode) { return decode_table.entries[opcode]; }

std::string_view mnemonic(Op op) { return mnemonics[static_cast<int>(op)]; }

unsigned instruction_length(Mode mode) {
    switch (mode) {
    case Mode::imp:
    case Mode::acc: return 1;
    case Mode::abs:
    case Mode::absx:
    case Mode::absy:
    case Mode::ind: return 3;
    default: return 2;
    }
}

Stop step(Machine& m) {
    const std::uint8_t opcode = m.read(m.pc);
    const Decoded d = decode(opcode);
    switch (d.op) {
    case Op::none: return Stop::undocumented;
    case Op::brk: return Stop::brk;
    case Op::sed: return Stop::decimal;
    case Op::adc:
    case Op::sbc:
        if (m.flag(flag_d)) return Stop::decimal;
        break;
    default: break;
    }

    const std::uint16_t next = static_cast<std::uint16_t>(m.pc + instruction_length(d.mode));
    const std::uint16_t ea = effective_address(m, d.mode);
    const std::uint8_t immediate = m.read(static_cast<std::uint16_t>(m.pc + 1));
    // The operand value for instructions that read one.
    auto operand = [&]() -> std::uint8_t { return d.mode == Mode::imm ? immediate : m.read(ea); };
    // Read-modify-write on the accumulator or on memory.
    auto modify = [&](auto&& f) {
        if (d.mode == Mode::acc) {
            m.a = f(m.a);
            set_nz(m, m.a);
        } else {
            const std::uint8_t v = f(m.read(ea));
            m.write(ea, v);
            set_nz(m, v);
        }
    };
    m.pc = next;

    switch (d.op) {
    case Op::adc: add_with_carry(m, operand()); break;
    case Op::sbc: add_with_carry(m, static_cast<std::uint8_t>(~operand())); break;
    case Op::and_: m.a &= operand(); set_nz(m, m.a); break;
    case Op::ora: m.a |= operand(); set_nz(m, m.a); break;
    case Op::eor: m.a ^= operand(); set_nz(m, m.a); break;
    case Op::asl:
        modify([&](std::uint8_t v) {
            m.set_flag(flag_c, (v & 0x80) != 0);
            return static_cast<std::uint8_t>(v << 1);
        });
        break;
    case Op::lsr:
        modify([&](std::uint8_t v) {
            m.set_flag(flag_c, (v & 0x01) != 0);
            return static_cast<std::uint8_t>(v >> 1);
        });
        break;
    case Op::rol:
        modify([&](std::uint8_t v) {
            const bool carry_in = m.flag(flag_c);
            m.set_flag(flag_c, (v & 0x80) != 0);
            return static_cast<std::uint8_t>(v << 1 | (carry_in ? 1 : 0));
        });
        break;
    case Op::ror:
        modify([&](std::uint8_t v) {
            const bool carry_in = m.flag(flag_c);
            m.set_flag(flag_c, (v & 0x01) != 0);
            return static_cast<std::uint8_t>(v >> 1 | (carry_in ? 0x80 : 0));
        });
        break;
    case Op::inc: modify([](std::uint8_t v) { return static_cast<std::uint8_t>(v + 1); }); break;
    case Op::dec: modify([](std::uint8_t v) { return static_cast<std::uint8_t>(v - 1); }); break;
    case Op::bit: {
        const std::uint8_t v = m.read(ea);
        m.set_flag(flag_z, (m.a & v) == 0);
        m.set_flag(flag_n, (v & 0x80) != 0);
        m.set_flag(flag_v, (v & 0x40) != 0);
        break;
    }
    case Op::bpl: case Op::bmi: case Op::bvc: case Op::bvs:
    case Op::bcc: case Op::bcs: case Op::bne: case Op::beq:
        if (branch_taken(m, d.op)) {
            const auto offset = static_cast<std::int8_t>(immediate);
            m.pc = static_cast<std::uint16_t>(next + offset);
        }
        break;
    case Op::clc: m.set_flag(flag_c, false); break;
    case Op::cld: m.set_flag(flag_d, false); break;
    case Op::cli: m.set_flag(flag_i, false); break;
    case Op::clv: m.set_flag(flag_v, false); break;
    case Op::sec: m.set_flag(flag_c, true); break;
    case Op::sei: m.set_flag(flag_i, true); break;
    case Op::cmp: compare(m, m.a, operand()); break;
    case Op::cpx: compare(m, m.x, operand()); break;
    case Op::cpy: compare(m, m.y, operand()); break;
    case Op::dex: set_nz(m, --m.x); break;
    case Op::dey: set_nz(m, --m.y); break;
    case Op::inx: set_nz(m, ++m.x); break;
    case Op::iny: set_nz(m, ++m.y); break;
    case Op::jmp: m.pc = ea; break;
    case Op::jsr: {
        // Pushes the address of the JSR's last byte; RTS adds one.
        const auto ret = static_cast<std::uint16_t>(next - 1);
        push(m, static_cast<std::uint8_t>(ret >> 8));
        push(m, static_cast<std::uint8_t>(ret));
        m.pc = ea;
        break;
    }
    case Op::rts: {
        const std::uint8_t lo = pull(m);
        const std::uint8_t hi = pull(m);
        m.pc = static_cast<std::uint16_t>((lo | hi << 8) + 1);
        break;
    }
    case Op::rti: {
        m.p = pulled_status(pull(m));
        const std::uint8_t lo = pull(m);
        const std::uint8_t hi = pull(m);
        m.pc = static_cast<std::uint16_t>(lo | hi << 8);
        break;
    }
    case Op::lda: m.a = operand(); set_nz(m, m.a); break;
    case Op::ldx: m.x = operand(); set_nz(m, m.x); break;
    case Op::ldy: m.y = operand(); set_nz(m, m.y); break;
    case Op::sta: m.write(ea, m.a); break;
    case Op::stx: m.write(ea, m.x); break;
    case Op::sty: m.write(ea, m.y); break;
    case Op::nop: break;
    case Op::pha: push(m, m.a); break;
    case Op::php: push(m, static_cast<std::uint8_t>(m.p | flag_b | flag_u)); break;
    case Op::pla: m.a = pull(m); set_nz(m, m.a); break;
    case Op::plp: m.p = pulled_status(pull(m)); break;
    case Op::tax: m.x = m.a; set_nz(m, m.x); break;
    case Op::tay: m.y = m.a; set_nz(m, m.y); break;
    case Op::tsx: m.x = m.s; set_nz(m, m.x); break;
    case Op::txa: m.a = m.x; set_nz(m, m.a); break;
    case Op::tya: m.a = m.y; set_nz(m, m.a); break;
    case Op::txs: m.s = m.x; break;
    case Op::none: case Op::brk: case Op::sed: break;  // handled above
    }
    return Stop::none;
}

std::string describe_stop(const Machine& m, const RunResult& r, std::uint64_t max_steps) {
    const std::uint8_t opcode = m.read(m.pc);
    char buf[160];
    switch (r.stop) {
    case Stop::undocumented:
        std::snprintf(buf, sizeof buf, "undocumented opcode $%02X at $%04X", opcode, m.pc);
        break;
    case Stop::decimal:
        std::snprintf(buf, sizeof buf, "%s at $%04X needs decimal mode, which is not simulated",
                      std::string(mnemonic(decode(opcode).op)).c_str(), m.pc);
        break;
    case Stop::step_limit:
        std::snprintf(buf, sizeof buf, "step limit of %llu instructions reached at $%04X",
                      static_cast<unsigned long long>(max_steps), m.pc);
        break;
    case Stop::brk:
        std::snprintf(buf, sizeof buf, "BRK at $%04X after %llu instructions", m.pc,
                      static_cast<unsigned long long>(r.steps));
        break;
    case Stop::none:
        std::snprintf(buf, sizeof buf, "running at $%04X", m.pc);
        break;
    }
    return buf;
}

}  // namespace orvsim
