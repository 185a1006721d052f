// Text for what the debugger shows: registers, memory, disassembly with the
// program's names, and registers set by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "debugger.h"

namespace orvsim::dbg {

// "PC=0412 A=00 X=0E Y=00 S=FF P=26 (nv-bdIZc) instructions=109 cycles=413"
std::string registers_text(const Machine& m);

// The flags as "nv-bdIZc": upper case for a set flag.
std::string flags_text(std::uint8_t p);

// One instruction at addr: its text with operands named where a label has
// the address, and its length.
struct Disassembled {
    std::string bytes;  // "20 0F 04"
    std::string text;   // "JSR PUTC"
    unsigned length = 1;
};
Disassembled disassemble(const Debugger& d, unsigned addr);

// Sets a register or flag by name (A X Y S P PC, or one of N V D I Z C to
// 0 or 1). Nothing when there is no such register; false when the value
// does not fit.
std::optional<bool> set_register(Machine& m, std::string_view name, unsigned value);

// A register's or flag's value by name; nothing when there is none.
std::optional<unsigned> register_value(const Machine& m, std::string_view name);

}  // namespace orvsim::dbg
