// The machines the toolchain links for and runs: one record each, read by
// orvbind (-t) for its defaults and by orvsim (--target) for its memory map.
// The example machine is the first record and every tool's default.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "machine_formats.h"

namespace orv::target {

enum class Id { example, c64, nes, rom };

// What a range of the address space is, as the memory map shows it.
enum class Use { ram, rom, io, system };

struct Region {
    unsigned lo, hi;  // both included
    Use use;
    const char* what;
};

struct Target {
    Id id;
    const char* name;     // as -t and --target take it
    const char* summary;  // one line, for -t help
    // The folder under the library folder that holds the machine's
    // runtime.run and c.olb; "" for the library folder itself.
    const char* folder;
    unsigned base;           // where the start-up module goes
    unsigned zp_lo, zp_hi;   // the zero page left to the program
    fmt::Format format;      // the output's format
    unsigned fill;           // the byte of the image's gaps
    // The program's bytes lie in code_lo-code_hi; a ROM image is written
    // whole, from code_lo to code_hi, its unused bytes filled.
    unsigned code_lo, code_hi;
    bool rom_image;
    // Where the uninitialised data and the stack go on a ROM machine
    // (ram_lo 0: behind the program, as on the example machine).
    unsigned ram_lo, ram_hi;
    std::span<const Region> fixed;  // the blocks the runtime puts at fixed addresses
    std::span<const Region> map;    // the whole memory map
};

std::span<const Target> all();
const Target& get(Id id);
// By name, without regard to case.
const Target* find(std::string_view name);
// "example, c64, nes, rom", for messages.
std::string known_names();
// The -t help text: one line per target.
std::string help_text();

}  // namespace orv::target
