#include "debug_view.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

namespace orvdump {

namespace dbg = orv::dbg;

namespace {

std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// The lines of the source files, each read once.
struct Sources {
    std::map<std::string, std::vector<std::string>> files;

    const std::string* line(const dbg::File& f, unsigned n) {
        auto it = files.find(f.path);
        if (it == files.end()) {
            std::string text;
            if (!dbg::read_whole(f.path, text) && !dbg::read_whole(f.name, text)) text.clear();
            std::vector<std::string> lines;
            for (std::size_t at = 0; at < text.size();) {
                std::size_t nl = text.find('\n', at);
                if (nl == std::string::npos) nl = text.size();
                std::string l = text.substr(at, nl - at);
                if (!l.empty() && l.back() == '\r') l.pop_back();
                lines.push_back(std::move(l));
                at = nl + 1;
            }
            it = files.emplace(f.path, std::move(lines)).first;
        }
        return n >= 1 && n <= it->second.size() ? &it->second[n - 1] : nullptr;
    }
};

std::string file_name(const dbg::DebugInfo& d, int f) {
    return f >= 0 && std::size_t(f) < d.files.size() ? d.files[std::size_t(f)].name : "?";
}

std::string source_line(const dbg::DebugInfo& d, Sources& src, int f, unsigned line) {
    std::string out = file_name(d, f) + ":" + std::to_string(line) + ":";
    if (f >= 0 && std::size_t(f) < d.files.size())
        if (const std::string* text = src.line(d.files[std::size_t(f)], line)) out += " " + *text;
    return out;
}

// The file a .dbg describes, beside it: NAME.obj for an object's; for an
// image's, a file of the same stem that is none of the tools' other files.
std::string described_file(const std::string& name, bool image) {
    const std::filesystem::path p(name);
    if (!image) return (p.parent_path() / p.stem()).string() + ".obj";
    std::error_code ec;
    const std::filesystem::path dir = p.parent_path().empty() ? "." : p.parent_path();
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::filesystem::path f = e.path();
        const std::string ext = f.extension().string();
        if (!e.is_regular_file(ec) || f.stem() != p.stem() || ext == ".dbg" || ext == ".map" || ext == ".obj" ||
            ext == ".lst" || ext == ".d" || ext == ".s" || ext == ".lbl" || ext == ".inc" || ext == ".olb")
            continue;
        found.push_back((p.parent_path() / f.filename()).string());
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? "" : found.front();
}

void show_records(State& s, const dbg::DebugInfo& d) {
    std::FILE* o = s.out;
    if (d.image)
        std::fprintf(o, "  image   base %04X, %u bytes placed; the image file: %lu bytes, CRC-32 %08X\n", d.base, d.length,
                     d.bytes, unsigned(d.check));
    else
        std::fprintf(o, "  object  %lu bytes, CRC-32 %08X\n", d.bytes, unsigned(d.check));
    std::fprintf(o, "\nModules (%zu):\n", d.modules.size());
    for (std::size_t i = 0; i < d.modules.size(); ++i) {
        const dbg::Module& m = d.modules[i];
        std::fprintf(o, "  %3zu  %04X-%04X  %-28s  debug information: %s\n", i, m.base, (m.base + m.size) & 0xFFFF,
                     m.name.c_str(), m.debug.c_str());
    }
    std::fprintf(o, "\nFiles (%zu):\n", d.files.size());
    for (std::size_t i = 0; i < d.files.size(); ++i)
        std::fprintf(o, "  %3zu  %s  %s\n", i, d.files[i].name.c_str(), d.files[i].path.c_str());
    std::fprintf(o, "\nLines (%zu):\n", d.lines.size());
    for (const dbg::Line& l : d.lines) {
        std::string where = file_name(d, l.file) + ":" + std::to_string(l.line);
        if (!l.macro.empty())
            where += " (" + l.macro + ", called at " + file_name(d, l.call_file) + ":" + std::to_string(l.call_line) + ")";
        std::fprintf(o, "  %04X  %5u  %s\n", l.addr, l.count, where.c_str());
    }
    std::fprintf(o, "\nSymbols (%zu):\n", d.symbols.size());
    for (const dbg::Symbol& y : d.symbols) {
        std::string value = y.kind == dbg::SymKind::import && !d.image ? "----" : format("%04lX", y.value & 0xFFFF);
        std::string name = y.kind == dbg::SymKind::local && !y.scope.empty() ? y.scope + " " + y.name : y.name;
        std::string more;
        if (y.file >= 0) more += "  " + file_name(d, y.file) + ":" + std::to_string(y.line);
        if (y.kind == dbg::SymKind::local) more += format("  span %04X-%04X", y.from, y.to);
        std::fprintf(o, "  %s  %-15s  %s%s\n", value.c_str(), dbg::kind_name(y.kind), name.c_str(), more.c_str());
    }
    if (!d.uses.empty()) {
        std::fprintf(o, "\nUses of imported names (%zu):\n", d.uses.size());
        for (const dbg::Use& u : d.uses) {
            std::string where = file_name(d, u.file) + ":" + std::to_string(u.line);
            if (u.col) where += ":" + std::to_string(u.col);
            if (!u.macro.empty())
                where += " (" + u.macro + ", called at " + file_name(d, u.call_file) + ":" + std::to_string(u.call_line) + ")";
            std::fprintf(o, "  %-15s  %s\n", u.name.c_str(), where.c_str());
        }
    }
}

}  // namespace

std::optional<dbg::DebugInfo> debug_for(State& s, const std::string& name, std::string_view bytes) {
    // An image's may also be IMAGE.bin.dbg, beside an object's IMAGE.dbg.
    const bool image = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x80 &&
                       static_cast<unsigned char>(bytes[1]) == 0x08;
    std::string path = image ? dbg::image_dbg_name(name) : dbg::dbg_name(name);
    if (const std::size_t open = name.rfind('('); open != std::string::npos && name.back() == ')') {
        const std::string lib = name.substr(0, open), member = name.substr(open + 1, name.size() - open - 2);
        const std::size_t slash = lib.rfind('/');
        path = (slash == std::string::npos ? "" : lib.substr(0, slash + 1)) + dbg::dbg_name(member);
    }
    std::string text;
    if (!dbg::read_whole(path, text)) {
        problem(s, name,
                "no source lines: '" + path + "' cannot be read" +
                    (errno == EFBIG ? " (" + dbg::read_failure(EFBIG) + ")" : std::string()));
        return std::nullopt;
    }
    dbg::DebugInfo d = dbg::read_dbg(text);
    if (!d.problem.empty()) {
        problem(s, path, "damaged: " + d.problem);
        return std::nullopt;
    }
    if (std::string why = dbg::stale_reason(d, bytes); !why.empty()) {
        problem(s, path, "stale: " + why);
        return std::nullopt;
    }
    return d;
}

SourceView source_view(const dbg::DebugInfo& d, unsigned base, bool fixed) {
    SourceView v;
    Sources src;
    const dbg::Line* last = nullptr;
    for (const dbg::Line& l : d.lines) {
        if (l.fixed != fixed) continue;
        std::vector<std::string>& at = v.before[(l.addr - base) & 0xFFFF];
        const bool new_call = !last || last->macro.empty() || last->call_file != l.call_file ||
                              last->call_line != l.call_line || last->module != l.module;
        if (!l.macro.empty() && new_call) at.push_back(source_line(d, src, l.call_file, l.call_line));
        at.push_back(source_line(d, src, l.file, l.line));
        last = &l;
    }
    return v;
}

namespace {

// Whether a line of source is a directive: its operation, after the label
// if there is one, begins with a dot.
bool directive_line_p(std::string_view text) {
    std::size_t i = 0;
    auto blank = [&](std::size_t k) { return text[k] == ' ' || text[k] == '\t'; };
    if (!text.empty() && text[0] != '.' && !blank(0))
        while (i < text.size() && !blank(i) && text[i] != ':') ++i;
    if (i < text.size() && text[i] == ':') ++i;
    while (i < text.size() && blank(i)) ++i;
    return i < text.size() && text[i] == '.';
}

}  // namespace

std::vector<bool> data_bytes(const dbg::DebugInfo& d, unsigned base, unsigned size) {
    std::vector<bool> data(size, false);
    Sources src;
    for (const dbg::Line& l : d.lines) {
        if (l.file < 0 || std::size_t(l.file) >= d.files.size()) continue;
        const std::string* text = src.line(d.files[std::size_t(l.file)], l.line);
        if (!text || !directive_line_p(*text)) continue;
        for (unsigned k = 0; k < l.count; ++k)
            if (const unsigned at = (l.addr + k - base) & 0xFFFF; at < size) data[at] = true;
    }
    return data;
}

bool debug_text_p(std::span<const std::uint8_t> head) {
    static const char magic[] = "orvdbg\t";
    return head.size() >= 7 && std::equal(head.begin(), head.begin() + 7, magic);
}

void dump_debug_file(State& s, const std::string& name, const std::string& text) {
    const dbg::DebugInfo d = dbg::read_dbg(text);
    std::fprintf(s.out, "%s: debug information for %s, version %d\n", name.c_str(), d.image ? "an image" : "an object",
                 dbg::version);
    show_records(s, d);
    if (!d.problem.empty()) {
        problem(s, name, "damaged: " + d.problem);
        return;
    }
    const std::string of = described_file(name, d.image);
    std::string bytes;
    if (of.empty() || !dbg::read_whole(of, bytes)) {
        std::fprintf(s.out, "\nNo %s beside it to check it against.\n", d.image ? "image" : "object");
        return;
    }
    if (std::string why = dbg::stale_reason(d, bytes); !why.empty())
        problem(s, name, "stale: written for another " + std::string(d.image ? "image" : "object") + " than " + of +
                             " (" + why + ")");
    else
        std::fprintf(s.out, "\nIt belongs to %s.\n", of.c_str());
}

}  // namespace orvdump
