#include "listing_file.h"

#include <algorithm>
#include <cstdio>

#include "diagnostics.h"
#include "fragment_list.h"
#include "line_parser.h"
#include "local_labels.h"
#include "object_writer.h"
#include "segment_sizing.h"
#include "symbol_table.h"

namespace orva {

namespace {

// Columns of a listing row: the line number (a + marks a line produced by
// a macro), the offset, the bytes with a note, and the source text.
constexpr std::size_t offset_col = 8;
constexpr std::size_t bytes_col = 14;
constexpr std::size_t bytes_width = 24;
constexpr std::size_t source_col = 40;
constexpr std::size_t cells_per_row = 5;

// One byte of the segment in its final form. mark: ' ' final, '\'' the
// offset of a label of the module (the linker adds the module's address),
// '*' the constant added to an imported symbol (the linker adds its value).
struct cell {
    unsigned value = 0;
    char mark = ' ';
    const sym* s = nullptr;
};

void put(std::vector<cell>& seg, long at, unsigned value, char mark = ' ', const sym* s = nullptr) {
    if (at >= 0 && std::size_t(at) < seg.size()) seg[std::size_t(at)] = {value & 0xFF, mark, s};
}

// The operand bytes of a word, high or low fragment, or of a long
// branch's JMP, as the object module carries them.
void put_operand(std::vector<cell>& seg, long at, int type, ref_form ref, unsigned value, const sym* s) {
    char mark = ref == ref_form::segment ? '\'' : ref == ref_form::symbol ? '*' : ' ';
    if (mark == ' ') s = nullptr;
    switch (type) {
    case frag_word:
        put(seg, at, value, mark, s);
        put(seg, at + 1, value >> 8, mark, s);
        break;
    case frag_high: put(seg, at, value >> 8, mark, s); break;
    default: put(seg, at, value, mark, s); break;
    }
}

// The bytes of the whole segment after sizing, and where each fragment
// begins (one more entry for the end).
// Fixed blocks' bytes stand among them in source order (see frag_places).
std::vector<cell> segment_cells(State& a, const frag_places& places) {
    const std::vector<long>& offsets = places.offsets;
    std::vector<cell> seg(std::size_t(std::max(offsets.back(), 0L)));
    for (std::size_t k = 0; k < a.frags.size(); ++k) {
        const frag& f = a.frags[k];
        long at = offsets[k];
        switch (f.type) {
        case frag_literal:
            for (int b = 0; b < f.lit_count; ++b) put(seg, at + b, literal_bytes(a, f)[b]);
            break;
        case frag_word: case frag_high: case frag_low: {
            ref_form ref = operand_ref(f);
            unsigned v = unsigned(f.value);
            if (ref == ref_form::segment || (ref == ref_form::literal && f.sym)) v += f.sym->value;
            put_operand(seg, at, f.type, ref, v, f.sym);
            break;
        }
        case frag_branch: put(seg, at, unsigned(branch_offset_value(f, places.location(at)))); break;
        case frag_zp: put(seg, at, unsigned(f.value), '*', f.sym); break;
        case frag_long_branch:
            if (size_code(f) == long_branch_short) {
                put(seg, at, unsigned(branch_opcode(f)));
                put(seg, at + 1, unsigned(long(jump_address(f)) - (places.location(at) + 2)));
            } else {
                put(seg, at, unsigned(branch_opcode(f)) ^ 0x20);
                put(seg, at + 1, 3);
                put(seg, at + 2, 0x4C);
                ref_form ref = jump_ref(f);
                put_operand(seg, at + 3, frag_word, ref, ref == ref_form::symbol ? 0 : jump_address(f), f.sym);
            }
            break;
        default: break;
        }
    }
    return seg;
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

void pad_to(std::string& row, std::size_t col) {
    if (row.size() < col) row.resize(col, ' ');
}

void end_row(std::string& out, std::string row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row;
    out += '\n';
}

// The rows of one entry: the first with its number and source text, then
// one row for every further cells_per_row bytes.
void list_entry_rows(std::string& out, const list_entry& e, const std::vector<cell>& seg, const frag_places& places,
                     long from, long to, const std::vector<std::string>& messages) {
    parsed_line p;
    parse_fields(e.text, p);
    bool show_offset = e.assembled && !e.has_value && (to > from || p.label);
    long at = from;
    bool first = true;
    do {
        std::string row;
        if (first) {
            char num[16];
            std::snprintf(num, sizeof num, "%6d", e.line_nbr);
            row = num;
        } else {
            row.assign(6, ' ');
        }
        row += e.depth > 0 ? '+' : ' ';
        pad_to(row, offset_col);
        if (show_offset) row += hex4(unsigned(places.location(at)));
        pad_to(row, bytes_col);
        long end = std::min(to, at + long(cells_per_row));
        const sym* note = nullptr;
        for (long k = at; k < end; ++k) {
            const cell& c = seg[std::size_t(k)];
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02X", c.value);
            row += buf;
            if (c.mark != ' ') row += c.mark;
            row += ' ';
            if (!note && c.s) note = c.s;
        }
        if (first && e.has_value) row += "= " + hex4(unsigned(e.value));
        if (note) {
            std::string_view name = display_name(note->name);
            if (row.size() + name.size() <= bytes_col + bytes_width) row += name;
        }
        if (first) {
            pad_to(row, source_col);
            row += e.text;
        }
        end_row(out, row);
        at = end;
        first = false;
    } while (at < to);
    for (const std::string& m : messages) out += m + "\n";
}

const char* kind_of(const sym& s) {
    bool global = s.flags & sym_global;
    if (s.flags & sym_reserve) return s.flags & sym_zeropage ? "zero page" : "uninitialised";
    if (!(s.flags & sym_defined)) return (s.flags & sym_zeropage) ? "zero-page import" : "import";
    if (s.block >= 0) return global ? "export fixed label" : "fixed label";
    if (s.flags & sym_absolute) return global ? "export constant" : "constant";
    return global ? "export label" : "label";
}

void list_symbols(State& a, std::string& out) {
    std::vector<const sym*> syms;
    map_syms(a, [&](sym& s) {
        if (!(is_local(s) && !(s.flags & sym_defined))) syms.push_back(&s);  // unknown @ labels were reported
    });
    std::sort(syms.begin(), syms.end(), [](const sym* x, const sym* y) {
        std::string_view nx = display_name(x->name), ny = display_name(y->name);
        return nx != ny ? nx < ny : x->value < y->value;
    });
    std::size_t width = 8;
    for (const sym* s : syms) width = std::max(width, display_name(s->name).size() + 2);
    out += "\nSymbols\n";
    for (const sym* s : syms) {
        std::string row(display_name(s->name));
        pad_to(row, width);
        row += (s->flags & sym_defined) ? hex4(s->value) : "----";
        row += "  ";
        row += kind_of(*s);
        end_row(out, row);
    }
}

}  // namespace

std::string listing_name(const std::string& object_name) {
    std::string name = object_name;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".obj") == 0) name.resize(name.size() - 4);
    return name + ".lst";
}

void list_record_line(State& a) {
    if (!a.list_p && !a.debug_p) return;
    list_entry& e = a.list_entries.emplace_back();
    const input_frame& f = a.inputs.back();
    e.file = f.file;
    e.line_nbr = f.line_nbr;
    if (a.list_p) e.text = a.line;  // the debug file needs no text
    e.depth = int(a.macro_depth);
    if (a.debug_p && f.is_macro) {
        e.macro = f.macro_name;
        e.call_file = f.call_file;
        e.call_line = f.call_line;
    }
    e.assembled = !a.disabled && !a.defining && !a.repeating;
    e.frag_pos = a.frags.size();
    if (!a.frags.empty() && a.frags.back().type == frag_literal) e.lit_pos = a.frags.back().lit_count;
}

void list_value(State& a, int value) {
    if (!a.list_p || a.list_entries.empty()) return;
    a.list_entries.back().has_value = true;
    a.list_entries.back().value = value;
}

std::string listing_text(State& a) {
    const frag_places places = place_frags(a);
    const std::vector<long>& offsets = places.offsets;
    std::vector<cell> seg = segment_cells(a, places);
    auto start_of = [&](const list_entry& e) {
        std::size_t k = std::min(e.frag_pos, a.frags.size());
        return e.lit_pos >= 0 && k > 0 ? offsets[k - 1] + e.lit_pos : offsets[k];
    };
    // A constant whose value was known only at the end of the pass shows it.
    for (const late_equate& q : a.late_equates) {
        if (q.state != late_equate::settled || q.origin < 0) continue;
        int k = a.origins[std::size_t(q.origin)].place.entry;
        if (k < 0 || std::size_t(k) >= a.list_entries.size()) continue;
        a.list_entries[std::size_t(k)].has_value = true;
        a.list_entries[std::size_t(k)].value = q.value;
    }
    // Each message under the line it concerns; those about no line at the end.
    std::vector<std::vector<std::string>> messages(a.list_entries.size() + 1);
    for (const diagnostic& d : a.diag.messages) {
        std::size_t k = d.loc.entry >= 0 && std::size_t(d.loc.entry) < a.list_entries.size()
                            ? std::size_t(d.loc.entry)
                            : a.list_entries.size();
        messages[k].push_back(format_diagnostic(d));
    }
    std::string out = "Listing of " + object_name(a.out_name, a.in_name[0]) +
                      ": ' marks a byte of an offset in this module, * one added to an imported name\n";
    const std::string* heading = nullptr;
    for (std::size_t k = 0; k < a.list_entries.size(); ++k) {
        const list_entry& e = a.list_entries[k];
        if (e.depth == 0 && (!heading || *heading != e.file)) {
            out += "\nFile " + e.file + "\n";
            heading = &e.file;
        }
        long from = start_of(e);
        long to = k + 1 < a.list_entries.size() ? start_of(a.list_entries[k + 1]) : offsets.back();
        list_entry_rows(out, e, seg, places, from, std::max(from, to), messages[k]);
    }
    if (!messages.back().empty()) out += '\n';
    for (const std::string& m : messages.back()) out += m + "\n";
    list_symbols(a, out);
    return out;
}

}  // namespace orva
