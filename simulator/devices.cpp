#include "devices.h"

#include <cstdarg>
#include <cstdio>

#include "machine_formats.h"

namespace orvsim {

namespace {

void stop_at(Machine& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
void stop_at(Machine& m, const char* format, ...) {
    char text[240];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    m.stop = Stop::unmapped;
    m.stop_text = text;
}

// Returns from a routine called with JSR, as its RTS would; the routine
// counts as that one instruction.
void return_to_caller(Machine& m) {
    const std::uint8_t lo = m.mem[0x100 | ++m.s];
    const std::uint8_t hi = m.mem[0x100 | ++m.s];
    m.pc = static_cast<std::uint16_t>((lo | hi << 8) + 1);
    m.cycles += 6;
    ++m.instructions;
}

void set_nz(Machine& m, std::uint8_t v) {
    m.p = static_cast<std::uint8_t>((m.p & ~(flag_n | flag_z)) | (v & flag_n) | (v == 0 ? flag_z : 0));
}

void mark(std::array<std::uint8_t, 256>& pages, unsigned lo, unsigned hi) {
    for (unsigned p = lo >> 8; p <= hi >> 8; ++p) pages[p] = 1;
}

// ---- The Commodore 64: BASIC's SYS, CHROUT and GETIN of the KERNAL.

constexpr std::uint16_t chrout = 0xFFD2, getin = 0xFFE4;
// The address BASIC's SYS leaves on the stack, less one: the program's RTS
// goes back into BASIC's ROM.
constexpr std::uint16_t basic_return = 0xA7E9;

bool c64_io(std::uint16_t addr) { return addr >= 0xD000 && addr <= 0xDFFF; }

const char* c64_area(std::uint16_t addr) {
    return c64_io(addr) ? "the I/O area (the VIC-II, the SID, the CIAs)" : addr >= 0xE000 ? "the KERNAL's ROM" : "BASIC's ROM";
}

std::uint8_t c64_read(Machine& m, std::uint16_t addr) {
    stop_at(m, "read of $%04X at $%04X: %s is not simulated", unsigned(addr), unsigned(m.insn), c64_area(addr));
    return 0;
}

void c64_write(Machine& m, std::uint16_t addr, std::uint8_t v) {
    if (!c64_io(addr)) {
        m.mem[addr] = v;  // the RAM under the ROM
        return;
    }
    stop_at(m, "write of $%04X at $%04X: %s is not simulated", unsigned(addr), unsigned(m.insn), c64_area(addr));
}

void c64_trap(Machine& m) {
    if (m.pc >= 0xA000 && m.pc <= 0xBFFF) {
        m.stop = Stop::returned;
        m.stop_text = "return to BASIC";
        return;
    }
    if (m.pc == chrout) {
        if (const int c = petscii_to_ascii(m.a); c >= 0) put_output(m, std::uint8_t(c));
        m.p &= ~flag_c;
        return_to_caller(m);
        return;
    }
    if (m.pc == getin) {
        const int c = get_input(m);
        m.a = c < 0 ? 0 : ascii_to_petscii(std::uint8_t(c));
        set_nz(m, m.a);
        m.p &= ~flag_c;
        return_to_caller(m);
        return;
    }
    if (c64_io(m.pc)) {
        stop_at(m, "execution at $%04X: %s is not simulated", unsigned(m.pc), c64_area(m.pc));
        return;
    }
    stop_at(m, "KERNAL routine $%04X is not simulated: only CHROUT ($FFD2) and GETIN ($FFE4) are", unsigned(m.pc));
}

Bus make_c64() {
    Bus b;
    mark(b.reads, 0xA000, 0xBFFF);
    mark(b.reads, 0xD000, 0xFFFF);
    mark(b.writes, 0xD000, 0xDFFF);
    mark(b.traps, 0xA000, 0xBFFF);
    mark(b.traps, 0xD000, 0xFFFF);
    b.read = c64_read;
    b.write = c64_write;
    b.trap = c64_trap;
    return b;
}

// The number after SYS in the first line of the BASIC program at addr.
std::optional<unsigned> sys_address(const Machine& m, unsigned addr) {
    unsigned at = addr + 4;  // past the link and the line number
    auto skip_blanks = [&] {
        while (at < 0x10000 && m.mem[at] == ' ') ++at;
    };
    skip_blanks();
    if (at >= 0x10000 || m.mem[at] != 0x9E) return std::nullopt;
    ++at;
    skip_blanks();
    unsigned n = 0, digits = 0;
    for (; at < 0x10000 && m.mem[at] >= '0' && m.mem[at] <= '9' && digits < 5; ++at, ++digits)
        n = n * 10 + (m.mem[at] - '0');
    if (!digits || n > 0xFFFF) return std::nullopt;
    return n;
}

std::string load_c64(Machine& m, std::span<const std::uint8_t> file, std::optional<std::uint16_t> start) {
    const orv::fmt::Loaded loaded = orv::fmt::decode(orv::fmt::Format::prg, file);
    if (!loaded.problem.empty()) return loaded.problem;
    const orv::fmt::Segment& s = loaded.segments.front();
    std::copy(s.bytes.begin(), s.bytes.end(), m.mem.begin() + s.address);
    std::optional<unsigned> sys = start ? std::optional<unsigned>(*start) : sys_address(m, s.address);
    if (!sys) {
        char why[160];
        std::snprintf(why, sizeof why, "no BASIC line with SYS at $%04X, where the PRG loads: give the start with -g",
                      s.address);
        return why;
    }
    // As SYS calls it: the return address into BASIC on the stack.
    m.s = 0xF8;
    m.mem[0x100 | m.s--] = std::uint8_t(basic_return >> 8);
    m.mem[0x100 | m.s--] = std::uint8_t(basic_return);
    m.p = flag_u;
    m.pc = std::uint16_t(*sys);
    return "";
}

// ---- The NES: 2 KiB of RAM and its mirrors, a stand-in for the PPU.

std::uint8_t nes_read(Machine& m, std::uint16_t addr) {
    if (addr < 0x2000) return m.mem[addr & 0x07FF];
    if (addr < 0x4000) {
        if ((addr & 7) == 2) return 0x80;  // PPUSTATUS: in the vertical blank
        stop_at(m, "read of PPU register $%04X at $%04X: the PPU here only takes writes and reports the vertical blank on $2002",
                0x2000u | (addr & 7), unsigned(m.insn));
        return 0;
    }
    if (addr == 0x4015 || addr == 0x4016 || addr == 0x4017) return 0;  // no sound playing, no button pressed
    stop_at(m, "read of $%04X at $%04X: nothing is mapped there on a NES cartridge of mapper 0", unsigned(addr),
            unsigned(m.insn));
    return 0;
}

void nes_write(Machine& m, std::uint16_t addr, std::uint8_t v) {
    if (addr < 0x2000)
        m.mem[addr & 0x07FF] = v;
    else if (addr >= 0x4018 && addr < 0x8000)
        stop_at(m, "write of $%04X at $%04X: nothing is mapped there on a NES cartridge of mapper 0", unsigned(addr),
                unsigned(m.insn));
    // The PPU's and the APU's registers take the byte; ROM ignores it.
}

void no_code_there(Machine& m) {
    stop_at(m, "execution at $%04X: no memory is there", unsigned(m.pc));
}

// Code in the RAM's mirrors runs from the RAM itself, whose bytes it is.
void nes_trap(Machine& m) {
    if (m.pc < 0x2000)
        m.pc &= 0x07FF;
    else
        no_code_there(m);
}

Bus make_nes() {
    Bus b;
    mark(b.reads, 0x0800, 0x7FFF);
    mark(b.writes, 0x0800, 0xFFFF);
    mark(b.traps, 0x0800, 0x7FFF);
    b.read = nes_read;
    b.write = nes_write;
    b.trap = nes_trap;
    return b;
}

// ---- The ROM board: a 6551 ACIA at $5000, the rest of $4000-$7FFF empty.

constexpr std::uint16_t acia = 0x5000;  // data, status, command, control
constexpr std::uint8_t acia_ready = 0x18;  // transmitter empty, receiver full

std::uint8_t rom_read(Machine& m, std::uint16_t addr) {
    switch (addr) {
    case acia: {
        const int c = get_input(m);
        return c < 0 ? 0 : std::uint8_t(c);
    }
    case acia + 1: return acia_ready;
    case acia + 2:
    case acia + 3: return m.mem[addr];
    }
    stop_at(m, "read of $%04X at $%04X: only the ACIA at $5000-$5003 is between RAM and ROM", unsigned(addr),
            unsigned(m.insn));
    return 0;
}

void rom_write(Machine& m, std::uint16_t addr, std::uint8_t v) {
    if (addr >= 0x8000) return;  // ROM
    switch (addr) {
    case acia: put_output(m, v); return;
    case acia + 1: return;  // a reset of the chip
    case acia + 2:
    case acia + 3: m.mem[addr] = v; return;
    }
    stop_at(m, "write of $%04X at $%04X: only the ACIA at $5000-$5003 is between RAM and ROM", unsigned(addr),
            unsigned(m.insn));
}

Bus make_rom() {
    Bus b;
    mark(b.reads, 0x4000, 0x7FFF);
    mark(b.writes, 0x4000, 0xFFFF);
    mark(b.traps, 0x4000, 0x7FFF);
    b.read = rom_read;
    b.write = rom_write;
    b.trap = no_code_there;
    return b;
}

void reset(Machine& m) {
    m.s = 0xFD;
    m.p = flag_u | flag_i;
    m.pc = static_cast<std::uint16_t>(m.mem[0xFFFC] | m.mem[0xFFFD] << 8);
}

std::string load_nes(Machine& m, std::span<const std::uint8_t> file) {
    if (orv::fmt::detect(file) != orv::fmt::Format::ines) return "not an iNES file: it does not begin with \"NES\" $1A";
    const orv::fmt::Loaded loaded = orv::fmt::decode(orv::fmt::Format::ines, file);
    if (!loaded.problem.empty()) return loaded.problem;
    for (const orv::fmt::Segment& s : loaded.segments)
        std::copy(s.bytes.begin(), s.bytes.end(), m.mem.begin() + s.address);
    reset(m);
    return "";
}

std::string load_rom(Machine& m, std::span<const std::uint8_t> file) {
    if (file.size() != 0x8000)
        return "a ROM image of the rom board is 32768 bytes, for $8000-$FFFF; this one is " +
               std::to_string(file.size());
    std::copy(file.begin(), file.end(), m.mem.begin() + 0x8000);
    reset(m);
    return "";
}

}  // namespace

const Bus* bus_for(orv::target::Id id) {
    static const Bus c64 = make_c64(), nes = make_nes(), rom = make_rom();
    switch (id) {
    case orv::target::Id::c64: return &c64;
    case orv::target::Id::nes: return &nes;
    case orv::target::Id::rom: return &rom;
    case orv::target::Id::example: break;
    }
    return nullptr;
}

std::string load_for(Machine& m, orv::target::Id id, std::span<const std::uint8_t> file,
                     std::optional<std::uint16_t> start) {
    std::string why;
    switch (id) {
    case orv::target::Id::c64: return load_c64(m, file, start);
    case orv::target::Id::nes: why = load_nes(m, file); break;
    case orv::target::Id::rom: why = load_rom(m, file); break;
    case orv::target::Id::example: return "the example machine loads its files by their format";
    }
    if (why.empty() && start) m.pc = *start;
    return why;
}

int petscii_to_ascii(std::uint8_t c) {
    if (c == 13) return '\n';
    if (c >= 0x41 && c <= 0x5A) return c + 0x20;  // a-z
    if (c >= 0xC1 && c <= 0xDA) return c - 0x80;  // A-Z
    if (c >= 0x61 && c <= 0x7A) return c - 0x20;  // A-Z, as the keyboard's shifted letters
    if (c >= 0x20 && c <= 0x5F) return c;
    return -1;
}

std::uint8_t ascii_to_petscii(std::uint8_t c) {
    if (c == '\n') return 13;
    if (c >= 'a' && c <= 'z') return std::uint8_t(c - 0x20);
    if (c >= 'A' && c <= 'Z') return std::uint8_t(c + 0x80);
    return c;
}

}  // namespace orvsim
