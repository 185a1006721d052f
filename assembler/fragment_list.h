// orva: the fragment list that collects the segment in source order.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "assembler_state.h"

namespace orva {

// Presets the object header record.
void init_gen(State& a);
// Appends a fragment; a literal fragment starts with an empty block.
frag& add_frag(State& a, int type, std::int32_t value, sym* s);
// One literal byte, into the last literal block while it has room.
void litbyte(State& a, int byte);
// Turns f into a literal fragment of bytes (their low 8 bits).
void set_literal(State& a, frag& f, std::initializer_list<std::int32_t> bytes);
// The bytes of literal fragment f.
inline const std::uint8_t* literal_bytes(const State& a, const frag& f) { return a.lit_bytes.data() + f.lit_at; }
void genlit(State& a, int byte);
// A one-byte operand: literal for an absolute value, else a high- or
// low-byte fragment as the selector asks.
void genbyte(State& a, std::int32_t value, unsigned flags, sym* s);
// A two-byte operand, low byte first, or a word fragment.
void genword(State& a, std::int32_t value, unsigned flags, sym* s);
// The offset byte of a relative branch: value - length for a plain number
// (the branch, of length bytes, stands at location 0), else a branch
// fragment.
void genbranch(State& a, sym* s, std::int32_t value, int length = 2);
// A whole long branch to s plus target; without s, to the absolute address
// target, or with plain, to the displacement target from the branch.
void gen_lbr(State& a, int opcode, sym* s, std::int32_t target = 0, bool plain = false);
// Enters the current line's label, if any, at the current place.
void gen_label(State& a);
// Starts a line: its location is the segment's present end.
inline void start_line_location(State& a) {
    a.line_start_bytes = a.min_seg_bytes;
    a.line_anchor = nullptr;
}
// The location of the current line's first byte: a label that no name can
// find, placed at the current end, and the bytes before it on this line
// (0 or less).
sym* line_location(State& a, std::int32_t& before);

}  // namespace orva
