// Debug information through the link: the modules' .dbg files found and
// checked, undefined names traced to the lines that use them, the image's
// .dbg file and VICE labels.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "linker.h"

namespace orvbind {

namespace dbg = orv::dbg;
using namespace orv::obj;

namespace {

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The places a module's .dbg file may be, in the order looked at.
std::vector<std::string> candidates(const Linker& L, const Module& m) {
    if (m.kind != orv::lib::magic) return {dbg::dbg_name(m.path)};
    const std::string name = dbg::dbg_name(member_name(L.libs[m.lib_num], m.member_num));
    std::vector<std::string> paths = {folder_of(m.path) + name};
    if (const char* dir = std::getenv("ORVCLIB")) {
        std::string path = dir;
        if (path.empty() || path.back() != '/') path += '/';
        paths.push_back(path + name);
    }
    return paths;
}

// Empty when every line and label of an object's .dbg lies within the
// module's size bytes; else the first that does not. (A .dbg edited by hand
// may hold its check value and still lie; moved to the module's address, its
// records would make an image .dbg no reader takes.)
std::string outside_module(const dbg::DebugInfo& info, unsigned size) {
    char buf[120];
    for (const dbg::Line& l : info.lines)
        if (l.fixed ? l.addr + std::uint64_t(l.count) > 0x10000 : l.addr > size || l.count > size - l.addr) {
            std::snprintf(buf, sizeof buf, "the line at offset %04X runs past the module's %u bytes", l.addr, size);
            return buf;
        }
    for (const dbg::Symbol& y : info.symbols) {
        const bool past = dbg::label_p(y.kind) && !y.fixed && (y.value < 0 || static_cast<unsigned long>(y.value) > size);
        if (past || (y.kind == dbg::SymKind::local && (y.from > y.to || y.to > size))) {
            std::snprintf(buf, sizeof buf, "the label %s lies outside the module's %u bytes", y.name.c_str(), size);
            return buf;
        }
    }
    return {};
}

ModuleDebug find_debug(const Linker& L, const Module& m) {
    ModuleDebug d;
    d.status = "missing";
    std::string text;
    for (const std::string& path : candidates(L, m)) {
        d.path = path;
        if (dbg::read_whole(path, text)) break;
        if (errno == EFBIG) {
            d.status = "damaged";
            d.info.problem = dbg::read_failure(EFBIG);
            return d;
        }
        text.clear();
        d.path.clear();
    }
    if (d.path.empty()) {
        d.path = candidates(L, m).front();
        return d;
    }
    d.info = dbg::read_dbg(text);
    if (!d.info.problem.empty() || d.info.image) {
        if (d.info.problem.empty()) d.info.problem = "it describes an image, not an object module";
        d.status = "damaged";
    } else if (d.info.bytes != m.nbytes || d.info.check != m.check || d.info.modules.size() != 1 ||
               d.info.modules[0].size != m.size) {
        d.status = "stale";
    } else if (std::string why = outside_module(d.info, unsigned(m.size)); !why.empty()) {
        d.info.problem = std::move(why);
        d.status = "damaged";
    } else {
        d.status = "yes";
        return d;
    }
    // What does not belong to the module is not used.
    dbg::DebugInfo kept;
    kept.problem = d.info.problem;
    d.info = std::move(kept);
    return d;
}

std::string vice_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 1);
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '@' || c == '?' || c == ':';
        out += ok ? c : '_';
    }
    if (!out.empty() && out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
    return out;
}

}  // namespace

void load_module_debug(Linker& L, bool tell) {
    if (L.debug_loaded) return;
    L.debug_loaded = true;
    std::fflush(stdout);
    for (const Module& m : L.modules) {
        ModuleDebug d = find_debug(L, m);
        if (tell && d.status == "missing")
            std::fprintf(stderr, "%s: no debug information ('%s' not found); it has no lines\n", m.name.c_str(),
                         d.path.c_str());
        else if (tell && d.status == "stale")
            std::fprintf(stderr, "%s: '%s' was written for another version of it; it has no lines\n",
                         m.name.c_str(), d.path.c_str());
        else if (tell && d.status == "damaged")
            std::fprintf(stderr, "%s: '%s' is damaged (%s); it has no lines\n", m.name.c_str(), d.path.c_str(),
                         d.info.problem.c_str());
        if (d.status != "missing") L.inputs.note_path(d.path);  // never replaced by an output
        L.module_debug.push_back(std::move(d));
    }
}

std::string use_place(Linker& L, const Module& m, std::string_view name) {
    load_module_debug(L, false);
    for (std::size_t i = 0; i < L.modules.size() && i < L.module_debug.size(); ++i) {
        if (&L.modules[i] != &m) continue;
        const dbg::DebugInfo& info = L.module_debug[i].info;
        for (const dbg::Use& u : info.uses) {
            if (u.name != name) continue;
            std::string where = (u.file >= 0 ? info.files[std::size_t(u.file)].name : std::string("?")) + ":" +
                                std::to_string(u.line);
            if (u.col > 0) where += ":" + std::to_string(u.col);
            return where + ": ";
        }
    }
    return "";
}

void report_undefined_uses(Linker& L) {
    load_module_debug(L, L.write_debug);
    std::fflush(stdout);
    for (std::size_t i = 0; i < L.modules.size(); ++i) {
        const dbg::DebugInfo& info = L.module_debug[i].info;
        if (info.uses.empty()) continue;
        std::set<std::string_view> undefined;
        for (const Gsym* g : L.modules[i].syms)
            if (!(g->flags & flag_defined)) undefined.insert(g->name);
        auto file_name = [&](int f) { return f >= 0 ? info.files[std::size_t(f)].name : std::string("?"); };
        for (const dbg::Use& u : info.uses) {
            if (!undefined.count(u.name)) continue;
            std::string where = file_name(u.file) + ":" + std::to_string(u.line);
            if (u.col > 0) where += ":" + std::to_string(u.col);
            std::string context;
            if (!u.macro.empty())
                context = " (in macro " + u.macro + " called at " + file_name(u.call_file) + ":" +
                          std::to_string(u.call_line) + ")";
            std::fprintf(stderr, "%s: error: undefined name '%s'%s\n", where.c_str(), u.name.c_str(),
                         context.c_str());
        }
    }
}

namespace {

// The records of module i, its .dbg's lines and names moved to its address
// (and out of the module's debug information, which is not used again).
void add_module(Linker& L, std::size_t i, dbg::DebugInfo& out,
                std::map<std::pair<std::string, std::string>, int>& file_ids) {
    const Module& m = L.modules[i];
    ModuleDebug& md = L.module_debug[i];
    const int mod = int(i);
    const unsigned base = unsigned(m.base);
    dbg::Module rec;
    rec.name = m.name;
    if (m.kind == orv::lib::magic) {
        rec.library = m.path;
        rec.member = member_name(L.libs[m.lib_num], m.member_num);
    }
    rec.base = base;
    rec.size = m.size;
    rec.debug = md.status;
    if (md.status == "yes") rec.cpu = md.info.modules[0].cpu;
    out.modules.push_back(std::move(rec));

    std::vector<int> files;  // the module's file numbers in the image's
    for (const dbg::File& f : md.info.files) {
        auto [it, added] = file_ids.emplace(std::pair(f.name, f.path), int(out.files.size()));
        if (added) out.files.push_back(f);
        files.push_back(it->second);
    }
    auto file = [&](int f) { return f >= 0 && std::size_t(f) < files.size() ? files[std::size_t(f)] : dbg::none; };
    for (dbg::Line& l : md.info.lines) {
        dbg::Line a = std::move(l);
        if (!a.fixed) a.addr = (a.addr + base) & 0xFFFF;
        a.fixed = false;
        a.file = file(a.file);
        a.call_file = file(a.call_file);
        a.module = mod;
        out.lines.push_back(std::move(a));
    }
    if (md.status != "yes") {
        // Without its .dbg, a module has only the names its object exports.
        for (const Gsym* g : m.syms) {
            if (g->definer != &m || !(g->flags & flag_defined)) continue;
            dbg::Symbol a;
            a.name = g->name;
            a.kind = (g->flags & flag_absolute) ? dbg::SymKind::export_constant : dbg::SymKind::export_label;
            a.value = g->value;
            a.module = mod;
            out.symbols.push_back(std::move(a));
        }
        return;
    }
    // Imports take the values the link gave them.
    std::unordered_map<std::string_view, const Gsym*> globals;
    for (const Gsym* g : m.syms) globals.emplace(g->name, g);
    for (dbg::Symbol& s : md.info.symbols) {
        dbg::Symbol a = std::move(s);
        a.file = file(a.file);
        a.module = mod;
        const bool fixed = a.fixed;  // a fixed block's label stays at its address
        a.fixed = false;
        if (dbg::label_p(a.kind) && !fixed) a.value = (a.value + long(base)) & 0xFFFF;
        if (a.kind == dbg::SymKind::local && !fixed) {
            a.from = (a.from + base) & 0xFFFF;
            a.to = a.to + base;
        }
        if (a.kind == dbg::SymKind::import) {
            auto g = globals.find(a.name);
            a.value = g != globals.end() && (g->second->flags & flag_defined) ? long(g->second->value) : 0;
        }
        out.symbols.push_back(std::move(a));
    }
}

}  // namespace

dbg::DebugInfo image_debug(Linker& L, std::string_view image) {
    load_module_debug(L, L.write_debug);
    dbg::DebugInfo out;
    out.image = true;
    out.base = unsigned(L.base_addr);
    out.length = unsigned(L.high_water - L.base_addr);
    if (!L.fixed.empty()) {
        // The run from the lowest byte placed to the highest.
        std::uint64_t low = L.high_water > L.base_addr ? L.base_addr : address_space, high = L.high_water;
        if (low == address_space) high = 0;
        for (const FixedPlace& b : L.fixed)
            if (b.size) {
                low = std::min<std::uint64_t>(low, b.address);
                high = std::max<std::uint64_t>(high, std::uint64_t(b.address) + b.size);
            }
        if (low < high) {
            out.base = unsigned(low);
            out.length = unsigned(high - low);
        }
    }
    out.bytes = image.size();
    out.check = dbg::check_value(image);
    std::map<std::pair<std::string, std::string>, int> file_ids;
    for (std::size_t i = 0; i < L.modules.size(); ++i) add_module(L, i, out, file_ids);
    std::vector<const Gsym*> own = {L.freemem, L.stacktop};
    // The reserved names and __BSS, __BSSEND: the linker gives their values.
    own.insert(own.end(), L.reserved.begin(), L.reserved.end());
    for (const Gsym* g : {L.bss, L.bssend})
        if (g && !g->definer) own.push_back(g);
    for (const Gsym* g : own) {
        dbg::Symbol a;
        a.name = g->name;
        a.kind = dbg::SymKind::export_constant;
        a.value = g->value;
        out.symbols.push_back(std::move(a));
    }
    return out;
}

std::string vice_labels_text(const dbg::DebugInfo& info) {
    // Every name once; another name already taken at another address gets
    // _2, _3, ... so that the monitor keeps both.
    std::vector<std::pair<unsigned, std::string>> labels;
    std::unordered_set<std::string> taken;
    // A name with its address: the address in the four bytes before it.
    std::unordered_set<std::string> seen;
    for (const dbg::Symbol& s : info.symbols) {
        if (s.kind == dbg::SymKind::import) continue;
        const unsigned addr = unsigned(s.value) & 0xFFFF;
        std::string name = s.kind == dbg::SymKind::local ? vice_name(s.scope) + vice_name(s.name) : vice_name(s.name);
        std::string key(4, '\0');
        for (int k = 0; k < 4; ++k) key[std::size_t(k)] = char(addr >> (8 * k));
        if (!seen.insert(key + name).second) continue;
        std::string unique = name;
        for (int n = 2; taken.count(unique); ++n) unique = name + "_" + std::to_string(n);
        taken.insert(unique);
        labels.emplace_back(addr, unique);
    }
    std::stable_sort(labels.begin(), labels.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string out;
    for (const auto& [addr, name] : labels) {
        char buf[16] = "al C:0000 .";
        for (int k = 0; k < 4; ++k) buf[8 - k] = "0123456789ABCDEF"[(addr >> (4 * k)) & 0xF];
        out.append(buf, 11);
        out += name;
        out += '\n';
    }
    return out;
}

}  // namespace orvbind
