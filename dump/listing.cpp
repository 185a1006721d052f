#include "listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orvdump {

namespace {

// One printed line: what stands at offset, its labels and its text.
struct Row {
    unsigned offset = 0, length = 0;
    std::vector<std::string> labels;
    std::string op;       // "LDA #$12", ".byte $01,$02"; empty for labels alone
    std::string comment;
};

std::vector<std::string> labels_at(const Segment& seg, const Layout& lay, unsigned offset) {
    std::vector<std::string> out;
    if (auto n = seg.names.find(offset); n != seg.names.end()) out = n->second;
    // The name it goes by last, beside the bytes.
    if (auto p = seg.preferred.find(offset); p != seg.preferred.end())
        if (auto it = std::find(out.begin(), out.end(), p->second); it != out.end()) std::rotate(it, it + 1, out.end());
    if (auto l = lay.labels.find(offset); l != lay.labels.end())
        if (std::find(out.begin(), out.end(), l->second) == out.end()) out.push_back(l->second);
    return out;
}

std::string field_op(const Segment& seg, const Layout& lay, unsigned offset) {
    const Reloc& r = seg.relocs.at(offset);
    return (r.size() == 2 ? ".word " : ".byte ") + field_expr(seg, lay, r);
}

// The bytes of an instruction orva would not write back the same way, as
// data: literal bytes and the relocated operand.
std::string insn_as_bytes(const Segment& seg, const Layout& lay, const Line& l) {
    std::string op = ".byte " + hex(seg.bytes[l.offset], 2);
    if (l.length > 1 && seg.relocs.count(l.offset + 1)) {
        const Reloc& r = seg.relocs.at(l.offset + 1);
        std::string e = field_expr(seg, lay, r);
        // A relocated word among bytes: its low byte, then its high byte.
        if (r.select == obj::Select::word) return op + "," + e + "\\," + e + "^";
        return op + "," + e;
    }
    for (unsigned i = 1; i < l.length; ++i) op += "," + hex(seg.bytes[l.offset + i], 2);
    return op;
}

// breaks: offsets where a data row must begin (source lines start there).
std::vector<Row> rows_of(const Segment& seg, const Layout& lay, bool source,
                         const std::set<unsigned>* breaks = nullptr) {
    std::vector<Row> rows;
    const unsigned chunk = source ? 16 : 8;
    for (const Line& l : lay.lines) {
        switch (l.kind) {
        case Line::insn: {
            Row r{l.offset, l.length, labels_at(seg, lay, l.offset), insn_text(seg, lay, l), ""};
            if (source && !reassembles_p(seg, lay, l)) {
                r.comment = r.op;
                r.op = insn_as_bytes(seg, lay, l);
            }
            rows.push_back(std::move(r));
            break;
        }
        case Line::field:
            rows.push_back({l.offset, l.length, labels_at(seg, lay, l.offset), field_op(seg, lay, l.offset), ""});
            break;
        case Line::data:
            for (unsigned at = l.offset, n = 0; at < l.offset + l.length; at += n) {
                n = std::min(chunk, l.offset + l.length - at);
                if (breaks)
                    if (auto b = breaks->upper_bound(at); b != breaks->end() && *b < at + n) n = *b - at;
                std::span<const std::uint8_t> b(seg.bytes.data() + at, n);
                rows.push_back({at, n, at == l.offset ? labels_at(seg, lay, at) : std::vector<std::string>{},
                                ".byte " + byte_operands(b), ""});
            }
            break;
        }
    }
    std::vector<std::string> end = labels_at(seg, lay, seg.size());
    if (!end.empty()) rows.push_back({seg.size(), 0, end, "", ""});
    return rows;
}

// Known names that no line can carry: inside a relocated field.
std::vector<std::string> stranded_names(const Segment& seg, const std::vector<Row>& rows) {
    std::set<unsigned> placed;
    for (const Row& r : rows)
        if (!r.labels.empty()) placed.insert(r.offset);
    std::vector<std::string> out;
    for (const auto& [at, names] : seg.names)
        if (!placed.count(at)) out.insert(out.end(), names.begin(), names.end());
    return out;
}

std::string module_comment(const Segment& seg, unsigned offset) {
    auto m = seg.module_starts.find(offset);
    return m == seg.module_starts.end() ? "" : "; module " + m->second;
}

}  // namespace

void print_disassembly(State& s, const Segment& seg, const Layout& lay, const SourceView* src) {
    std::fprintf(s.out, "\nDisassembly (%u bytes at %04X):\n", seg.size(), seg.base);
    std::set<unsigned> breaks;
    if (src)
        for (const auto& [at, text] : src->before) breaks.insert(at);
    std::vector<Row> rows = rows_of(seg, lay, false, src ? &breaks : nullptr);
    auto source_lines = [&](unsigned from, unsigned to) {
        if (!src) return;
        for (auto it = src->before.lower_bound(from); it != src->before.end() && it->first < to; ++it)
            for (const std::string& t : it->second) std::fprintf(s.out, "%s\n", t.c_str());
    };
    for (const Row& r : rows) {
        std::string mod = module_comment(seg, r.offset);
        if (!mod.empty()) std::fprintf(s.out, "%34s%s\n", "", mod.c_str());
        // A source line starting inside an instruction is shown before it.
        source_lines(r.offset, r.offset + std::max(r.length, 1u));
        std::string bytes;
        for (unsigned i = 0; i < r.length; ++i) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", seg.bytes[r.offset + i]);
            bytes += buf;
        }
        // Labels too long for their column, and all but the last of
        // several, stand on lines of their own.
        std::string label = r.labels.empty() ? "" : r.labels.back();
        for (std::size_t i = 0; i + 1 < r.labels.size(); ++i)
            std::fprintf(s.out, "%34s%s\n", "", r.labels[i].c_str());
        if (label.size() >= 8) {  // an 8-character one would touch the operation
            std::fprintf(s.out, "%34s%s\n", "", label.c_str());
            label.clear();
        }
        if (r.op.empty() && label.empty()) continue;
        std::string line;
        char head[48];
        std::snprintf(head, sizeof head, "  %04X  %-23s  %-8s", (seg.base + r.offset) & 0xFFFF, bytes.c_str(),
                      label.c_str());
        line = head + r.op;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(s.out, "%s\n", line.c_str());
    }
    for (const std::string& n : stranded_names(seg, rows))
        std::fprintf(s.out, "  (%s lies inside a relocated field)\n", n.c_str());
}

namespace {

// orva reads a label from the first column: a letter or '_' and then name
// characters, stored in upper case.
bool label_name_p(const std::string& n) {
    if (n.empty() || !(std::isupper((unsigned char)n[0]) || n[0] == '_')) return false;
    return std::all_of(n.begin(), n.end(), [](char c) {
        return std::isupper((unsigned char)c) || std::isdigit((unsigned char)c) || c == '_' || c == '.';
    });
}

// A name orva reads back unchanged in an expression or a .globl.
bool name_p(const std::string& n) { return label_name_p(n) || (n.size() > 1 && n[0] == '.' && label_name_p(n.substr(1))); }

void source_line(State& s, const std::string& label, const std::string& op, const std::string& comment) {
    std::string text = op;
    if (std::size_t sp = text.find(' '); sp != std::string::npos) text[sp] = '\t';
    std::string line = label + (text.empty() ? "" : "\t" + text);
    if (!comment.empty()) line += "\t; " + comment;
    std::fprintf(s.out, "%s\n", line.c_str());
}

}  // namespace

void write_source(State& s, const std::string& name, const Segment& seg, const Layout& lay, bool sound,
                  const std::vector<Layout>* block_lays) {
    std::vector<std::string> trouble;
    if (seg.image) {
        std::fprintf(s.out, "; %s: image at %04X, written as orva source by orvdump.\n", name.c_str(), seg.base);
        std::fprintf(s.out, "; Link it alone at the same base: orvbind -r -b%04X\n", seg.base);
    } else {
        std::fprintf(s.out, "; %s: written as orva source by orvdump\n", name.c_str());
    }
    if (seg.cpu != orv::CpuKind::mos6502) std::fprintf(s.out, "\t.cpu\t%s\n", std::string(orv::cpu_kind_name(seg.cpu)).c_str());
    std::vector<const obj::Symbol*> constants;
    std::set<std::string> seen;
    // orva lists the names of one hash chain newest first: declared in
    // reverse, they come back in the order of the table.
    for (auto it = seg.symbols.rbegin(); it != seg.symbols.rend(); ++it) {
        const obj::Symbol& y = *it;
        unsigned f = y.flags;
        bool label = (f & obj::flag_defined) && (f & obj::flag_relocatable) && !(f & obj::flag_absolute);
        if (!seen.insert(y.name).second) trouble.push_back("the name " + y.name + " has two entries");
        if (!(label ? label_name_p(y.name) : (f & obj::flag_defined) ? label_name_p(y.name) : name_p(y.name)))
            trouble.push_back("the name '" + y.name + "' cannot be written in orva source");
        if ((f & obj::flag_relocatable) && (f & obj::flag_absolute))
            trouble.push_back(y.name + " is both relocatable and absolute (flags " + hex(f, 4).substr(1) + ")");
        if (!(f & obj::flag_defined) && (f & obj::flag_relocatable))
            trouble.push_back(y.name + " is undefined but relocatable (flags " + hex(f, 4).substr(1) + ")");
        if (label && y.value > seg.size())
            trouble.push_back(y.name + " lies beyond the segment (" + hex(y.value, 4) + ")");
        if ((f & obj::flag_defined) && !label) constants.push_back(&y);
        if (f & obj::flag_reserve) {
            source_line(s, "", std::string((f & obj::flag_zeropage) ? ".zp " : ".bss ") + y.name + "," +
                                   std::to_string(y.value), "");
            if (f & obj::flag_global) source_line(s, "", ".globl " + y.name, "");
        } else {
            source_line(s, "", ((f & obj::flag_zeropage) ? ".globlzp " : ".globl ") + y.name, "");
        }
    }
    if (seg.image)
        for (const auto& [at, names] : seg.names)
            for (const std::string& n : names)
                if (!label_name_p(n)) trouble.push_back("the name '" + n + "' cannot be written in orva source");
    std::vector<Row> rows = rows_of(seg, lay, true);
    for (const Row& r : rows) {
        std::string mod = module_comment(seg, r.offset);
        if (!mod.empty()) std::fprintf(s.out, "%s\n", mod.c_str());
        for (std::size_t i = 0; i + 1 < r.labels.size(); ++i) source_line(s, r.labels[i], "", "");
        source_line(s, r.labels.empty() ? "" : r.labels.back(), r.op, r.comment);
    }
    for (const std::string& n : stranded_names(seg, rows)) trouble.push_back(n + " lies inside a relocated field");
    for (std::size_t k = 0; block_lays && k < seg.blocks.size() && k < block_lays->size(); ++k) {
        const Segment& b = seg.blocks[k];
        source_line(s, "", ".at " + hex(b.base, 4), "");
        for (const Row& r : rows_of(b, (*block_lays)[k], true)) {
            for (std::size_t i = 0; i + 1 < r.labels.size(); ++i) source_line(s, r.labels[i], "", "");
            source_line(s, r.labels.empty() ? "" : r.labels.back(), r.op, r.comment);
        }
        source_line(s, "", ".endat", "");
    }
    // Constants last: symbol items that name them stay references until
    // the end, as they were.
    for (const obj::Symbol* y : constants) source_line(s, y->name, "= " + hex(y->value, 4), "");
    if (sound)
        for (const std::string& t : trouble) problem(s, name, "cannot be written back exactly: " + t);
}

}  // namespace orvdump
