// A segment to disassemble: the bytes of a module's segment (as produced at
// address 0, imports counting 0) or of an image, the relocated fields, and
// its layout in lines with labels at the targets of branches, jumps and
// relocations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "address_names.h"
#include "disassembler.h"
#include "map_reader.h"
#include "object_format.h"

namespace orvdump {

namespace obj = orv::obj;

// A relocated field: a segment or symbol item.
struct Reloc {
    obj::ItemKind kind = obj::ItemKind::segment;
    obj::Select select = obj::Select::word;
    unsigned addend = 0;
    unsigned index = 0;  // symbol items
    unsigned size() const { return select == obj::Select::word ? 2 : 1; }
};

struct Segment {
    unsigned base = 0;  // address of bytes[0]
    bool image = false;
    std::vector<std::uint8_t> bytes;
    std::map<unsigned, Reloc> relocs;        // by the offset of the field's first byte
    std::vector<obj::Symbol> symbols;        // a module's symbol table
    std::map<unsigned, std::vector<std::string>> names;  // known names by offset
    std::map<unsigned, std::string> module_starts;       // images with a map
    std::set<std::string> taken;             // names a made-up label must avoid
    orv::CpuKind cpu = orv::CpuKind::mos6502;  // whose instructions the bytes are
    // A module's fixed blocks, each a segment of its own at its address;
    // their segment items point into this segment, whose labels they use
    // (home and home_layout, set once this segment is laid out).
    std::vector<Segment> blocks;
    std::set<unsigned> block_targets;  // offsets here that the blocks' items point to
    const Segment* home = nullptr;
    const struct Layout* home_layout = nullptr;
    std::map<unsigned, std::string> preferred;  // the name to show of several at an offset (-S)
    std::vector<bool> data;                  // offsets known to be data (-S), or empty
    bool data_at(unsigned offset) const { return offset < data.size() && data[offset]; }
    unsigned size() const { return unsigned(bytes.size()); }
};

Segment module_segment(const obj::Module& m, const std::vector<obj::Item>& items);
Segment image_segment(unsigned base, const std::vector<std::uint8_t>& bytes, const orv::map::LinkMap* map);

struct Line {
    enum Kind { insn, data, field } kind = data;
    unsigned offset = 0;
    unsigned length = 0;
    orv::dis::Insn ins;  // insn lines
};

struct Layout {
    std::vector<Line> lines;
    std::map<unsigned, std::string> labels;  // at line starts (and at the end)
    std::map<unsigned, unsigned> written_from;  // targets written as a name below them plus a distance
};

// Notes for each offset with names the one labels name it by (see
// address_names.h): the layout uses it for references, the listing shows
// it beside the bytes.
void prefer_names(Segment& seg, const orv::names::Labels& labels);

Layout lay_out(const Segment& seg);
// The layouts of seg's fixed blocks, once seg is laid out as lay; each block
// is given seg and lay as its home.
std::vector<Layout> lay_out_blocks(Segment& seg, const Layout& lay);

// The expression for a relocated field: "PUTC", "L0008+3^", "TABLE-1\".
std::string field_expr(const Segment& seg, const Layout& lay, const Reloc& r);

// The expression for a segment offset: its label, a label and a distance,
// or nothing when no label stands near enough (images).
std::optional<std::string> offset_expr(const Segment& seg, const Layout& lay, long offset);

// The instruction with its operand shown symbolically: "JSR PUTC",
// "LDA #MSG^", "BNE L0012", "BEQ *+5".
std::string insn_text(const Segment& seg, const Layout& lay, const Line& line);

// Whether orva assembles insn_text of the line back into the same bytes.
bool reassembles_p(const Segment& seg, const Layout& lay, const Line& line);

// "$12" or "$1234".
std::string hex(unsigned value, int digits);

}  // namespace orvdump

namespace orvdump {

// Operands of a .byte line: printable runs as strings, the rest as "$0A".
std::string byte_operands(std::span<const std::uint8_t> bytes);

}  // namespace orvdump
