// orva: reading source lines and splitting them into fields.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler_state.h"
#include "source_reader.h"

namespace orva {

// The classes of the characters of a line, one table lookup each. NUL and
// the characters that end an operand (or begin a character constant in
// one) have classes of their own for the scans of parse_fields.
inline constexpr std::uint8_t char_id_start = 1, char_id = 2, char_white = 4, char_special = 8, char_nul = 16,
                              char_operand_stop = 32;
inline constexpr std::array<std::uint8_t, 256> char_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
        bool white = c == ' ' || c == '\t';
        t[std::size_t(c)] = std::uint8_t((start ? char_id_start | char_id : 0) | (c >= '0' && c <= '9' ? char_id : 0) |
                                         (white ? char_white : 0) | (c == '=' || c == '*' ? char_special : 0) |
                                         (c == 0 ? char_nul : 0) |
                                         (white || c == ';' || c == ',' || c == '\'' || c == 0 ? char_operand_stop : 0));
    }
    return t;
}();
inline bool char_is(int c, std::uint8_t cls) { return unsigned(c) < 256u && (char_classes[unsigned(c)] & cls); }
inline bool id_start_p(int c) { return char_is(c, char_id_start); }
inline bool id_char_p(int c) { return char_is(c, char_id); }
inline bool special_p(int c) { return c == '=' || c == '*'; }
inline bool white_p(int c) { return c == ' ' || c == '\t'; }

// A label that begins with @ and a name character: a local label.
inline bool local_start_p(std::string_view s) { return s.size() > 1 && s[0] == '@' && id_start_p(s[1]); }

// Fills a.p from a.line; may report "illegal label char".
void parse_line(State& a);
// Splits line into p without reporting anything; an illegal first
// character is read as if there were no label. The line ends at its first
// NUL; nul false says that it holds none. p keeps a copy of the line, into
// which its fields point; nothing else is copied or allocated once p's
// buffers have grown.
void parse_fields(std::string_view line, parsed_line& p, bool nul);
inline void parse_fields(std::string_view line, parsed_line& p) { parse_fields(line, p, true); }
// True when the line's first character cannot start its label field.
bool illegal_label_p(std::string_view line);
// The operation field of line, as parse_fields finds it; empty when none.
std::string operation_field(std::string_view line);
// The same found without splitting the rest of the line; nullopt when the
// line has no operation field.
std::optional<std::string_view> operation_word(std::string_view line, bool nul = true);

// Source column of operand k of the current line, 0 when there is none.
inline int operand_column(const State& a, std::size_t k) {
    return k < a.p.operand_col.size() ? a.p.operand_col[k] : 0;
}

// "too many operands" at the first operand past the allowed count; true when
// the line has more than allowed operands.
bool extra_operands(State& a, std::size_t allowed);

// c with a-z changed to A-Z; the same as toupper in the C locale, which is
// the only one orva runs in.
constexpr unsigned char upcase(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Up to eight bytes of p (n of them, the rest zero) as one number, first
// byte lowest.
inline std::uint64_t load_bytes(const char* p, std::size_t n) {
    std::uint64_t w = 0;
    if (n >= 8) {
        std::memcpy(&w, p, 8);
    } else if (n >= 4) {
        // Two overlapping halves; the bytes they share are the same.
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        w = lo | (std::uint64_t(hi) << (8 * (n - 4)));
    } else {
        for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t((unsigned char)p[i]) << (8 * i);
    }
    return w;
}

// The bytes of w with a-z changed to A-Z, eight at a time.
constexpr std::uint64_t upcase_bytes(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    std::uint64_t low7 = w & ~highs;
    std::uint64_t from_a = low7 + (0x80 - 'a') * ones;       // high bit set: at least 'a'
    std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;   // high bit set: past 'z'
    std::uint64_t lower = from_a & ~past_z & ~w & highs;     // and not a byte of 0x80 or more
    return w - (lower >> 2);                                 // 0x80 >> 2 is the 0x20 of the case
}

// A hash of name as upper-cased, eight characters at a time.
inline std::uint32_t fold_hash(std::string_view name) {
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ name.size();
    for (std::size_t i = 0; i < name.size(); i += 8) {
        std::size_t n = std::min<std::size_t>(8, name.size() - i);
        h = (h ^ upcase_bytes(load_bytes(name.data() + i, n))) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
    }
    return std::uint32_t(h ^ (h >> 29));
}

// Same length and equal after upper-casing each character.
bool string_equal(std::string_view a, std::string_view b);
// The same against a NUL-terminated name, without measuring it first.
bool string_equal(std::string_view a, const char* b);
// a-z to A-Z; every other character unchanged.
void string_upcase(std::string& s);
// From index (stepping over a quote there), the index of the next quote
// character or of the end of the text.
std::size_t find_string_end(std::string_view text, std::size_t index, char quote);

// An index of a fixed table of names (mnemonics, pseudo-ops) for lookups
// without regard to case. Built once from name(k) for k = 0, 1, ... up to
// the first null; find gives the first k whose name equals, or -1.
struct name_index {
    std::vector<const char*> names;
    std::vector<int> slots;  // positions in names, -1 for an empty slot

    template <class Name>
    explicit name_index(Name name) {
        for (std::size_t k = 0; name(k); ++k) names.push_back(name(k));
        build();
    }
    int find(std::string_view name) const;

private:
    void build();
};

}  // namespace orva
