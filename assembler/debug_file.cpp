#include "debug_file.h"

#include <algorithm>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

std::string lexically_normal(const std::string& path) {
    // Only slashes stay as they are, as the standard library leaves them.
    if (path.find_first_not_of('/') == std::string::npos) return path;
    const bool root = path[0] == '/';
    std::vector<std::string> names;
    bool slash_after = false;  // the last name kept or dropped is followed by a '/'
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        if (i == path.size()) break;
        std::size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(i, end - i);
        i = end;
        const bool followed = end < path.size();
        if (name == ".") {
            slash_after = true;  // a dot goes with the '/' after it, the one before stays
        } else if (name == "..") {
            if (!names.empty() && names.back() != "..") {
                names.pop_back();  // "x/.." goes with the '/' after it
                slash_after = true;
            } else if (root && names.empty()) {
                slash_after = false;  // nothing is above the root
            } else {
                names.push_back(name);
                slash_after = followed;
            }
        } else {
            names.push_back(name);
            slash_after = followed;
        }
    }
    std::string out = root ? "/" : "";
    for (std::size_t k = 0; k < names.size(); ++k) out += (k > 0 ? "/" : "") + names[k];
    if (names.empty()) return root ? out : ".";
    if (slash_after && names.back() != "..") out += '/';
    return out;
}

std::string full_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return lexically_normal(name);
    std::vector<char> cwd(256);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return name;
        cwd.resize(cwd.size() * 2);
    }
    std::string base = cwd.data();
    return lexically_normal(base + (!base.empty() && base.back() == '/' ? "" : "/") + name);
}

namespace {

// The file table: each name once, in the order first met.
struct file_table {
    std::vector<dbg::File>& files;
    std::unordered_map<std::string, int> ids;
    int id(const std::string& name) {
        if (name.empty()) return dbg::none;
        auto [it, added] = ids.emplace(name, int(files.size()));
        if (added) {
            files.push_back({name, full_path(name)});
        }
        return it->second;
    }
};

// A file or macro name the pass noted; none is empty.
std::string name_of(const line_notes& n, int id) { return id < 0 ? std::string() : n.names[std::size_t(id)]; }

void add_lines(State& a, const frag_places& pos, file_table& files, dbg::DebugInfo& d) {
    const line_notes& n = a.lines;
    for (std::size_t k = 0; k < n.debug.size(); ++k) {
        const debug_line& e = n.debug[k];
        long from = pos.at(e.frag_pos, e.lit_pos);
        long to = k + 1 < n.debug.size() ? pos.at(n.debug[k + 1].frag_pos, n.debug[k + 1].lit_pos) : pos.end();
        if (to <= from) continue;
        dbg::Line l;
        l.fixed = pos.block_at(from) >= 0;
        l.addr = unsigned(pos.location(from));
        l.count = unsigned(to - from);
        l.file = files.id(name_of(n, e.file));
        l.line = unsigned(e.line_nbr);
        l.module = 0;
        if (e.in_macro) {
            l.macro = name_of(n, e.macro);
            l.call_file = files.id(name_of(n, e.call_file));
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

std::unordered_map<long, span_info> spans_of(const State& a, const frag_places& pos) {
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
    if (s.block >= 0 && !is_local(s)) return global ? dbg::SymKind::export_label : dbg::SymKind::label;
    if (s.flags & sym_absolute) return global ? dbg::SymKind::export_constant : dbg::SymKind::constant;
    if (is_local(s)) return dbg::SymKind::local;
    return global ? dbg::SymKind::export_label : dbg::SymKind::label;
}

// What symbols are sorted by, gathered in one array so that a comparison
// need not reach the records; the order is the one a sort of the records
// by the same comparison gives.
struct sort_key {
    long value;
    bool local;
    int file;
    unsigned line;
    std::string_view name;
    std::uint64_t prefix;  // the name's first eight bytes, the first highest, zeros past its end
    dbg::Symbol* s;
};

std::uint64_t name_prefix(std::string_view name) {
    std::uint64_t p = 0;
    for (std::size_t k = 0; k < 8; ++k) p = p << 8 | (k < name.size() ? std::uint8_t(name[k]) : 0u);
    return p;
}

template <class Less>
void move_sorted(std::vector<dbg::Symbol>& from, Less less, std::vector<dbg::Symbol>& to) {
    std::vector<sort_key> keys;
    keys.reserve(from.size());
    for (dbg::Symbol& s : from)
        keys.push_back({s.value, s.kind == dbg::SymKind::local, s.file, s.line, s.name, name_prefix(s.name), &s});
    std::sort(keys.begin(), keys.end(), less);
    for (const sort_key& k : keys) to.push_back(std::move(*k.s));
}

void add_symbols(State& a, const frag_places& pos, file_table& files, dbg::DebugInfo& d) {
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
        out.fixed = s.block >= 0;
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
    auto by_place = [](const sort_key& x, const sort_key& y) {
        return std::tie(x.value, x.local, x.file, x.line, x.name) < std::tie(y.value, y.local, y.file, y.line, y.name);
    };
    // Names hold no NUL: where their first eight bytes differ, those decide.
    auto by_name = [](const sort_key& x, const sort_key& y) {
        return x.prefix != y.prefix ? x.prefix < y.prefix : x.name < y.name;
    };
    d.symbols.reserve(labels.size() + constants.size() + imports.size());
    move_sorted(labels, by_place, d.symbols);
    move_sorted(constants, by_name, d.symbols);
    move_sorted(imports, by_name, d.symbols);
}

// The uses of the names that stayed imports, each place once (a line of a
// macro body once for each call outside the macros).
void add_uses(State& a, file_table& files, dbg::DebugInfo& d) {
    const line_notes& n = a.lines;
    std::map<std::tuple<int, unsigned, unsigned, std::string, int, unsigned>, bool> seen;
    for (const debug_use& u : a.debug_uses) {
        if ((u.s->flags & sym_defined) || u.s->number < 0) continue;
        dbg::Use out;
        out.name = u.s->name;
        out.file = files.id(a.diag.place_texts[u.place.file]);
        out.line = unsigned(u.place.line);
        out.col = unsigned(u.place.col);
        // The line of the use, among those kept in entry order.
        auto e = std::lower_bound(n.debug.begin(), n.debug.end(), u.place.entry,
                                  [](const debug_line& l, int entry) { return l.entry < entry; });
        if (e != n.debug.end() && e->entry == u.place.entry && e->in_macro) {
            out.macro = name_of(n, e->macro);
            out.call_file = files.id(name_of(n, e->call_file));
            out.call_line = unsigned(e->call_line);
        }
        if (!seen.emplace(std::tuple(out.file, out.line, out.col, out.name, out.call_file, out.call_line), true).second)
            continue;
        d.uses.push_back(std::move(out));
    }
}

}  // namespace

// prog.obj gives prog.dbg; another ending is kept, so prog.o gives prog.o.dbg. The comparison is
// case-sensitive.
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
    const frag_places pos = place_frags(a);
    add_lines(a, pos, files, d);
    add_symbols(a, pos, files, d);
    add_uses(a, files, d);
    return dbg::write_dbg(d);
}

}  // namespace orva
