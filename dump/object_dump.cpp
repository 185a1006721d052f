// An object module: header, symbol table, code stream item by item, and the
// disassembly of its segment.
#include <cstdio>

#include "debug_view.h"
#include "dumper.h"
#include "listing.h"
#include "object_format.h"
#include "segment.h"

namespace orvdump {

namespace {

std::string flags_text(unsigned f) {
    std::string t;
    auto add = [&](const char* w) { t += t.empty() ? w : std::string(" ") + w; };
    if (f & obj::flag_defined) add("defined");
    if (f & obj::flag_relocatable) add("relocatable");
    if (f & obj::flag_global) add("global");
    if (f & obj::flag_absolute) add("absolute");
    if (f & obj::flag_zeropage) add("zero-page");
    if (f & obj::flag_reserve) add("reserve");
    if (f & ~0x3Fu) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "other bits %04X", f & ~0x3Fu);
        add(buf);
    }
    return t.empty() ? "none" : t;
}

const char* role(unsigned f) {
    if (f & obj::flag_reserve) return f & obj::flag_zeropage ? "zp" : "bss";
    if (!(f & obj::flag_defined)) return "import";
    return f & obj::flag_global ? "export" : "local";
}

void print_header(State& s, const obj::Module& m) {
    const obj::Header& h = m.header;
    std::fprintf(s.out, m.layout ? "  magic        FEFD  (fixed blocks, reservations)\n" : "  magic        FDFD\n");
    std::fprintf(s.out, "  seg_nsbytes  %04X  symbol table of %u bytes\n", h.nsbytes,
                 h.nsbytes >= 2 ? h.nsbytes - 2 : 0);
    std::fprintf(s.out, "  seg_max_pc   %04X  segment of %u byte%s\n", h.max_pc, h.max_pc, h.max_pc == 1 ? "" : "s");
    std::fprintf(s.out, "  seg_nbytes   %04X  code stream of %u bytes\n", h.nbytes, h.nbytes);
    std::fprintf(s.out, "  seg_nsyms    %04X  %u symbol%s\n", h.nsyms, h.nsyms, h.nsyms == 1 ? "" : "s");
}

void print_symbols(State& s, const std::vector<obj::Symbol>& syms) {
    std::fprintf(s.out, "\nSymbols (%zu):\n", syms.size());
    if (syms.empty()) return;
    std::fprintf(s.out, "  index  value  flags  role    %-36s name\n", "meaning");
    for (std::size_t i = 0; i < syms.size(); ++i) {
        const obj::Symbol& y = syms[i];
        std::fprintf(s.out, "  %5zu  %04X   %04X   %-6s  %-36s %s\n", i, y.value, y.flags, role(y.flags),
                     flags_text(y.flags).c_str(), y.name.c_str());
    }
}

const char* kind_text(const obj::Item& it) {
    static const char* const seg[] = {"segment word", "segment high byte", "segment low byte"};
    static const char* const sym[] = {"symbol word", "symbol high byte", "symbol low byte"};
    switch (it.kind) {
    case obj::ItemKind::literal: return "literal run";
    case obj::ItemKind::segment: return seg[int(it.select)];
    case obj::ItemKind::symbol: return sym[int(it.select)];
    case obj::ItemKind::block: return "fixed block";
    case obj::ItemKind::block_end: return "fixed block end";
    case obj::ItemKind::zeropage: return "zero-page byte";
    case obj::ItemKind::ignored: break;
    }
    return "ignored item";
}

// The code stream item by item; with relocations_only just the segment and
// symbol items.
void print_items(State& s, std::span<const std::uint8_t> code, const std::vector<obj::Item>& items,
                 const Segment& seg, const Layout& lay, bool relocations_only) {
    auto reloc_p = [](const obj::Item& it) {
        return it.kind == obj::ItemKind::segment || it.kind == obj::ItemKind::symbol || it.kind == obj::ItemKind::zeropage;
    };
    std::size_t relocs = 0;
    for (const obj::Item& it : items) relocs += reloc_p(it);
    if (relocations_only)
        std::fprintf(s.out, "\nRelocations (%zu):\n", relocs);
    else
        std::fprintf(s.out, "\nCode stream (%zu bytes, %zu items):\n", code.size(), items.size());
    if (relocations_only ? relocs == 0 : items.empty()) return;
    std::fprintf(s.out, "  segment  stream  %-18s detail\n", "kind");
    // In a fixed block the first column is the address, not the offset.
    unsigned offset = 0, at = 0, seg_offset = 0;
    std::size_t block = 0;  // fixed blocks passed
    bool in_block = false;
    for (const obj::Item& it : items) {
        bool reloc = reloc_p(it);
        if (it.kind == obj::ItemKind::block) {
            seg_offset = offset;
            offset = it.addend;
            in_block = true;
        } else if (it.kind == obj::ItemKind::block_end && in_block) {
            offset = seg_offset;
            in_block = false;
            ++block;
        }
        const Segment& home = in_block && block < seg.blocks.size() ? seg.blocks[block] : seg;
        if (reloc || !relocations_only) {
            std::string detail;
            char buf[64];
            if (it.kind == obj::ItemKind::literal) {
                std::snprintf(buf, sizeof buf, "%zu byte%s:", it.bytes.size(), it.bytes.size() == 1 ? "" : "s");
                detail = buf;
                for (std::size_t i = 0; i < it.bytes.size(); ++i) {
                    if (i > 0 && i % 16 == 0) detail += "\n" + std::string(48, ' ');
                    std::snprintf(buf, sizeof buf, " %02X", it.bytes[i]);
                    detail += buf;
                }
            } else if (it.kind == obj::ItemKind::ignored) {
                std::snprintf(buf, sizeof buf, "item byte %02X, no bytes", code[at]);
                detail = buf;
            } else if (it.kind == obj::ItemKind::block) {
                std::snprintf(buf, sizeof buf, "at %04X", it.addend);
                detail = buf;
            } else if (it.kind == obj::ItemKind::block_end) {
            } else {
                Reloc r{it.kind, it.select, it.addend, it.index};
                if (it.kind == obj::ItemKind::symbol || it.kind == obj::ItemKind::zeropage) {
                    std::string name = it.index < seg.symbols.size() ? seg.symbols[it.index].name : "(no such entry)";
                    std::snprintf(buf, sizeof buf, ", entry %u, addend %04X", it.index, it.addend);
                    detail = name + buf;
                } else {
                    std::snprintf(buf, sizeof buf, "addend %04X", it.addend);
                    detail = buf;
                }
                detail += "  = " + field_expr(home, lay, r);
            }
            std::fprintf(s.out, "     %04X    %04X  %-18s %s\n", offset, at, kind_text(it), detail.c_str());
        }
        offset += obj::produced_bytes(it);
        at += obj::stream_bytes(it);
    }
}

void print_exports(State& s, const std::vector<obj::Symbol>& syms) {
    for (const obj::Symbol& y : syms) {
        if (!(y.flags & obj::flag_defined)) continue;
        char kind = (y.flags & obj::flag_relocatable) && !(y.flags & obj::flag_absolute) ? 'R' : 'A';
        std::fprintf(s.out, "%04X %c %s\n", y.value, kind, y.name.c_str());
    }
}

}  // namespace

bool dump_module(State& s, const std::string& name, std::span<const std::uint8_t> bytes, bool member) {
    obj::ModuleReading r = obj::read_module(bytes);
    const obj::Module& m = r.module;
    obj::ItemsReading items = obj::read_items(m.code, m.layout);
    const Options& o = s.opt;
    std::string trouble = r.problem;
    if (trouble.empty()) trouble = items.problem;
    if (trouble.empty()) trouble = obj::check_items(m, items.items);

    if (member && o.symbols && !o.disassembly && !o.relocations) {
        // Like nm over an archive: each member's exported names.
        std::fprintf(s.out, "\n%s:\n", name.c_str());
        print_exports(s, m.symbols);
    } else if (o.source) {
        Segment seg = module_segment(m, items.items);
        seg.cpu = s.opt.cpu;
        Layout lay = lay_out(seg);
        std::vector<Layout> block_lays = lay_out_blocks(seg, lay);
        write_source(s, name, seg, lay, trouble.empty(), &block_lays);
    } else {
        std::fprintf(s.out, "%s%s: object module\n", member ? "\n" : "", name.c_str());
        Segment seg = module_segment(m, items.items);
        seg.cpu = s.opt.cpu;
        // -S: source lines from the module's .dbg, and its own labels by
        // their names.
        std::optional<orv::dbg::DebugInfo> d;
        if (o.with_lines && trouble.empty()) {
            d = debug_for(s, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (d && !o.cpu_given && !d->modules.empty()) seg.cpu = d->modules.front().cpu;
            if (d) {
                for (const orv::dbg::Symbol& y : d->symbols) {
                    if (y.kind != orv::dbg::SymKind::label || y.value < 0) continue;
                    if (y.fixed) {
                        // A fixed block's label, at its address there.
                        for (Segment& b : seg.blocks)
                            if (unsigned(y.value) >= b.base && unsigned(y.value) - b.base <= b.size())
                                b.names[unsigned(y.value) - b.base].push_back(y.name);
                    } else if (unsigned(y.value) <= seg.size()) {
                        seg.names[unsigned(y.value)].push_back(y.name);
                        seg.taken.insert(y.name);
                    }
                }
                seg.data = data_bytes(*d, 0, seg.size());
                prefer_names(seg, orv::names::from_debug_info(*d));
            }
        }
        Layout lay = lay_out(seg);
        std::vector<Layout> block_lays = lay_out_blocks(seg, lay);
        if (o.all() && r.header_complete) print_header(s, m);
        if (o.all() || o.symbols) print_symbols(s, m.symbols);
        if (o.all()) print_items(s, m.code, items.items, seg, lay, false);
        if (o.relocations) print_items(s, m.code, items.items, seg, lay, true);
        if (o.with_lines) {
            const SourceView v = d ? source_view(*d, 0) : SourceView{};
            print_disassembly(s, seg, lay, &v);
            for (std::size_t k = 0; k < seg.blocks.size(); ++k) {
                const SourceView bv = d ? source_view(*d, seg.blocks[k].base, true) : SourceView{};
                print_disassembly(s, seg.blocks[k], block_lays[k], &bv);
            }
        } else if (o.all() || o.disassembly) {
            print_disassembly(s, seg, lay);
            for (std::size_t k = 0; k < seg.blocks.size(); ++k) print_disassembly(s, seg.blocks[k], block_lays[k]);
        }
    }
    if (!trouble.empty()) problem(s, name, trouble);
    return trouble.empty();
}

}  // namespace orvdump
