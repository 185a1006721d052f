// orva: reading source lines and splitting them into fields.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "assembler_state.h"

namespace orva {

inline bool id_start_p(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
}
inline bool id_char_p(int c) { return id_start_p(c) || (c >= '0' && c <= '9'); }
inline bool special_p(int c) { return c == '=' || c == '*'; }
inline bool white_p(int c) { return c == ' ' || c == '\t'; }

// Reads one line from in into line, without its newline; form feeds and
// carriage returns are dropped. False at end of file.
bool read_line(std::FILE* in, std::string& line);

// Fills a.p from a.line; may report "illegal label char".
void parse_line(State& a);

// Source column of operand k of the current line, 0 when there is none.
inline int operand_column(const State& a, std::size_t k) {
    return k < a.p.operand_col.size() ? a.p.operand_col[k] : 0;
}

// c with a-z changed to A-Z; the same as toupper in the C locale, which is
// the only one orva runs in.
inline unsigned char upcase(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Same length and equal after upper-casing each character.
bool string_equal(std::string_view a, std::string_view b);
// a-z to A-Z; every other character unchanged.
void string_upcase(std::string& s);
// From index (stepping over a quote there), the index of the next quote
// character or of the end of the text.
std::size_t find_string_end(std::string_view text, std::size_t index, char quote);

}  // namespace orva
