// The processors the tools know: the documented NMOS 6502 (the default), the
// NMOS chip with its undocumented opcodes, and the WDC 65C02. Names are read
// without regard to case and written in one canonical spelling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class CpuKind : std::uint8_t {
    mos6502,   // "6502": the 151 documented NMOS opcodes
    mos6502x,  // "6502x": NMOS with the undocumented opcodes
    wdc65c02,  // "65c02": WDC W65C02S, Rockwell bit instructions, WAI, STP
};

// Every kind, in the order the known names are listed.
inline constexpr CpuKind all_cpu_kinds[] = {CpuKind::mos6502, CpuKind::mos6502x, CpuKind::wdc65c02};

// The canonical spelling: "6502", "6502x", "65c02".
std::string_view cpu_kind_name(CpuKind kind);

// The kind named by name, compared without regard to case; nullopt when the
// name is none of the known ones.
std::optional<CpuKind> parse_cpu_kind(std::string_view name);

// "the known CPUs are 6502, 6502x and 65c02".
std::string known_cpu_kinds();

// The error text for a name parse_cpu_kind refuses:
// "unknown CPU 'NAME'; the known CPUs are 6502, 6502x and 65c02".
std::string unknown_cpu_message(std::string_view name);

}  // namespace orv
