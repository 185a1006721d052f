// The iNES file of a NES cartridge with mapper 0: a 16-byte header ("NES",
// $1A, the number of 16 KiB PRG-ROM banks, the number of 8 KiB CHR-ROM
// banks, two bytes of flags: mirroring and mapper), then PRG-ROM, then
// CHR-ROM. One PRG bank appears at both $8000 and $C000, two fill
// $8000-$FFFF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine_formats.h"

namespace orv::ines {

inline constexpr std::size_t header_size = 16;
inline constexpr std::uint8_t magic[4] = {'N', 'E', 'S', 0x1A};
inline constexpr unsigned prg_bank = 0x4000;
inline constexpr unsigned chr_bank = 0x2000;

enum class Mirroring { horizontal, vertical };

struct Cartridge {
    // None: the board's CHR-RAM; else the CHR-ROM, which must be one 8 KiB
    // bank (a file given for it that is empty is refused, not left out).
    std::optional<std::span<const std::uint8_t>> chr;
    Mirroring mirroring = Mirroring::horizontal;
    unsigned fill = 0xFF;               // the PRG bytes no code lies in
};

// The iNES file of bytes loaded at base: one PRG bank when they lie in
// $C000-$FFFF, two when they begin in $8000-$BFFF. Returns "" and the file
// in out, or why the bytes make no cartridge.
std::string encode(unsigned base, std::span<const std::uint8_t> bytes, const Cartridge& cart,
                   std::vector<std::uint8_t>& out);

// The PRG-ROM at its addresses (one bank twice), started at the reset
// vector at $FFFC.
fmt::Loaded decode(std::span<const std::uint8_t> file);

}  // namespace orv::ines
