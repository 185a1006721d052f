#include "program_symbols.h"

#include <cerrno>
#include <fstream>

namespace orvsim::dbg {

void add_map_symbols(Symbols& s, const orv::map::LinkMap& map) {
    for (const orv::map::MapSymbol& sym : map.symbols) {
        if (sym.kind == 'R')
            s.labels.push_back({sym.name, sym.value & 0xFFFF, false, -1, 0, -1, true});
        else if (sym.kind == 'A')
            s.values.emplace(sym.name, sym.value);
    }
}

std::string load_image_debug_info(Symbols& s, const std::string& image_path, const std::string& dbg_path) {
    const std::string name = dbg_path.empty() ? orv::dbg::image_dbg_name(image_path) : dbg_path;
    std::string text, image;
    // Regular files only: a .dbg that is a device or a FIFO is not read on.
    if (!orv::dbg::read_whole(name, text)) {
        const int error = errno;
        if (!dbg_path.empty()) return "Can't read '" + name + "': " + orv::dbg::read_failure(error);
        if (error == EFBIG) return name + ": " + orv::dbg::read_failure(error) + "; its lines and names are not used";
        return "";
    }
    orv::dbg::DebugInfo info = orv::dbg::read_dbg(text);
    std::string problem = info.problem;
    if (problem.empty() && !info.image) problem = "not an image's debug information";
    if (problem.empty() && orv::dbg::read_whole(image_path, image)) problem = orv::dbg::stale_reason(info, image);
    if (!problem.empty()) return name + ": " + problem + "; its lines and names are not used";
    add_debug_info(s, std::move(info));
    return "";
}

std::string load_map_symbols(Symbols& s, const std::string& map_path) {
    std::ifstream in(map_path, std::ios::binary);
    if (!in) return "Can't open '" + map_path + "'";
    // As orvsim -m reads a map: at most 64 MiB, so that a device or an
    // endless file is not read on.
    constexpr std::size_t longest = std::size_t(64) << 20;
    std::string text;
    char chunk[1 << 16];
    while (text.size() <= longest && in.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > longest) return map_path + ": longer than " + std::to_string(longest) + " bytes";
    const orv::map::LinkMap map = orv::map::read_map(text);
    if (!map.problem.empty()) return map_path + ": " + map.problem;
    add_map_symbols(s, map);
    return "";
}

}  // namespace orvsim::dbg
