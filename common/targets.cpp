#include "targets.h"

#include <cctype>
#include <cstdio>

namespace orv::target {

namespace {

constexpr Region example_map[] = {
    {0x0000, 0x000F, Use::ram, "zero page of the runtime ($00-$01) and the library ($02-$0F)"},
    {0x0010, 0x00FF, Use::ram, "zero page left to the program"},
    {0x0100, 0x01FF, Use::ram, "the stack"},
    {0x0200, 0x03FF, Use::ram, "free"},
    {0x0400, 0xEFFF, Use::ram, "the program from $0400, then its data and the software stack"},
    {0xF000, 0xF00F, Use::io, "ports: $F001 output, $F002 exit, $F004 input"},
    {0xF010, 0xFFFF, Use::ram, "free; $FFFE-$FFFF the BRK vector"},
};

constexpr Region c64_fixed[] = {
    {0x0801, 0x080C, Use::ram, "the BASIC line 10 SYS 2061"},
};
constexpr Region c64_map[] = {
    {0x0000, 0x0001, Use::system, "the 6510's port, kept"},
    {0x0002, 0x00FA, Use::system, "BASIC's and the KERNAL's zero page ($22-$23: the library)"},
    {0x00FB, 0x00FE, Use::ram, "zero page left to the program"},
    {0x00FF, 0x03FF, Use::system, "the stack, the KERNAL's and BASIC's work area"},
    {0x0400, 0x07FF, Use::ram, "the screen"},
    {0x0801, 0x080C, Use::ram, "the BASIC line 10 SYS 2061"},
    {0x080D, 0x9FFF, Use::ram, "the program from $080D, then its data and the software stack"},
    {0xA000, 0xBFFF, Use::rom, "BASIC"},
    {0xC000, 0xCFFF, Use::ram, "free"},
    {0xD000, 0xDFFF, Use::io, "the VIC-II, the SID, colour RAM, the CIAs"},
    {0xE000, 0xFFFF, Use::rom, "the KERNAL: CHROUT $FFD2, GETIN $FFE4"},
};

constexpr Region vectors[] = {
    {0xFFFA, 0xFFFF, Use::rom, "the vectors NMI, RESET, IRQ"},
};
constexpr Region nes_map[] = {
    {0x0000, 0x000F, Use::ram, "zero page of the runtime ($00-$01) and the library ($02-$0F)"},
    {0x0010, 0x00FF, Use::ram, "zero page left to the program"},
    {0x0100, 0x01FF, Use::ram, "the stack"},
    {0x0200, 0x07FF, Use::ram, "the program's data, then the software stack down from $0800"},
    {0x0800, 0x1FFF, Use::ram, "mirrors of $0000-$07FF"},
    {0x2000, 0x3FFF, Use::io, "the PPU's eight registers, mirrored"},
    {0x4000, 0x4017, Use::io, "the APU, OAM DMA, the controllers"},
    {0x4018, 0x7FFF, Use::io, "nothing on a mapper 0 cartridge"},
    {0x8000, 0xFFF9, Use::rom, "PRG-ROM: the program from $8000 (from $C000 for one bank)"},
    {0xFFFA, 0xFFFF, Use::rom, "the vectors NMI, RESET, IRQ"},
};
constexpr Region rom_map[] = {
    {0x0000, 0x000F, Use::ram, "zero page of the runtime ($00-$01) and the library ($02-$0F)"},
    {0x0010, 0x00FF, Use::ram, "zero page left to the program"},
    {0x0100, 0x01FF, Use::ram, "the stack"},
    {0x0200, 0x3FFF, Use::ram, "the program's data, then the software stack down from $4000"},
    {0x4000, 0x4FFF, Use::io, "free for I/O chips"},
    {0x5000, 0x5003, Use::io, "the 6551 ACIA: data, status, command, control"},
    {0x5004, 0x7FFF, Use::io, "free for I/O chips"},
    {0x8000, 0xFFF9, Use::rom, "ROM: the program from $8000"},
    {0xFFFA, 0xFFFF, Use::rom, "the vectors NMI, RESET, IRQ"},
};

constexpr Target targets[] = {
    {Id::example, "example", "the example machine (the default): an image at $0400, the ports at $F001-$F004", "",
     0x0400, 0x10, 0xFF, fmt::Format::image, 0x00, 0x0000, 0xFFFF, false, 0, 0, {}, example_map},
    {Id::c64, "c64", "Commodore 64: a PRG at $0801 that RUN starts (10 SYS 2061), I/O through the KERNAL", "c64",
     0x0801, 0xFB, 0xFE, fmt::Format::prg, 0x00, 0x0801, 0x9FFF, false, 0, 0, c64_fixed, c64_map},
    {Id::nes, "nes", "NES: an iNES cartridge, mapper 0, PRG-ROM at $8000, 2 KiB of RAM, the PPU at $2000", "nes",
     0x8000, 0x10, 0xFF, fmt::Format::ines, 0xFF, 0x8000, 0xFFFF, false, 0x0200, 0x07FF, vectors, nes_map},
    {Id::rom, "rom", "a 32 KiB ROM board: ROM $8000-$FFFF, RAM $0000-$3FFF, a 6551 ACIA at $5000", "rom",
     0x8000, 0x10, 0xFF, fmt::Format::raw, 0xFF, 0x8000, 0xFFFF, true, 0x0200, 0x3FFF, vectors, rom_map},
};

}  // namespace

std::span<const Target> all() { return targets; }

const Target& get(Id id) {
    for (const Target& t : targets)
        if (t.id == id) return t;
    return targets[0];
}

const Target* find(std::string_view name) {
    for (const Target& t : targets) {
        std::string_view n = t.name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < n.size(); ++i)
            same = same && n[i] == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return &t;
    }
    return nullptr;
}

std::string known_names() {
    std::string s;
    for (const Target& t : targets) {
        if (!s.empty()) s += ", ";
        s += t.name;
    }
    return s;
}

std::string help_text() {
    std::string s;
    char line[200];
    for (const Target& t : targets) {
        std::snprintf(line, sizeof line, "  %-8s %s\n", t.name, t.summary);
        s += line;
    }
    return s;
}

}  // namespace orv::target
