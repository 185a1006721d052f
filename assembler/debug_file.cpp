#include "debug_file.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <unordered_map>

#include "debug_info.h"
#include "local_labels.h"
#include "segment_sizing.h"
#include "symbol_table.h"

namespace orva {

namespace dbg = orv::dbg;

namespace {

// Offsets of the sized segment at fragment positions (in the stream of all
// bytes, fixed blocks' among them: see frag_places).
struct positions {
    std::vector<long> offsets;  // where each fragment begins, and the end
    frag_places places;
    long at(std::size_t frag_pos, int lit_pos) const {
        std::size_t k = std::min(frag_pos, offsets.size() - 1);
        return lit_pos >= 0 && k > 0 ? offsets[k - 1] + lit_pos : offsets[k];
    }
    long end() const { return offsets.back(); }
};

positions positions_of(State& a) {
    positions p;
    p.places = place_frags(a);
    p.offsets = p.places.offsets;
    return p;
}

// The file table: each name once, in the order first met.
struct file_table {
    std::vector<dbg::File>& files;
    std::unordered_map<std::string, int> ids;
    int id(const std::string& name) {
        if (name.empty()) return dbg::none;
        auto [it, added] = ids.emplace(name, int(files.size()));
        if (added) {
            std::error_code ec;
            std::filesystem::path abs = std::filesystem::absolute(name, ec);
            files.push_back({name, ec ? name : abs.lexically_normal().string()});
        }
        return it->second;
    }
};

void add_lines(State& a, const positions& pos, file_table& files, dbg::DebugInfo& d) {
    auto start_of = [&](const list_entry& e) { return pos.at(e.frag_pos, e.lit_pos); };
    for (std::size_t k = 0; k < a.list_entries.size(); ++k) {
        const list_entry& e = a.list_entries[k];
        long from = start_of(e);
        long to = k + 1 < a.list_entries.size() ? start_of(a.list_entries[k + 1]) : pos.end();
        if (to <= from) continue;
        dbg::Line l;
        l.fixed = pos.places.block_at(from) >= 0;
        l.addr = unsigned(pos.places.location(from));
        l.count = unsigned(to - from);
        l.file = files.id(e.file);
        l.line = unsigned(e.line_nbr);
        l.module = 0;
        if (e.depth > 0) {
            l.macro = e.macro;
            l.call_file = files.id(e.call_file);
            l.call_line = unsigned(e.call_line);
        }
        d.lines.push_back(std::move(l));
    }
}

// Each span of @ labels by its scope: the label that opens it and its bytes.
struct span_info {
    const sym* opener = nullptr;
    long from = 0, to = 0;
};

std::unordered_map<long, span_info> spans_of(const State& a, const positions& pos) {
    std::unordered_map<long, span_info> spans;
    const debug_span* open = nullptr;  // the file span not yet ended
    for (const debug_span& s : a.debug_spans) {
        long at = pos.at(s.frag_pos, s.lit_pos);
        if (s.expansion) {
            spans[s.scope] = {s.opener, at, pos.at(s.end_frag_pos, s.end_lit_pos)};
            continue;
        }
        if (open) spans[open->scope].to = at;
        spans[s.scope] = {s.opener, at, pos.end()};
        open = &s;
    }
    return spans;
}

dbg::SymKind kind_of(const sym& s) {
    const bool global = s.flags & sym_global;
    if (s.flags & sym_absolute) return global ? dbg::SymKind::export_constant : dbg::SymKind::constant;
    if (is_local(s)) return dbg::SymKind::local;
    return global ? dbg::SymKind::export_label : dbg::SymKind::label;
}

void add_symbols(State& a, const positions& pos, file_table& files, dbg::DebugInfo& d) {
    const std::unordered_map<long, span_info> spans = spans_of(a, pos);
    std::vector<dbg::Symbol> labels, constants, imports;
    map_syms(a, [&](sym& s) {
        dbg::Symbol out;
        out.name = std::string(display_name(s.name));
        out.module = 0;
        if (!(s.flags & sym_defined)) {
            if (is_local(s) || s.number < 0) return;  // unknown @ labels were reported
            out.kind = dbg::SymKind::import;
            imports.push_back(std::move(out));
            return;
        }
        out.kind = kind_of(s);
        out.value = s.value;
        if (s.defined_line > 0) {
            out.file = files.id(a.diag.place_texts[s.defined_file]);
            out.line = unsigned(s.defined_line);
        }
        if (out.kind == dbg::SymKind::local) {
            auto it = spans.find(std::atol(s.name.c_str() + s.name.find(' ') + 1));
            if (it != spans.end()) {
                if (it->second.opener) out.scope = it->second.opener->name;
                out.from = unsigned(it->second.from);
                out.to = unsigned(it->second.to);
            }
        }
        (out.kind == dbg::SymKind::constant || out.kind == dbg::SymKind::export_constant ? constants : labels)
            .push_back(std::move(out));
    });
    // Labels by offset (an ordinary label before the local ones at its
    // offset), then by where they are defined; constants and imports by name.
    auto place = [](const dbg::Symbol& s) { return std::tuple(s.file, s.line); };
    std::sort(labels.begin(), labels.end(), [&](const dbg::Symbol& x, const dbg::Symbol& y) {
        const bool lx = x.kind == dbg::SymKind::local, ly = y.kind == dbg::SymKind::local;
        return std::tuple(x.value, lx, place(x), x.name) < std::tuple(y.value, ly, place(y), y.name);
    });
    auto by_name = [](const dbg::Symbol& x, const dbg::Symbol& y) { return x.name < y.name; };
    std::sort(constants.begin(), constants.end(), by_name);
    std::sort(imports.begin(), imports.end(), by_name);
    for (auto* group : {&labels, &constants, &imports})
        for (dbg::Symbol& s : *group) d.symbols.push_back(std::move(s));
}

// The uses of the names that stayed imports, each place once (a line of a
// macro body once for each call outside the macros).
void add_uses(State& a, file_table& files, dbg::DebugInfo& d) {
    std::map<std::tuple<int, unsigned, unsigned, std::string, int, unsigned>, bool> seen;
    for (const debug_use& u : a.debug_uses) {
        if ((u.s->flags & sym_defined) || u.s->number < 0) continue;
        dbg::Use out;
        out.name = u.s->name;
        out.file = files.id(a.diag.place_texts[u.place.file]);
        out.line = unsigned(u.place.line);
        out.col = unsigned(u.place.col);
        if (u.place.entry >= 0 && std::size_t(u.place.entry) < a.list_entries.size()) {
            const list_entry& e = a.list_entries[std::size_t(u.place.entry)];
            if (e.depth > 0) {
                out.macro = e.macro;
                out.call_file = files.id(e.call_file);
                out.call_line = unsigned(e.call_line);
            }
        }
        if (!seen.emplace(std::tuple(out.file, out.line, out.col, out.name, out.call_file, out.call_line), true).second)
            continue;
        d.uses.push_back(std::move(out));
    }
}

}  // namespace

std::string debug_name(const std::string& object_name) {
    std::string name = object_name;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".obj") == 0) name.resize(name.size() - 4);
    return name + ".dbg";
}

std::string debug_text(State& a, const std::string& object_name, std::string_view object) {
    dbg::DebugInfo d;
    d.bytes = object.size();
    d.check = dbg::check_value(object);
    dbg::Module m;
    m.name = object_name;
    m.size = unsigned(a.seg_max_pc);
    m.cpu = a.module_cpu;
    d.modules.push_back(std::move(m));
    file_table files{d.files, {}};
    for (const std::string& in : a.in_name) files.id(in);
    const positions pos = positions_of(a);
    add_lines(a, pos, files, d);
    add_symbols(a, pos, files, d);
    add_uses(a, files, d);
    return dbg::write_dbg(d);
}

}  // namespace orva
