// The link map: base address, one line per module, then every global symbol.
#include <cstdarg>
#include <cstdio>

#include "linker.h"

namespace orvbind {

using namespace orv::obj;

namespace {

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
    char small[128];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) return;
    if (std::size_t(n) < sizeof small) {
        out.append(small, std::size_t(n));
        return;
    }
    std::size_t at = out.size();
    out.resize(at + std::size_t(n) + 1);
    va_start(ap, format);
    std::vsnprintf(out.data() + at, std::size_t(n) + 1, format, ap);
    va_end(ap);
    out.resize(at + std::size_t(n));
}

}  // namespace

// The output name with everything from the first '.' of its file-name part
// replaced by ".map".
std::string map_name(const std::string& out_name) {
    std::size_t slash = out_name.rfind('/');
    std::size_t dot = out_name.find('.', slash == std::string::npos ? 0 : slash + 1);
    return out_name.substr(0, dot) + ".map";
}

std::string map_text(const Linker& L) {
    std::string out;
    append(out, "Base address %04x\n", unsigned(L.base_addr));
    for (const Module& m : L.modules)
        append(out, " %-28s data from %04llx to %04llx: %5d. bytes\n", m.name.c_str(),
               static_cast<unsigned long long>(m.base), static_cast<unsigned long long>(m.base + m.size), int(m.size));
    if (!L.fixed.empty()) {
        out += "Fixed blocks\n";
        for (const FixedPlace& b : L.fixed)
            append(out, " %-28s data from %04x to %04x: %5d. bytes\n", b.module->name.c_str(), b.address,
                   b.address + b.size, int(b.size));
    }
    for (bool zp : {true, false}) {
        bool any = false;
        for (const Gsym* g : L.reserved) {
            if (g->zero_page != zp) continue;
            if (!any) out += zp ? "Zero page\n" : "Uninitialised data\n";
            any = true;
            append(out, " %-28s data from %04x to %04x: %5d. bytes\n", g->name.c_str(), g->value, g->value + g->reserve,
                   int(g->reserve));
        }
    }
    std::size_t n = 0;
    walk_syms(L, [&](const Gsym& g) {
        if (n++ % 4 == 0) out += '\n';
        char kind = !(g.flags & flag_defined) ? 'U' : (g.flags & flag_absolute) ? 'A' : 'R';
        append(out, "%-11s%04x %c  ", g.name.c_str(), g.value, kind);
    });
    return out;
}

}  // namespace orvbind
