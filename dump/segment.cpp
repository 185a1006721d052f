#include "segment.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace orvdump {

namespace dis = orv::dis;

std::string hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%0*X", digits, value);
    return buf;
}

Segment module_segment(const obj::Module& m, const std::vector<obj::Item>& items) {
    Segment home;
    home.symbols = m.symbols;
    int block = -1;  // the fixed block the items go to, -1 for the segment
    for (const obj::Item& it : items) {
        Segment& seg = block >= 0 ? home.blocks[std::size_t(block)] : home;
        auto put = [&](obj::Select sel, unsigned v) {
            v &= 0xFFFF;
            if (sel == obj::Select::word) {
                seg.bytes.push_back(std::uint8_t(v));
                seg.bytes.push_back(std::uint8_t(v >> 8));
            } else {
                seg.bytes.push_back(std::uint8_t(sel == obj::Select::high ? v >> 8 : v));
            }
        };
        switch (it.kind) {
        case obj::ItemKind::literal: seg.bytes.insert(seg.bytes.end(), it.bytes.begin(), it.bytes.end()); break;
        case obj::ItemKind::ignored: break;
        case obj::ItemKind::block: {
            Segment b;
            b.base = it.addend;
            b.symbols = m.symbols;
            home.blocks.push_back(std::move(b));
            block = int(home.blocks.size()) - 1;
            break;
        }
        case obj::ItemKind::block_end: block = -1; break;
        case obj::ItemKind::segment:
        case obj::ItemKind::symbol:
        case obj::ItemKind::zeropage: {
            seg.relocs[seg.size()] = {it.kind, it.select, it.addend, it.index};
            if (block >= 0 && it.kind == obj::ItemKind::segment) home.block_targets.insert(it.addend);
            unsigned v = it.addend;
            if (it.kind == obj::ItemKind::symbol && it.index < m.symbols.size() &&
                (m.symbols[it.index].flags & obj::flag_defined))
                v += m.symbols[it.index].value;
            put(it.select, v);
            break;
        }
        }
    }
    for (const obj::Symbol& s : m.symbols) {
        home.taken.insert(s.name);
        bool label = (s.flags & obj::flag_defined) && (s.flags & obj::flag_relocatable) &&
                     !(s.flags & obj::flag_absolute);
        if (label && s.value <= home.size()) home.names[s.value].push_back(s.name);
    }
    for (Segment& b : home.blocks) b.taken = home.taken;
    return home;
}

Segment image_segment(unsigned base, const std::vector<std::uint8_t>& bytes, const orv::map::LinkMap* map) {
    Segment seg;
    seg.base = base;
    seg.image = true;
    seg.bytes = bytes;
    if (!map) return seg;
    for (const orv::map::MapSymbol& s : map->symbols) {
        seg.taken.insert(s.name);
        if (s.kind == 'R' && s.value >= base && s.value - base <= seg.size())
            seg.names[s.value - base].push_back(s.name);
    }
    for (const orv::map::MapModule& m : map->modules)
        if (m.from >= base && m.from - base < seg.size()) seg.module_starts.emplace(m.from - base, m.name);
    return seg;
}

void prefer_names(Segment& seg, const orv::names::Labels& labels) {
    for (const auto& [at, names] : seg.names) {
        const orv::names::Label* l = orv::names::label_exactly_at(labels, (seg.base + at) & 0xFFFF, false);
        if (l && std::find(names.begin(), names.end(), l->name) != names.end()) seg.preferred[at] = l->name;
    }
}

namespace {

bool stops_flow(const dis::Insn& ins) {
    std::string_view n = ins.op->name;
    return n == "RTS" || n == "RTI" || n == "JMP" || n == "BRK" || n == "BRA" || n == "STP" || n == "JAM";
}

bool branch_p(const dis::Insn& ins) { return ins.op->mode == dis::Mode::rel || ins.op->mode == dis::Mode::zprel; }

// Offset of a branch's target in a module's segment, which is at 0: the
// displacement is the instruction's last byte.
long branch_offset(unsigned p, const dis::Insn& ins) {
    return long(p) + ins.length + std::int8_t(ins.bytes[ins.length - 1]);
}

bool jump_p(const dis::Insn& ins) {
    std::string_view n = ins.op->name;
    return (n == "JSR" || n == "JMP") && ins.op->mode == dis::Mode::abs;
}

struct Builder {
    const Segment& seg;
    std::set<unsigned> barriers;     // offsets where a line must start
    std::vector<bool> in_field;      // bytes after the first of a relocated field
    std::vector<bool> code;          // offsets where flow reached an instruction
    std::set<unsigned> targets;      // wanted labels
    std::set<unsigned> flow_targets; // those that branches and jumps lead to

    explicit Builder(const Segment& s) : seg(s), in_field(s.size() + 1), code(s.size() + 1) {
        for (const auto& [at, r] : seg.relocs)
            for (unsigned i = 1; i < r.size() && at + i < seg.size(); ++i) in_field[at + i] = true;
    }

    // The instruction at p, if one can stand there: documented, complete
    // before the next barrier, and with its operand either plain bytes or
    // exactly one relocated field of the operand's size.
    std::optional<dis::Insn> insn_at(unsigned p) const {
        if (p >= seg.size() || in_field[p] || seg.relocs.count(p) || seg.data_at(p)) return std::nullopt;
        auto next = barriers.upper_bound(p);
        unsigned limit = next == barriers.end() ? seg.size() : std::min(*next, seg.size());
        dis::Insn ins =
            dis::decode_insn(std::span(seg.bytes.data() + p, limit - p), std::uint16_t(seg.base + p), seg.cpu);
        if (!ins.op->name || !ins.complete) return std::nullopt;
        unsigned operand = ins.length - 1u;
        for (unsigned i = 1; i <= operand; ++i) {
            auto r = seg.relocs.find(p + i);
            if (r == seg.relocs.end()) continue;
            if (i != 1 || r->second.size() != operand || branch_p(ins)) return std::nullopt;
        }
        return ins;
    }

    // Offset a branch or jump leads to, if it lies in the segment.
    std::optional<unsigned> target_of(unsigned p, const dis::Insn& ins) const {
        long t;
        if (branch_p(ins)) {
            t = long(ins.value) - long(seg.base);
            if (!seg.image) t = branch_offset(p, ins);
        } else if (auto r = seg.relocs.find(p + 1); r != seg.relocs.end()) {
            // A fixed block's segment items point into its module's segment.
            if (r->second.kind != obj::ItemKind::segment || seg.home) return std::nullopt;
            t = r->second.addend;
        } else if (seg.image && ins.length == 3) {
            t = long(ins.value) - long(seg.base);
        } else {
            return std::nullopt;
        }
        if (t < 0 || t > long(seg.size())) return std::nullopt;
        return unsigned(t);
    }

    void follow(std::set<unsigned> entries) {
        std::fill(code.begin(), code.end(), false);
        std::vector<unsigned> work(entries.begin(), entries.end());
        while (!work.empty()) {
            unsigned p = work.back();
            work.pop_back();
            while (p < seg.size() && !code[p]) {
                std::optional<dis::Insn> ins = insn_at(p);
                if (!ins) break;
                code[p] = true;
                if (auto t = target_of(p, *ins)) {
                    bool flow = branch_p(*ins) || jump_p(*ins);
                    // Images have no relocations: their absolute operands
                    // inside the image count as references.
                    if (flow || seg.image) targets.insert(*t);
                    if (flow) flow_targets.insert(*t);
                    if (flow) work.push_back(*t);
                }
                if (stops_flow(*ins)) break;
                p += ins->length;
            }
        }
    }

    std::vector<Line> lines() const {
        std::vector<Line> out;
        unsigned p = 0;
        while (p < seg.size()) {
            Line l;
            l.offset = p;
            if (auto r = seg.relocs.find(p); r != seg.relocs.end()) {
                l.kind = Line::field;
                l.length = std::min(r->second.size(), seg.size() - p);
            } else if (std::optional<dis::Insn> ins = code[p] ? insn_at(p) : std::nullopt) {
                l.kind = Line::insn;
                l.ins = *ins;
                l.length = ins->length;
            } else {
                unsigned q = p + 1;
                while (q < seg.size() && !barriers.count(q) && !seg.relocs.count(q) && !code[q]) ++q;
                l.kind = Line::data;
                l.length = q - p;
            }
            p += l.length;
            out.push_back(l);
        }
        return out;
    }
};

}  // namespace

Layout lay_out(const Segment& seg) {
    Builder b(seg);
    std::set<unsigned> entries = {0};
    for (const auto& [at, names] : seg.names) {
        if (!seg.data_at(at)) entries.insert(at);  // a label of data is no entry
        b.targets.insert(at);
    }
    bool segment_relocs = false;
    for (unsigned t : seg.block_targets) {
        segment_relocs = true;
        if (t <= seg.size()) b.targets.insert(t);
    }
    for (const auto& [at, r] : seg.relocs) {
        if (r.kind != obj::ItemKind::segment || seg.home) continue;
        segment_relocs = true;
        if (r.addend <= seg.size()) b.targets.insert(r.addend);
    }
    // Relocations that point outside the segment are written from the
    // label at its start.
    if (segment_relocs) b.targets.insert(0);
    // Labels split the instructions they fall into, which may change what
    // the flow finds; the wanted labels only grow, so this settles.
    for (int round = 0; round < 32; ++round) {
        b.barriers = b.targets;
        std::size_t before = b.targets.size();
        b.follow(entries);
        if (b.targets.size() == before) break;
    }
    Layout lay;
    lay.lines = b.lines();
    // An instruction's reference into data a little past a known name is
    // written from that name (LDA TABLE+3,X) rather than given a label of its
    // own; what a .word or .byte points to (a table of strings, say) keeps
    // its label.
    std::vector<bool> data(seg.size() + 1, false);
    std::set<unsigned> pointed_to;
    for (const Line& l : lay.lines) {
        if (l.kind != Line::insn) std::fill(data.begin() + l.offset, data.begin() + l.offset + l.length, true);
        if (l.kind == Line::field && seg.relocs.at(l.offset).kind == obj::ItemKind::segment && !seg.home)
            pointed_to.insert(seg.relocs.at(l.offset).addend);
    }
    bool dropped = false;
    for (auto it = b.targets.begin(); it != b.targets.end();) {
        unsigned t = *it;
        auto g = seg.names.upper_bound(t);
        bool from_name = false;
        if (t < seg.size() && !seg.names.count(t) && !b.flow_targets.count(t) && !pointed_to.count(t) &&
            g != seg.names.begin()) {
            --g;
            from_name = t - g->first <= 255 &&
                        std::all_of(data.begin() + g->first, data.begin() + t + 1, [](bool d) { return d; });
        }
        if (from_name) {
            lay.written_from[t] = g->first;
            it = b.targets.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped) {
        b.barriers = b.targets;
        lay.lines = b.lines();
    }
    std::set<unsigned> starts;
    for (const Line& l : lay.lines) starts.insert(l.offset);
    starts.insert(seg.size());
    std::set<std::string> used = seg.taken;
    for (unsigned t : b.targets) {
        if (!starts.count(t)) continue;
        if (auto n = seg.names.find(t); n != seg.names.end()) {
            const auto p = seg.preferred.find(t);
            lay.labels[t] = p != seg.preferred.end() ? p->second : n->second.front();
            continue;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "L%04X", (seg.base + t) & 0xFFFF);
        std::string name = buf;
        while (used.count(name)) name += "_";
        used.insert(name);
        lay.labels[t] = name;
    }
    return lay;
}

std::vector<Layout> lay_out_blocks(Segment& seg, const Layout& lay) {
    std::vector<Layout> out;
    for (Segment& b : seg.blocks) {
        b.home = &seg;
        b.home_layout = &lay;
        b.cpu = seg.cpu;
        out.push_back(lay_out(b));
    }
    return out;
}

namespace {

std::string plus(const std::string& name, long delta) {
    if (delta == 0) return name;
    return name + (delta > 0 ? "+" : "-") + std::to_string(delta > 0 ? delta : -delta);
}

// An addend as the distance orva reads: large ones as negative numbers.
long signed_addend(unsigned w) { return w >= 0x8000 ? long(w) - 0x10000 : long(w); }

// A name alone: "A" would be read as the accumulator.
std::string name_operand(const std::string& name, long delta) {
    if (delta == 0 && (name == "A" || name == "a")) return name + "+0";
    return plus(name, delta);
}

}  // namespace

std::optional<std::string> offset_expr(const Segment& seg, const Layout& lay, long offset) {
    if (lay.labels.empty()) return std::nullopt;
    auto exact = offset >= 0 ? lay.labels.find(unsigned(offset)) : lay.labels.end();
    if (exact != lay.labels.end()) return name_operand(exact->second, 0);
    if (auto from = lay.written_from.find(unsigned(offset)); offset >= 0 && from != lay.written_from.end())
        if (auto name = lay.labels.find(from->second); name != lay.labels.end())
            return plus(name->second, offset - long(from->second));
    if (offset < 0) {
        if (seg.image) return std::nullopt;
        return plus(lay.labels.begin()->second, offset - long(lay.labels.begin()->first));
    }
    auto below = lay.labels.upper_bound(unsigned(offset));
    // A module has a label at 0 whenever it has segment relocations; an
    // image's addresses stay numbers unless a label stands close below.
    if (below == lay.labels.begin()) return std::nullopt;
    --below;
    if (seg.image && offset - long(below->first) > 255) return std::nullopt;
    return plus(below->second, offset - long(below->first));
}

std::string field_expr(const Segment& seg, const Layout& lay, const Reloc& r) {
    if (r.kind == obj::ItemKind::segment && seg.home && seg.home_layout)
        return field_expr(*seg.home, *seg.home_layout, r);
    std::string e;
    if (r.kind == obj::ItemKind::symbol || r.kind == obj::ItemKind::zeropage) {
        std::string name = r.index < seg.symbols.size() ? seg.symbols[r.index].name : "?" + std::to_string(r.index);
        e = name_operand(name, signed_addend(r.addend));
    } else {
        long t = r.addend <= seg.size() ? long(r.addend) : signed_addend(r.addend);
        e = offset_expr(seg, lay, t).value_or(hex(r.addend, 4));
    }
    if (r.kind == obj::ItemKind::zeropage) return e;  // the zero-page forms take the name alone
    if (r.select == obj::Select::high) e += "^";
    if (r.select == obj::Select::low) e += "\\";
    return e;
}

std::string insn_text(const Segment& seg, const Layout& lay, const Line& line) {
    return dis::format_insn(line.ins, [&](const dis::Operand& op) -> std::optional<std::string> {
        if (auto r = seg.relocs.find(line.offset + 1); r != seg.relocs.end()) return field_expr(seg, lay, r->second);
        long t = long(op.value) - long(seg.base);
        if (op.mode == dis::Mode::rel) {
            if (!seg.image) t = branch_offset(line.offset, line.ins);
            if (t >= 0 && lay.labels.count(unsigned(t))) return lay.labels.at(unsigned(t));
            long n = t - long(line.offset);
            return n >= 0 ? "*+" + std::to_string(n) : "*-" + std::to_string(-n);
        }
        if (seg.image && op.size == 2 && t >= 0 && t <= long(seg.size())) return offset_expr(seg, lay, t);
        return std::nullopt;
    });
}

bool reassembles_p(const Segment& seg, const Layout& lay, const Line& line) {
    if (line.kind != Line::insn) return false;
    // A relocation right behind a one-byte instruction belongs to the next line.
    auto r = line.length > 1 ? seg.relocs.find(line.offset + 1) : seg.relocs.end();
    if (r == seg.relocs.end()) {
        // An opcode orva would not pick for its mnemonic and mode (NOP $EA
        // for $1A on the 6502x) is written as bytes. A plain number below
        // $100 would take the zero-page form, unless it is written as a
        // label (image operands inside the image).
        if (!dis::canonical_p(seg.cpu, line.ins.opcode)) return false;
        if (!dis::zero_page_twin_p(line.ins)) return true;
        long t = long(line.ins.value) - long(seg.base);
        return seg.image && t >= 0 && lay.labels.count(unsigned(t));
    }
    // A zero-page name's byte stands in the zero-page forms only.
    if (r->second.kind == obj::ItemKind::zeropage) {
        switch (line.ins.op->mode) {
        case dis::Mode::zp: case dis::Mode::zpx: case dis::Mode::zpy: case dis::Mode::indx: case dis::Mode::indy:
        case dis::Mode::zpind:
            return dis::canonical_p(seg.cpu, line.ins.opcode);
        default: return false;
        }
    }
    // orva emits a one-byte relocation only for the immediate and indirect
    // forms, and a word for every absolute form.
    switch (line.ins.op->mode) {
    case dis::Mode::imm: case dis::Mode::indx: case dis::Mode::indy: return dis::canonical_p(seg.cpu, line.ins.opcode);
    case dis::Mode::abs: case dis::Mode::absx: case dis::Mode::absy: case dis::Mode::ind: case dis::Mode::absxind:
        return dis::canonical_p(seg.cpu, line.ins.opcode);
    default: return false;
    }
}

}  // namespace orvdump

namespace orvdump {

std::string byte_operands(std::span<const std::uint8_t> bytes) {
    // Blanks, commas and semicolons are safe inside quotes; a double quote
    // would end the string.
    auto printable = [](std::uint8_t c) { return c >= 0x20 && c < 0x7F && c != '"'; };
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && printable(bytes[j])) ++j;
        if (!out.empty()) out += ",";
        if (j - i >= 3) {
            out += '"';
            out.append(bytes.begin() + long(i), bytes.begin() + long(j));
            out += '"';
            i = j;
        } else {
            out += hex(bytes[i], 2);
            ++i;
        }
    }
    return out;
}

}  // namespace orvdump
