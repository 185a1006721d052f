// The link map: base address, one line per module, then every global symbol.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fatal.h"
#include "linker.h"

namespace orvbind {

using namespace orv::obj;

// The output name with everything from the first '.' of its file-name part
// replaced by ".map".
std::string map_name(const std::string& out_name) {
    std::size_t slash = out_name.rfind('/');
    std::size_t dot = out_name.find('.', slash == std::string::npos ? 0 : slash + 1);
    return out_name.substr(0, dot) + ".map";
}

void write_map(Linker& L) {
    std::string name = map_name(L.out_name);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) orv::fatal("Can't open '%s'\n", name.c_str());
    if (L.debug) std::printf("map '%s'->%x\n", name.c_str(), unsigned(fileno(f)));

    std::fprintf(f, "Base address %04x\n", unsigned(L.base_addr));
    for (const Module& m : L.modules)
        std::fprintf(f, " %-28s data from %04llx to %04llx: %5d. bytes\n", display_name(L, m).c_str(),
                     static_cast<unsigned long long>(m.base), static_cast<unsigned long long>(m.base + m.size),
                     int(m.size));
    std::size_t n = 0;
    walk_syms(L, [&](Gsym& g) {
        if (n++ % 4 == 0) std::fputc('\n', f);
        char kind = !(g.flags & flag_defined) ? 'U' : (g.flags & flag_absolute) ? 'A' : 'R';
        std::fprintf(f, "%-11s%04x %c  ", g.name.c_str(), g.value, kind);
        return 0;
    });
    bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0) failed = true;
    if (failed) orv::fatal("Can't write '%s': %s\n", name.c_str(), std::strerror(errno));
}

}  // namespace orvbind
