#include "symbols.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "expression.h"

namespace orvsim::dbg {

namespace {

std::string upper(std::string_view t) {
    std::string u(t);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::string_view last_component(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the line put bytes outside every macro body, itself or by a call.
bool outside_macros(const Symbols& s, std::string_view file, unsigned line) {
    auto is = [&](int f, unsigned l) {
        return l == line && f >= 0 && static_cast<std::size_t>(f) < s.info.files.size() &&
               orv::dbg::file_matches(s.info.files[static_cast<std::size_t>(f)], file);
    };
    for (const orv::dbg::Line& l : s.info.lines)
        if ((l.macro.empty() && is(l.file, l.line)) || (!l.macro.empty() && is(l.call_file, l.call_line))) return true;
    return false;
}

}  // namespace

void add_debug_info(Symbols& s, orv::dbg::DebugInfo info) {
    const int first_file = static_cast<int>(s.files.size());
    for (const orv::dbg::File& f : info.files) s.files.push_back({f.name, f.path});
    for (const orv::dbg::Line& l : info.lines) {
        const bool macro = !l.macro.empty() && l.call_file >= 0;
        const int file = macro ? l.call_file : l.file;
        if (file < 0) continue;
        s.lines.push_back({l.addr, l.count, first_file + file, macro ? l.call_line : l.line});
    }
    // A local label's own name is kept apart from its routine's: SCOPE@NAME.
    for (const orv::dbg::Symbol& sym : info.symbols) {
        const unsigned value = static_cast<unsigned>(sym.value) & 0xFFFF;
        const int file = sym.file >= 0 ? first_file + sym.file : -1;
        switch (sym.kind) {
        case orv::dbg::SymKind::label:
        case orv::dbg::SymKind::export_label:
            s.labels.push_back({sym.name, value, false, file, sym.line, sym.module,
                                sym.kind == orv::dbg::SymKind::export_label});
            break;
        case orv::dbg::SymKind::local:
            s.labels.push_back({sym.scope.empty() ? sym.name : sym.scope + sym.name, value, true, file, sym.line,
                                sym.module, false});
            break;
        case orv::dbg::SymKind::constant:
        case orv::dbg::SymKind::export_constant: s.values.emplace(canonical_name(sym.name), value); break;
        case orv::dbg::SymKind::import: break;
        }
    }
    s.modules.clear();
    for (const orv::dbg::Module& m : info.modules) s.modules.push_back({m.base, m.base + m.size});
    s.info = std::move(info);
    s.has_info = true;
}

void finish_symbols(Symbols& s) {
    orv::names::sort_labels(s.labels);
    std::stable_sort(s.lines.begin(), s.lines.end(),
                     [](const LineEntry& a, const LineEntry& b) { return a.addr < b.addr; });
    // A name both the map and the debug information give is kept once, with
    // what the debug information knows of it.
    std::vector<Label> kept;
    for (Label& l : s.labels) {
        // Sorted by address: only the labels already kept at l's address.
        Label* twin = nullptr;
        for (auto k = kept.rbegin(); k != kept.rend() && k->addr == l.addr && !twin; ++k)
            if (k->name == l.name) twin = &*k;
        if (!twin)
            kept.push_back(std::move(l));
        else if (twin->module < 0)
            *twin = std::move(l);
    }
    s.labels = std::move(kept);
    for (const Label& l : s.labels) s.values.emplace(canonical_name(l.name), l.addr);
}

const Label* label_at_or_below(const Symbols& s, unsigned addr) {
    return orv::names::label_for(s.labels, s.modules, addr, true);
}

const Label* routine_at(const Symbols& s, unsigned addr) {
    return orv::names::label_for(s.labels, s.modules, addr, false);
}

const LineEntry* line_at(const Symbols& s, unsigned addr) {
    auto it = std::upper_bound(s.lines.begin(), s.lines.end(), addr,
                               [](unsigned a, const LineEntry& e) { return a < e.addr; });
    // Lines may nest (a macro's call line holds its expansion's lines); the
    // last one starting at or below addr that still holds it is the closest.
    while (it != s.lines.begin()) {
        --it;
        if (addr < it->addr + std::max(it->length, 1u)) return &*it;
        if (addr - it->addr > 0x100) break;
    }
    return nullptr;
}

std::string label_text(const Symbols& s, unsigned addr) {
    const Label* l = label_at_or_below(s, addr);
    if (!l) return "";
    if (l->addr == addr) return l->name;
    // As the monitor reads it back: hex, with a $ where that differs.
    const unsigned off = addr - l->addr;
    char buf[16];
    std::snprintf(buf, sizeof buf, off < 10 ? "+%X" : "+$%X", off);
    return l->name + buf;
}

std::string line_text(const Symbols& s, const LineEntry* e) {
    if (!e || e->file < 0 || static_cast<std::size_t>(e->file) >= s.files.size()) return "";
    return s.files[static_cast<std::size_t>(e->file)].name + ":" + std::to_string(e->line);
}

std::string describe_address(const Symbols& s, unsigned addr) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", addr & 0xFFFF);
    std::string text = buf;
    if (const std::string l = label_text(s, addr); !l.empty()) text += " " + l;
    if (const std::string f = line_text(s, line_at(s, addr)); !f.empty()) text += " (" + f + ")";
    return text;
}

int find_file(const Symbols& s, std::string_view name) {
    for (std::size_t i = 0; i < s.files.size(); ++i)
        if (s.files[i].name == name || (!s.files[i].path.empty() && s.files[i].path == name))
            return static_cast<int>(i);
    const std::string_view base = last_component(name);
    for (std::size_t i = 0; i < s.files.size(); ++i)
        if (last_component(s.files[i].name) == base) return static_cast<int>(i);
    return -1;
}

std::optional<unsigned> parse_number(std::string_view t) {
    unsigned radix = 10;
    if (t.size() > 1 && t[0] == '$') {
        radix = 16;
        t.remove_prefix(1);
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        radix = 16;
        t.remove_prefix(2);
    } else if (t.size() > 1 && t[0] == '%') {
        radix = 2;
        t.remove_prefix(1);
    }
    if (t.empty() || t.size() > 16) return std::nullopt;
    unsigned long long v = 0;
    for (char c : t) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : std::isxdigit(static_cast<unsigned char>(c))
                          ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                          : 99;
        if (d >= static_cast<int>(radix)) return std::nullopt;
        v = v * radix + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<unsigned>(v);
}

std::string canonical_name(std::string_view name) {
    std::string u = upper(name);
    for (std::size_t at; (at = u.find(".@")) != std::string::npos;) u.erase(at, 1);
    return u;
}

Resolved resolve_location(const Symbols& s, std::string_view text, const Machine* m) {
    Resolved r;
    if (text.empty()) {
        r.why = "no location given";
        return r;
    }
    // file:line, the file being any name the lines know.
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos && colon > 0) {
        const std::string_view file = text.substr(0, colon);
        const auto line = parse_number(text.substr(colon + 1));
        if (!line) {
            r.why = "bad line number in " + std::string(text);
            return r;
        }
        r.file = find_file(s, file);
        if (r.file < 0) {
            // Why: no .dbg at all, or one without that file (naming those it has).
            r.why = "no lines known for " + std::string(file);
            if (!s.has_info) {
                r.why += ": no debug information was read (orvbind -g writes the image's .dbg)";
            } else {
                std::string known;
                for (std::size_t i = 0; i < s.files.size() && i < 8; ++i) known += (i ? ", " : "") + s.files[i].name;
                if (s.files.size() > 8) known += ", ...";
                r.why += ": the debug information has no such file" + (known.empty() ? "" : " (it has " + known + ")");
            }
            return r;
        }
        // The first line at or after the one asked for that has bytes.
        unsigned last = 0;
        for (const orv::dbg::Line& l : s.info.lines) last = std::max({last, l.line, l.call_line});
        for (unsigned l = *line; l <= last && r.addrs.empty(); ++l) {
            // Moving on, a line of a macro's body is passed over: its bytes
            // belong to the calls, which come later.
            if (l != *line && !outside_macros(s, file, l)) continue;
            r.addrs = orv::dbg::addresses_of(s.info, file, l);
            r.line_used = l;
        }
        if (r.addrs.empty()) r.why = "no code at or after " + std::string(text);
        return r;
    }
    const std::optional<Expression> e = parse_expression(s, text, r.why);
    if (!e) return r;
    if (e->uses_machine && !m) {
        r.why = "no registers or memory in a location here: " + std::string(text);
        return r;
    }
    static const Machine none{};
    const std::optional<std::int64_t> v = evaluate(*e, m ? *m : none, r.why);
    if (!v) return r;
    if (*v < 0 || *v > 0xFFFF) {
        r.why = "address out of range: " + std::string(text);
        return r;
    }
    r.addrs.push_back(static_cast<unsigned>(*v));
    r.note = both_note(*e);
    return r;
}

}  // namespace orvsim::dbg
