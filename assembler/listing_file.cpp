#include "listing_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "diagnostics.h"
#include "fragment_list.h"
#include "instruction_cycles.h"
#include "instruction_set.h"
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
// Five marked bytes take four characters each, 20 in all, which fits bytes_width.
constexpr std::size_t cells_per_row = 5;

// A record's flags: a line a macro made, a line assembled, a constant shown.
constexpr std::uint32_t rec_macro = 1, rec_assembled = 2, rec_value = 4;

// In the spool a record is a byte of flags, the fields that are not as in
// the record before (the line number one more, the rest the same) and the
// text's length, each as 7 bits a byte, low bits first, then the text. A
// constant defined on the line follows as value_mark and its 4 bytes. The
// line's CPU is among the fields.
constexpr std::uint8_t new_line_nbr = 4, new_file = 8, new_frag_pos = 16, new_lit_pos = 32, new_cpu = 64,
                       value_mark = 0x80;

char* put_varint(char* p, std::uint32_t v) {
    while (v >= 0x80) {
        *p++ = char(v | 0x80);
        v >>= 7;
    }
    *p++ = char(v);
    return p;
}

bool get_varint(byte_spool& in, std::uint32_t& v) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        std::uint8_t b;
        if (!in.read(&b, 1)) return false;
        v |= std::uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

void spool_record(byte_spool& out, const list_record& r, const list_record& before, std::string_view text) {
    char head[32];
    char* p = head + 1;
    std::uint8_t flags = std::uint8_t(r.flags);
    if (r.line_nbr != before.line_nbr + 1) flags |= new_line_nbr, p = put_varint(p, std::uint32_t(r.line_nbr));
    if (r.file != before.file) flags |= new_file, p = put_varint(p, std::uint32_t(r.file));
    if (r.frag_pos != before.frag_pos) flags |= new_frag_pos, p = put_varint(p, r.frag_pos);
    if (r.lit_pos != before.lit_pos) flags |= new_lit_pos, p = put_varint(p, std::uint32_t(r.lit_pos + 1));
    if (r.cpu != before.cpu) flags |= new_cpu, p = put_varint(p, std::uint32_t(r.cpu));
    p = put_varint(p, std::uint32_t(text.size()));
    head[0] = char(flags);
    out.start();
    out.append(head, std::size_t(p - head));
    out.append(text.data(), text.size());
}

// The record after before, whose flags byte was read; its text is next.
bool read_record(byte_spool& in, std::uint8_t flags, const list_record& before, list_record& r) {
    r = before;
    r.flags = flags & (rec_macro | rec_assembled);
    ++r.line_nbr;
    std::uint32_t v = 0;
    if ((flags & new_line_nbr) && !(get_varint(in, v) && (r.line_nbr = std::int32_t(v), true))) return false;
    if ((flags & new_file) && !(get_varint(in, v) && (r.file = std::int32_t(v), true))) return false;
    if ((flags & new_frag_pos) && !(get_varint(in, v) && (r.frag_pos = v, true))) return false;
    if ((flags & new_lit_pos) && !(get_varint(in, v) && (r.lit_pos = std::int32_t(v) - 1, true))) return false;
    if ((flags & new_cpu) && !(get_varint(in, v) && (r.cpu = std::int32_t(v), true))) return false;
    return get_varint(in, r.text_len);
}

// The names of the frame a line comes from, each kept once.
int name_id(line_notes& n, const std::string& name) {
    auto [it, added] = n.name_ids.emplace(name, int(n.names.size()));
    if (added) n.names.push_back(name);
    return it->second;
}

void note_frame(line_notes& n, const input_frame& f) {
    n.frame = f.serial;
    n.file = name_id(n, f.file);
    n.macro = f.is_macro ? name_id(n, f.macro_name) : -1;
    n.call_file = f.is_macro ? name_id(n, f.call_file) : -1;
}

// One byte of the segment in its final form. mark: ' ' final, '\'' the
// offset of a label of the module (the linker adds the module's address),
// '*' the constant added to an imported symbol (the linker adds its value).
struct cell {
    unsigned value = 0;
    char mark = ' ';
    // Set only on marked bytes; list_entry_rows prints its name beside them.
    const sym* s = nullptr;
};

// The bytes of one fragment that is not literal, from base on.
struct frag_cells {
    long base = 0;
    cell c[long_branch_long];
};

void put(frag_cells& fc, long at, unsigned value, char mark = ' ', const sym* s = nullptr) {
    long i = at - fc.base;
    if (i >= 0 && i < long_branch_long) fc.c[i] = {value & 0xFF, mark, s};
}

// The operand bytes of a word, high or low fragment, or of a long
// branch's JMP, as the object module carries them.
void put_operand(frag_cells& fc, long at, int type, ref_form ref, unsigned value, const sym* s) {
    char mark = ref == ref_form::segment ? '\'' : ref == ref_form::symbol ? '*' : ' ';
    if (mark == ' ') s = nullptr;
    switch (type) {
    case frag_word:
        put(fc, at, value, mark, s);
        put(fc, at + 1, value >> 8, mark, s);
        break;
    case frag_high: put(fc, at, value >> 8, mark, s); break;
    default: put(fc, at, value, mark, s); break;
    }
}

// at is the fragment's position in the stream of the module's bytes; a
// branch counts from its location (see frag_places).
void fill_cells(frag_cells& fc, const frag& f, long at, const frag_places& places) {
    fc = frag_cells{};
    fc.base = at;
    switch (f.type) {
    case frag_word: case frag_high: case frag_low: {
        ref_form ref = operand_ref(f);
        unsigned v = unsigned(f.value);
        if (ref == ref_form::segment || (ref == ref_form::literal && f.sym)) v += f.sym->value;
        put_operand(fc, at, f.type, ref, v, f.sym);
        break;
    }
    case frag_branch: put(fc, at, unsigned(branch_offset_value(f, places.location(at)))); break;
    case frag_zp: put(fc, at, unsigned(f.value), '*', f.sym); break;
    case frag_long_branch:
        if (size_code(f) == long_branch_short) {
            put(fc, at, unsigned(branch_opcode(f)));
            put(fc, at + 1, unsigned(long(jump_address(f)) - (places.location(at) + 2)));
        } else {
            put(fc, at, unsigned(branch_opcode(f)) ^ 0x20);
            put(fc, at + 1, 3);
            put(fc, at + 2, 0x4C);
            ref_form ref = jump_ref(f);
            put_operand(fc, at + 3, frag_word, ref, ref == ref_form::symbol ? 0 : jump_address(f), f.sym);
        }
        break;
    default: break;
    }
}

// The segment's bytes in their final form, one after the other from a
// line's first fragment on.
struct cell_reader {
    State& a;
    const frag_places& pos;
    std::size_t k = 0;  // the fragment of the last byte asked for
    std::size_t filled = std::size_t(-1);
    frag_cells fc;

    void start(const list_record& e) {
        std::size_t at = std::min(std::size_t(e.frag_pos), a.frags.size());
        k = e.lit_pos >= 0 && at > 0 ? at - 1 : at;
    }
    cell at(long offset) {
        while (k + 1 < pos.offsets.size() && pos.offsets[k + 1] <= offset) ++k;
        const frag& f = a.frags[k];
        if (f.type == frag_literal) return {literal_bytes(a, f)[offset - pos.offsets[k]]};
        if (filled != k) {
            fill_cells(fc, f, pos.offsets[k], pos);
            filled = k;
        }
        return fc.c[offset - fc.base];
    }
};

constexpr const char hex_digits[] = "0123456789ABCDEF";
constexpr char blanks[source_col + 1] = "                                        ";

char* put_hex(char* p, unsigned v, int digits) {
    for (int d = digits - 1; d >= 0; --d) *p++ = hex_digits[(v >> (4 * d)) & 0xF];
    return p;
}

// The line number right-aligned in six columns, as "%6d" writes it.
char* put_line_nbr(char* p, int n) {
    char digits[16];
    char* d = digits + sizeof digits;  // filled from the right
    unsigned v = n < 0 ? 0u - unsigned(n) : unsigned(n);
    do {
        *--d = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (n < 0) *--d = '-';
    std::size_t len = std::size_t(digits + sizeof digits - d);
    if (len < 6) {
        std::memcpy(p, blanks, 8);
        p += 6 - len;
    }
    std::memcpy(p, d, len);
    return p + len;
}

char* put_text(char* p, std::string_view s) {
    if (s.empty()) return p;  // its data may be null
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Blanks from p up to column col of the row that begins at row (col is at
// most source_col, and a row has room for source_col blanks past it).
char* pad_to(char* row, char* p, std::size_t col) {
    std::size_t at = std::size_t(p - row);
    if (at >= col) return p;
    std::memcpy(p, blanks, source_col);
    return p + (col - at);
}

// Whether the line has a label, as parse_fields finds one: most lines show
// at their first character that they have none.
bool has_label(std::string_view text) {
    if (text.empty() || text[0] == ';' || text[0] == '.' || text[0] == '\0' || white_p(text[0])) return false;
    parsed_line p;
    parse_fields(text, p);
    return bool(p.label);
}

// The listing as it is written: rows are made in place in a block, which
// goes to the file whenever it is full.
constexpr std::size_t block_size = std::size_t(1) << 20;
// Room for a row besides its source text and note: the columns before
// the source text, with a line number of any size.
constexpr std::size_t row_room = 2 * source_col + 32;

struct listing_out {
    orv::OutFile& file;
    bool cycles = false;  // --cycles
    std::vector<char> buf = std::vector<char>(block_size + row_room);
    std::size_t len = 0;

    // Where n more bytes may be written.
    char* room(std::size_t n) {
        if (len + n > buf.size()) {
            flush();
            if (n > buf.size()) buf.resize(n);
        }
        return buf.data() + len;
    }
    // The row from row to end is complete: blanks at its end are dropped.
    void end_row(const char* row, char* end) {
        while (end > row && end[-1] == ' ') --end;
        *end++ = '\n';
        len = std::size_t(end - buf.data());
        if (len >= block_size) flush();
    }
    void text(std::string_view s) {
        put_text(room(s.size()), s);
        len += s.size();
    }
    void flush() {
        std::uint64_t at = file.position();
        file.write_block(reinterpret_cast<const std::uint8_t*>(buf.data()), len);
        // The system begins to write the block out now, not all of the file
        // when it is renamed over the old one.
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
        if (len >= block_size) ::sync_file_range(file.fd(), off_t(at), off_t(len), SYNC_FILE_RANGE_WRITE);
#else
        (void)at;
#endif
        len = 0;
    }
};

// --cycles: the first row's cycles, before the source text, in a column of
// this width; blank for a line that is no instruction of its CPU.
constexpr std::size_t cycles_width = 8;

std::string line_cycles(cell_reader& cells, const list_record& e, std::string_view text, long from, long to) {
    if (!(e.flags & rec_assembled) || to <= from) return "";
    parsed_line p;
    parse_fields(text, p);
    const orv::CpuKind cpu = orv::CpuKind(e.cpu);
    if (!p.opcode || !find_op(cpu, *p.opcode)) return "";
    const cell c = cells.at(from);
    const orv::Cycles cycles = orv::cycles_of(cpu, std::uint8_t(c.value));
    return c.mark == ' ' && cycles.known ? orv::cycles_text(cycles) : "";
}

// The rows of one line: the first with its number and source text, then
// one row for every further cells_per_row bytes.
void list_line_rows(listing_out& out, cell_reader& cells, const list_record& e, bool has_value, int value,
                    std::string_view text, long from, long to) {
    std::string cycles;
    if (out.cycles) {
        cells.start(e);
        cycles = line_cycles(cells, e, text, from, to);
    }
    bool show_offset = (e.flags & rec_assembled) && !has_value && (to > from || has_label(text));
    cells.start(e);
    long at = from;
    bool first = true;
    do {
        char* const row = out.room(row_room + (first ? text.size() : 0));
        char* p = first ? put_line_nbr(row, e.line_nbr) : pad_to(row, row, 6);
        *p++ = (e.flags & rec_macro) ? '+' : ' ';
        p = pad_to(row, p, offset_col);
        if (show_offset) p = put_hex(p, unsigned(cells.pos.location(at)) & 0xFFFF, 4);
        p = pad_to(row, p, bytes_col);
        long end = std::min(to, at + long(cells_per_row));
        const sym* note = nullptr;
        for (long k = at; k < end; ++k) {
            const cell c = cells.at(k);
            p = put_hex(p, c.value, 2);
            if (c.mark != ' ') *p++ = c.mark;
            *p++ = ' ';
            if (!note && c.s) note = c.s;
        }
        if (first && has_value) {
            p = put_text(p, "= ");
            p = put_hex(p, unsigned(value) & 0xFFFF, 4);
        }
        if (note) {
            std::string_view name = display_name(note->name);
            if (std::size_t(p - row) + name.size() <= bytes_col + bytes_width) p = put_text(p, name);
        }
        if (first && out.cycles) {
            p = put_text(pad_to(row, p, source_col), cycles);
            for (std::size_t k = cycles.size(); k < cycles_width; ++k) *p++ = ' ';
        }
        if (first) p = put_text(pad_to(row, p, source_col), text);
        out.end_row(row, p);
        at = end;
        first = false;
    } while (at < to);
}

const char* kind_of(const sym& s) {
    bool global = s.flags & sym_global;
    if (s.flags & sym_reserve) return s.flags & sym_zeropage ? "zero page" : "uninitialised";
    if (!(s.flags & sym_defined)) return (s.flags & sym_zeropage) ? "zero-page import" : "import";
    if (s.block >= 0) return global ? "export fixed label" : "fixed label";
    if (s.flags & sym_absolute) return global ? "export constant" : "constant";
    return global ? "export label" : "label";
}

void list_symbols(State& a, listing_out& out) {
    // Each name as shown, found once.
    std::vector<std::pair<std::string_view, const sym*>> syms;
    map_syms(a, [&](sym& s) {
        if (!(is_local(s) && !(s.flags & sym_defined)))  // unknown @ labels were reported
            syms.emplace_back(display_name(s.name), &s);
    });
    std::sort(syms.begin(), syms.end(), [](const auto& x, const auto& y) {
        int c = x.first.compare(y.first);
        return c != 0 ? c < 0 : x.second->value < y.second->value;
    });
    std::size_t width = 8;
    for (const auto& [name, s] : syms) width = std::max(width, name.size() + 2);
    out.text("\nSymbols\n");
    for (const auto& [name, s] : syms) {
        const char* kind = kind_of(*s);
        char* const row = out.room(width + name.size() + 32);
        char* p = pad_to(row, put_text(row, name), width);
        p = (s->flags & sym_defined) ? put_hex(p, s->value & 0xFFFF, 4) : put_text(p, "----");
        p = put_text(put_text(p, "  "), kind);
        out.end_row(row, p);
    }
}

// What is known of the lines only at the end of the pass, by entry: the
// values of constants settled then, and the messages. Those about no line
// come last, under the entry count.
struct late_facts {
    std::vector<std::pair<int, std::int32_t>> values;
    std::vector<std::pair<int, const diagnostic*>> messages;
    std::size_t next_value = 0, next_message = 0;
};

late_facts late_facts_of(const State& a) {
    late_facts t;
    const int count = a.lines.count;
    for (const late_equate& q : a.late_equates) {
        if (q.state != late_equate::settled || q.origin < 0) continue;
        int k = a.origins[std::size_t(q.origin)].place.entry;
        if (k >= 0 && k < count) t.values.emplace_back(k, q.value);
    }
    for (const diagnostic& d : a.diag.messages)
        t.messages.emplace_back(d.loc.entry >= 0 && d.loc.entry < count ? d.loc.entry : count, &d);
    auto by_entry = [](const auto& x, const auto& y) { return x.first < y.first; };
    std::stable_sort(t.values.begin(), t.values.end(), by_entry);
    std::stable_sort(t.messages.begin(), t.messages.end(), by_entry);
    return t;
}

// The value settled last for entry k, when one was.
bool late_value(late_facts& t, int k, std::int32_t& value) {
    bool found = false;
    for (; t.next_value < t.values.size() && t.values[t.next_value].first <= k; ++t.next_value) {
        if (t.values[t.next_value].first < k) continue;
        value = t.values[t.next_value].second;
        found = true;
    }
    return found;
}

// The messages on entry k, or (k the entry count) about no line; true
// when there was one.
bool list_messages(listing_out& out, late_facts& t, int k, bool blank_first) {
    bool any = false;
    for (; t.next_message < t.messages.size() && t.messages[t.next_message].first <= k; ++t.next_message) {
        if (!any && blank_first) out.text("\n");
        any = true;
        out.text(format_diagnostic(*t.messages[t.next_message].second));
        out.text("\n");
    }
    return any;
}

[[noreturn]] void spool_lost() { throw orv::write_failed("the notes of the lines could not be read back"); }

}  // namespace

std::string listing_name(const std::string& object_name) {
    std::string name = object_name;
    // prog.obj becomes prog.lst. A name without that exact lower-case ending keeps all of its text
    // and gains .lst.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".obj") == 0) name.resize(name.size() - 4);
    return name + ".lst";
}

void list_record_line(State& a) {
    line_notes& n = a.lines;
    const input_frame& f = a.inputs.back();
    if (f.serial != n.frame) note_frame(n, f);
    const int entry = n.count++;
    const std::size_t frag_pos = a.frags.size();
    const int lit_pos = !a.frags.empty() && a.frags.back().type == frag_literal ? a.frags.back().lit_count : -1;
    if (a.list_p) {
        if (!n.listing) {
            // Beside the listing: its folder, or the current one.
            const std::string listing = listing_name(object_name(a.out_name, a.in_name[0]));
            const std::size_t slash = listing.rfind('/');
            n.listing = std::make_unique<byte_spool>(slash == std::string::npos ? "" : listing.substr(0, slash + 1));
        }
        list_record r;
        r.frag_pos = std::uint32_t(frag_pos);
        r.lit_pos = lit_pos;
        r.line_nbr = f.line_nbr;
        r.file = n.file;
        r.cpu = std::int32_t(a.cpu);
        r.flags = (a.macro_depth > 0 ? rec_macro : 0) | (!a.disabled && !a.defining && !a.repeating ? rec_assembled : 0);
        spool_record(*n.listing, r, n.last_listed, a.line);
        n.last_listed = r;
    }
    if (a.debug_p) {
        // A line where the next begins holds no byte: it is not kept,
        // unless a use of a name lies on it.
        if (!n.debug.empty()) {
            const debug_line& b = n.debug.back();
            bool used = !a.debug_uses.empty() && a.debug_uses.back().place.entry == b.entry;
            if (b.frag_pos == frag_pos && b.lit_pos == lit_pos && !used) n.debug.pop_back();
        }
        debug_line& d = n.debug.emplace_back();
        d.entry = entry;
        d.file = n.file;
        d.line_nbr = f.line_nbr;
        d.frag_pos = frag_pos;
        d.lit_pos = lit_pos;
        d.in_macro = a.macro_depth > 0;
        if (f.is_macro) {
            d.macro = n.macro;
            d.call_file = n.call_file;
            d.call_line = f.call_line;
        }
    }
}

void list_value(State& a, int value) {
    line_notes& n = a.lines;
    if (!a.list_p || n.count == 0) return;
    char mark[5] = {char(value_mark)};
    std::memcpy(mark + 1, &value, 4);
    n.listing->append(mark, sizeof mark);
}

void write_listing(State& a, orv::OutFile& file) {
    const frag_places pos = place_frags(a);
    late_facts late = late_facts_of(a);
    listing_out out{file, a.list_cycles};
    out.text("Listing of " + object_name(a.out_name, a.in_name[0]) +
             ": ' marks a byte of an offset in this module, * one added to an imported name\n");
    cell_reader cells{a, pos, 0, std::size_t(-1), {}};
    int heading = -1;  // the file named last
    std::string text;
    list_record e, next;
    line_notes& n = a.lines;
    std::uint8_t flags = 0;
    auto next_flags = [&] { return n.listing->read(&flags, 1); };
    if (n.listing) n.listing->rewind();
    if (n.count > 0 && !(next_flags() && read_record(*n.listing, flags, e, e))) spool_lost();
    for (int k = 0; k < n.count; ++k) {
        text.resize(e.text_len);
        if (!n.listing->read(text.data(), text.size())) spool_lost();
        bool more = k + 1 < n.count;
        // The constant defined on the line, the last one given.
        bool flagged;
        while ((flagged = next_flags()) && flags == value_mark) {
            if (!n.listing->read(&e.value, 4)) spool_lost();
            e.flags |= rec_value;
        }
        if (more && !(flagged && read_record(*n.listing, flags, e, next))) spool_lost();
        if (!(e.flags & rec_macro) && e.file != heading) {
            out.text("\nFile " + n.names[std::size_t(e.file)] + "\n");
            heading = e.file;
        }
        long from = pos.at(e.frag_pos, e.lit_pos);
        long to = more ? pos.at(next.frag_pos, next.lit_pos) : pos.end();
        std::int32_t value = e.value;
        bool has_value = (late.next_value < late.values.size() && late_value(late, k, value)) || (e.flags & rec_value);
        list_line_rows(out, cells, e, has_value, value, text, from, std::max(from, to));
        if (late.next_message < late.messages.size()) list_messages(out, late, k, false);
        e = next;
    }
    list_messages(out, late, n.count, true);
    list_symbols(a, out);
    out.flush();
}

}  // namespace orva
