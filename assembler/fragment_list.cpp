#include "fragment_list.h"

#include "debug_marks.h"
#include "diagnostics.h"
#include "local_labels.h"
#include "symbol_table.h"

namespace orva {

void init_gen(State& a) { a.rf = {orv::obj::magic, 0, 0, 0, 0}; }

namespace {

// The most bytes a segment holds.
constexpr long max_segment_bytes = 0xFFFF;

// The line that takes the segment past its limit is told so. The module can
// no longer be written: the bytes after it are not kept, and the
// repetitions still to come are not made, so that a source that repeats
// data without end costs no more memory than a full segment.
void check_segment_limit(State& a) {
    if (a.segment_full || a.min_seg_bytes <= max_segment_bytes) return;
    barf(a, "segment too large for an object module (more than %ld bytes)", max_segment_bytes);
    a.segment_full = true;
    a.segment_overflow = true;
    for (input_frame& f : a.inputs) f.rept_left = 0;
}

}  // namespace

frag& add_frag(State& a, int type, std::int32_t value, sym* s) {
    frag& f = a.frags.emplace_back();
    f.type = type;
    f.sym = s;
    f.value = type == frag_literal ? 0 : value;
    switch (type) {
    case frag_word: case frag_long_branch: a.min_seg_bytes += 2; break;
    case frag_high: case frag_low: case frag_branch: case frag_zp: a.min_seg_bytes += 1; break;
    default: break;
    }
    check_segment_limit(a);
    return f;
}

void litbyte(State& a, int byte) {
    if (a.segment_full) {
        ++a.min_seg_bytes;
        return;
    }
    if (a.frags.empty() || a.frags.back().type != frag_literal ||
        a.frags.back().lit_count >= orv::obj::max_literal_run) {
        frag& f = add_frag(a, frag_literal, 0, nullptr);
        f.lit_at = std::uint32_t(a.lit_bytes.size());
    }
    frag& f = a.frags.back();
    if (f.lit_at + f.lit_count != a.lit_bytes.size()) {
        // Another fragment's bytes were stored after these: move them last.
        std::size_t from = f.lit_at;
        f.lit_at = std::uint32_t(a.lit_bytes.size());
        for (std::size_t k = 0; k < f.lit_count; ++k) a.lit_bytes.push_back(a.lit_bytes[from + k]);
    }
    a.lit_bytes.push_back(std::uint8_t(byte & 0xFF));
    ++f.lit_count;
    ++a.min_seg_bytes;
    check_segment_limit(a);
}

// Leaves min_seg_bytes alone, and a former block's bytes stay in the pool.
void set_literal(State& a, frag& f, std::initializer_list<std::int32_t> bytes) {
    f.type = frag_literal;
    f.sym = nullptr;
    f.value = 0;
    f.lit_at = std::uint32_t(a.lit_bytes.size());
    f.lit_count = 0;
    for (std::int32_t b : bytes) {
        a.lit_bytes.push_back(std::uint8_t(b & 0xFF));
        ++f.lit_count;
    }
}

void genlit(State& a, int byte) { litbyte(a, byte); }

void genbyte(State& a, std::int32_t value, unsigned flags, sym* s) {
    if (!(flags & expr_relocatable)) {
        litbyte(a, value);
    } else if (flags & expr_high) {
        add_frag(a, frag_high, value, s);
    } else if (flags & expr_low) {
        add_frag(a, frag_low, value, s);
    } else {
        barf_explained(a, a.operand_col, "internal error, byte not hi or low?",
                       "a byte operand of a relocatable value needs a selector: lab\\ for its low "
                       "byte, lab^ for its high byte");
        litbyte(a, value);  // keeps the instruction its length
    }
}

void genword(State& a, std::int32_t value, unsigned flags, sym* s) {
    if (!(flags & expr_relocatable)) {
        litbyte(a, value);
        litbyte(a, value >> 8);
    } else {
        add_frag(a, frag_word, value, s);
    }
}

void genbranch(State& a, sym* s, std::int32_t value, int length) {
    if (s) {
        // A length of 3 marks the branch of a bit instruction, whose offset byte comes third.
        add_frag(a, frag_branch, value, s).bit_branch = length == 3;
        return;
    }
    // Only the low 8 bits count: a target out of reach is not reported;
    // the long branches are there for such targets.
    litbyte(a, value - length);
}

void gen_lbr(State& a, int opcode, sym* s, std::int32_t target, bool plain) {
    // The fragment's value holds the opcode, so the destination needs the separate field target.
    frag& f = add_frag(a, frag_long_branch, opcode & 0xFF, s);
    f.target = target;
    f.plain = plain;
}

sym* line_location(State& a, std::int32_t& before) {
    if (!a.line_anchor) {
        // No fragment of this line varies in size before its operands are
        // read, so the bytes appended since the line began say where it is.
        sym& s = a.anchors.emplace_back();
        s.name.push_back('*');
        s.flags = sym_defined;
        add_frag(a, frag_label, 0, &s);
        a.line_anchor = &s;
        a.anchor_offset = a.min_seg_bytes - a.line_start_bytes;
    }
    // If the anchor was placed 2 bytes into the line, before is -2, and anchor plus before is the
    // line's start. Later calls on the line reuse both.
    before = -std::int32_t(a.anchor_offset);
    return a.line_anchor;
}

void gen_label(State& a) {
    if (!a.p.label) return;
    if (!is_local_name(*a.p.label)) start_label_span(a);
    sym* s = defined_name(a, *a.p.label);
    if (a.debug_p && !is_local_name(*a.p.label)) debug_label_span(a, s);
    if (!note_definition(a, s, *a.p.label, true) && (s->flags & (sym_reserve | sym_zeropage))) return;
    assign_value(a, s, *a.p.label, 0, true);
    add_frag(a, frag_label, 0, s);
}

}  // namespace orva
