// The real machines orvsim runs (--target): the pages of the address space
// their devices and ROM routines take, what a read or write there does, and
// how a program file is put where the machine starts it. The simulator is
// no emulator of these machines: it has what their start-up modules and
// libraries use, and stops, naming the address, at anything else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "machine.h"
#include "targets.h"

namespace orvsim {

struct Bus {
    // Per page of 256 bytes, nonzero where the machine's read, write and
    // trap take the reads, the writes and the execution there.
    std::array<std::uint8_t, 256> reads{}, writes{}, traps{};
    std::uint8_t (*read)(Machine& m, std::uint16_t addr) = nullptr;
    void (*write)(Machine& m, std::uint16_t addr, std::uint8_t v) = nullptr;
    // Runs at pc in a trapped page: does the machine's routine there and
    // returns to its caller, or sets m.stop.
    void (*trap)(Machine& m) = nullptr;
};

// The machine's Bus; null for the example machine, which has its ports.
const Bus* bus_for(orv::target::Id id);

// Loads the machine's program file and sets the registers as the machine
// starts it: a C64 PRG at its load address, started at its BASIC line's SYS
// (start, when given, instead), as BASIC's SYS calls it; a NES iNES file's
// PRG-ROM, or a ROM board's 32 KiB image at $8000, started at the reset
// vector. "" or what is wrong with the file.
std::string load_for(Machine& m, orv::target::Id id, std::span<const std::uint8_t> file,
                     std::optional<std::uint16_t> start);

// C64 character codes: PETSCII of the lower and upper case set to ASCII
// (-1 for the codes that print nothing here: colours, cursor moves), and
// ASCII to PETSCII.
int petscii_to_ascii(std::uint8_t c);
std::uint8_t ascii_to_petscii(std::uint8_t c);

}  // namespace orvsim
