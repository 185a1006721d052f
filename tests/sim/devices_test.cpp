// The real machines' devices: the C64's KERNAL calls and return to BASIC,
// the NES's RAM mirrors and PPU stand-in, the ROM board's ACIA, and the
// stops that name an address the simulated machine does not have.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "devices.h"
#include "ines_format.h"
#include "test_support.h"

using orv::target::Id;
using orvsim::Machine;
using orvsim::Stop;
using orvtest::Bytes;
using orvtest::unhex;

namespace {

Bytes cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A PRG of the BASIC line 10 SYS 2061 and code from $080D.
Bytes c64_prg(const std::string& code) { return cat(unhex("0108 0B080A00 9E 32303631 00 0000"), unhex(code)); }

// 16 KiB of ROM at $C000 ($FF where no code is) with code at $C000 and all
// three vectors pointing there.
Bytes rom_bank(const std::string& code) {
    Bytes bank(0x4000, 0xFF);
    const Bytes c = unhex(code);
    std::copy(c.begin(), c.end(), bank.begin());
    const Bytes vectors = unhex("00C0 00C0 00C0");
    std::copy(vectors.begin(), vectors.end(), bank.end() - 6);
    return bank;
}

Bytes nes_file(const std::string& code) {
    Bytes out;
    EXPECT_EQ(orv::ines::encode(0xC000, rom_bank(code), {}, out), "");
    return out;
}

// The ROM board's 32 KiB with code at $8000 and the reset vector there.
Bytes board_rom(const std::string& code) {
    Bytes rom(0x8000, 0xFF);
    const Bytes c = unhex(code);
    std::copy(c.begin(), c.end(), rom.begin());
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80;
    return rom;
}

struct Run {
    Stop stop;
    Machine m;
};

void run_on(Machine& m, Id id, const Bytes& file, const std::string& input) {
    m.bus = orvsim::bus_for(id);
    m.input = input;
    ASSERT_EQ(orvsim::load_for(m, id, file, std::nullopt), "");
}

TEST(Devices, C64PrintsReadsAndReturnsToBasic) {
    // LDA #$C8 / JSR CHROUT / LDA #$45 / JSR CHROUT / LDA #13 / JSR CHROUT /
    // JSR GETIN / STA $0900 / JSR GETIN / STA $0901 / RTS
    const Bytes prg = c64_prg("A9C8 20D2FF A945 20D2FF A90D 20D2FF 20E4FF 8D0009 20E4FF 8D0109 60");
    // The plain run, the debugger's and step by step (the profiler's).
    for (int how : {0, 1, 2}) {
        Machine m;
        run_on(m, Id::c64, prg, "Z");
        EXPECT_EQ(m.pc, 0x080D);
        Stop stop;
        if (how == 1) {
            std::vector<std::uint8_t> breaks(0x10000);
            orvsim::DebugHooks h;
            h.breaks = breaks.data();
            stop = orvsim::run_hooked(m, 0, h);
        } else if (how == 2) {
            for (int i = 0; i < 1000 && m.stop == Stop::none; ++i) orvsim::step(m);
            stop = m.stop;
        } else {
            stop = orvsim::run(m, 1000);
        }
        EXPECT_EQ(stop, Stop::returned) << how;
        EXPECT_EQ(m.instructions, 16u) << how;  // 11, and the KERNAL's 5 calls one each
        EXPECT_EQ(orvsim::exit_status_of(m, stop), 0);
        EXPECT_EQ(orvsim::describe_stop(m, stop, 1000), "return to BASIC");
        EXPECT_EQ(m.output, "He\n");
        EXPECT_EQ(m.mem[0x0900], 0xDA);  // Z as PETSCII
        EXPECT_EQ(m.mem[0x0901], 0x00);  // no key left
    }
}

TEST(Devices, StopsNameWhatTheMachineDoesNotHave) {
    struct Case {
        Id id;
        std::string code, stop_text;
    };
    const Case cases[] = {
        {Id::c64, "20CFFF 60", "KERNAL routine $FFCF is not simulated: only CHROUT ($FFD2) and GETIN ($FFE4) are"},
        {Id::c64, "8D20D0 60", "write of $D020 at $080D: the I/O area (the VIC-II, the SID, the CIAs) is not simulated"},
        {Id::c64, "AD00E0 60", "read of $E000 at $080D: the KERNAL's ROM is not simulated"},
        {Id::c64, "ADFFBF 60", "read of $BFFF at $080D: BASIC's ROM is not simulated"},
        {Id::c64, "4C00D0", "execution at $D000: the I/O area (the VIC-II, the SID, the CIAs) is not simulated"},
        {Id::nes, "AD0720", "read of PPU register $2007 at $C000: the PPU here only takes writes and reports the vertical blank on $2002"},
        {Id::nes, "AD0F3F", "read of PPU register $2007 at $C000: the PPU here only takes writes and reports the vertical blank on $2002"},
        {Id::nes, "AD0060", "read of $6000 at $C000: nothing is mapped there on a NES cartridge of mapper 0"},
        {Id::nes, "8D1840", "write of $4018 at $C000: nothing is mapped there on a NES cartridge of mapper 0"},
        {Id::nes, "4C0060", "execution at $6000: no memory is there"},
        {Id::rom, "8D0040", "write of $4000 at $8000: only the ACIA at $5000-$5003 is between RAM and ROM"},
        {Id::rom, "AD0450", "read of $5004 at $8000: only the ACIA at $5000-$5003 is between RAM and ROM"},
        {Id::rom, "4C0070", "execution at $7000: no memory is there"},
    };
    for (const Case& c : cases) {
        Machine m;
        const Bytes file = c.id == Id::c64 ? c64_prg(c.code) : c.id == Id::nes ? nes_file(c.code) : board_rom(c.code);
        run_on(m, c.id, file, "");
        const Stop stop = orvsim::run(m, 1000);
        EXPECT_EQ(stop, Stop::unmapped) << c.code;
        EXPECT_EQ(orvsim::describe_stop(m, stop, 1000), c.stop_text);
        EXPECT_EQ(orvsim::exit_status_of(m, stop), 2);
    }
}

TEST(Devices, C64RamUnderTheRomTakesWrites) {
    Machine m;
    run_on(m, Id::c64, c64_prg("A977 8D00A0 8D00E0 60"), "");  // STA $A000, STA $E000
    EXPECT_EQ(orvsim::run(m, 1000), Stop::returned);
    EXPECT_EQ(m.mem[0xA000], 0x77);
    EXPECT_EQ(m.mem[0xE000], 0x77);
}

TEST(Devices, NesRamMirrorsAndThePpuStandIn) {
    // BIT $2002 / BPL (wait for the vertical blank) / LDA #$5A / STA $0805 /
    // STA $2000 / STA $2006 / STA $4017 / STA $8000 / LDA $1805 / STA $10 /
    // LDA $4016 / STA $11 / JMP *
    Machine m;
    run_on(m, Id::nes, nes_file("2C0220 10FB A95A 8D0508 8D0020 8D0620 8D1740 8D0080 AD0518 8510 AD1640 8511 4C20C0"),
           "");
    EXPECT_EQ(m.pc, 0xC000);
    EXPECT_EQ(m.s, 0xFD);
    EXPECT_EQ(orvsim::run(m, 1000), Stop::jump_self);
    EXPECT_EQ(m.mem[0x0005], 0x5A);
    EXPECT_EQ(m.mem[0x0010], 0x5A);  // read back through the mirror at $1805
    EXPECT_EQ(m.mem[0x0011], 0x00);  // no button pressed
    EXPECT_EQ(m.mem[0x8000], 0x2C);  // ROM: one bank at $8000 and $C000
    EXPECT_EQ(m.mem[0x2000], 0x00);  // the PPU's registers are no memory
}

TEST(Devices, NesCodeRunsInTheRamMirrors) {
    // JMP $0300 written at $0300, then JMP $0B00: the mirror's bytes are
    // those of $0300.
    Machine m;
    run_on(m, Id::nes, nes_file("A94C 8D0003 A900 8D0103 A903 8D0203 4C000B"), "");
    EXPECT_EQ(orvsim::run(m, 1000), Stop::jump_self);
    EXPECT_EQ(m.pc, 0x0300);
}

TEST(Devices, RomBoardAciaIsStdoutAndStdin) {
    // LDA $5001 / AND #$10 / BEQ (transmitter empty?) / LDA #'A' / STA $5000 /
    // LDA $5000 / STA $00 / LDA $5000 / STA $01 / STA $9000 / JMP *
    Machine m;
    run_on(m, Id::rom, board_rom("AD0150 2910 F0F9 A941 8D0050 AD0050 8500 AD0050 8501 8D0090 4C1980"), "x");
    EXPECT_EQ(m.pc, 0x8000);
    EXPECT_EQ(orvsim::run(m, 1000), Stop::jump_self);
    EXPECT_EQ(m.output, "A");
    EXPECT_EQ(m.mem[0x00], 'x');
    EXPECT_EQ(m.mem[0x01], 0x00);    // input at its end
    EXPECT_EQ(m.mem[0x9000], 0xFF);  // ROM keeps its byte
}

TEST(Devices, FilesTheMachinesDoNotLoad) {
    Machine m;
    EXPECT_EQ(orvsim::load_for(m, Id::rom, Bytes(100), std::nullopt),
              "a ROM image of the rom board is 32768 bytes, for $8000-$FFFF; this one is 100");
    EXPECT_EQ(orvsim::load_for(m, Id::nes, Bytes(100), std::nullopt),
              "not an iNES file: it does not begin with \"NES\" $1A");
    const Bytes cart = nes_file("4C00C0");
    EXPECT_EQ(orvsim::load_for(m, Id::nes, Bytes(cart.begin(), cart.begin() + 10), std::nullopt),
              "cut short: the iNES header is 16 bytes, the file holds 10");
    EXPECT_EQ(orvsim::load_for(m, Id::nes, Bytes(cart.begin(), cart.end() - 1), std::nullopt),
              "cut short: its header gives 16400 bytes, the file holds 16399");
    const Bytes no_sys = unhex("0108 0B080A00 99 32303631 00 0000 60");  // PRINT, not SYS
    EXPECT_EQ(orvsim::load_for(m, Id::c64, no_sys, std::nullopt),
              "no BASIC line with SYS at $0801, where the PRG loads: give the start with -g");
    EXPECT_EQ(orvsim::load_for(m, Id::c64, no_sys, std::uint16_t(0x080D)), "");
    EXPECT_EQ(m.pc, 0x080D);
    // SYS with blanks and another number.
    EXPECT_EQ(orvsim::load_for(m, Id::c64, unhex("0108 0C080A00 9E 20 34303936 00 0000"), std::nullopt), "");
    EXPECT_EQ(m.pc, 4096);
}

TEST(Devices, PetsciiBothWays) {
    // Printable ASCII but for ` { | } ~, which PETSCII has not.
    for (int c = 0x20; c < 0x7B; ++c)
        if (c != '`') {
            EXPECT_EQ(orvsim::petscii_to_ascii(orvsim::ascii_to_petscii(std::uint8_t(c))), c) << c;
        }
    EXPECT_EQ(orvsim::petscii_to_ascii(13), '\n');
    EXPECT_EQ(orvsim::ascii_to_petscii('\n'), 13);
    EXPECT_EQ(orvsim::petscii_to_ascii(0x0E), -1);  // the switch to lower case prints nothing
    EXPECT_EQ(orvsim::petscii_to_ascii(0x93), -1);  // nor does clearing the screen
}

}  // namespace
