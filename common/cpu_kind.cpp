/*
 * Translates between CpuKind values and their spellings. cpu_kind_name holds the spellings, and
 * parsing and both message texts reach them through all_cpu_kinds, so a kind left out of that
 * array can be named but is neither parsed nor listed.
 */
#include "cpu_kind.h"

namespace orv {

std::string_view cpu_kind_name(CpuKind kind) {
    switch (kind) {
    case CpuKind::mos6502x: return "6502x";
    case CpuKind::wdc65c02: return "65c02";
    case CpuKind::mos6502: break;
    }
    return "6502";
}

std::optional<CpuKind> parse_cpu_kind(std::string_view name) {
    for (CpuKind k : all_cpu_kinds) {
        std::string_view known = cpu_kind_name(k);
        if (known.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            char c = name[i];
            // Folds only the input, so the canonical spellings must stay in lower case: "65C02"
            // matches "65c02".
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            same = c == known[i];
        }
        if (same) return k;
    }
    return std::nullopt;
}

std::string known_cpu_kinds() {
    std::string s = "the known CPUs are ";
    constexpr std::size_t n = std::size(all_cpu_kinds);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) s += i + 1 == n ? " and " : ", ";
        s += cpu_kind_name(all_cpu_kinds[i]);
    }
    return s;
}

std::string unknown_cpu_message(std::string_view name) {
    return "unknown CPU '" + std::string(name) + "'; " + known_cpu_kinds();
}

}  // namespace orv
