// Fixed blocks: their overlaps with one another and with the modules, and
// the pieces of an image that holds them.
#include <algorithm>

#include "linker.h"

namespace orvbind {

using namespace orv::obj;

namespace {

// A range of addresses that something takes, for the overlap checks.
struct Taken {
    std::uint64_t from = 0, to = 0;  // [from, to)
    std::string what;                // "fixed block $FFFA-$FFFF of vec.obj"
};

std::string range_text(std::uint64_t from, std::uint64_t to) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "$%04X-$%04X", unsigned(from), unsigned(to - 1));
    return buf;
}

}  // namespace

Gsym* reserve_sym(Linker& L, const SymEntry& e, const Module& m) {
    const bool zp = e.flags & flag_zeropage;
    Gsym* g = enter_sym(L, e.name, 0, 0, &m);
    if (g->flags & flag_defined)
        link_fatal(L, "%s is reserved in %s and defined in %s\n", g->name.c_str(), m.name.c_str(),
                   g->definer ? g->definer->name.c_str() : "the linker");
    if (g->reserve && g->zero_page != zp)
        link_fatal(L, "%s is reserved %s in %s and %s in %s\n", g->name.c_str(),
                   g->zero_page ? "in zero page" : "as uninitialised data", g->reserver->name.c_str(),
                   zp ? "in zero page" : "as uninitialised data", m.name.c_str());
    if (!g->reserve) {
        L.reserved.push_back(g);
        g->reserver = &m;
        g->zero_page = zp;
    }
    g->reserve = std::max(g->reserve, std::max(e.value, 1u));
    return g;
}

void place_reserved(Linker& L) {
    unsigned zp = L.zp_low;
    const std::uint64_t bss_start = bss_origin(L);
    std::uint64_t bss = bss_start;
    for (Gsym* g : L.reserved) {
        if (g->zero_page) {
            if (zp + g->reserve > L.zp_high + 1)
                link_fatal(L,
                           "the zero page is full: %s (%u bytes, reserved in %s) does not fit in $%02X-$%02X, where "
                           "%u left\n",
                           g->name.c_str(), g->reserve, g->reserver->name.c_str(), L.zp_low, L.zp_high,
                           L.zp_high + 1 - zp);
            g->value = zp;
            zp += g->reserve;
        } else {
            g->value = unsigned(bss & 0xFFFF);
            bss += g->reserve;
        }
        g->flags = flag_defined | flag_global;
        g->definer = g->reserver;
    }
    L.bss_start = bss_start;
    L.bss_end = bss;
    check_target_ram(L);
    if (bss > L.high_water && bss > address_space)
        link_fatal(L, "the uninitialised data does not fit below $10000: it ends at $%05llX\n",
                   static_cast<unsigned long long>(bss));
    // __BSS and __BSSEND, where there is BSS or a module names them.
    auto linker_name = [&](const char* name, std::uint64_t value) -> Gsym* {
        const bool named = L.gsym_index.find(name, [&](std::uint32_t pos) {
            return std::string_view(L.gsym_store[pos].name);
        }) != NameIndex::none;
        if (!named && bss == bss_start) return nullptr;
        Gsym* g = enter_sym(L, name, 0, 0, nullptr);
        if (g->flags & flag_defined) return g;  // a module's own
        g->value = unsigned(value & 0xFFFF);
        g->flags = flag_defined | flag_absolute;
        return g;
    };
    L.bss = linker_name(bss_name, L.bss_start);
    L.bssend = linker_name(bssend_name, L.bss_end);
}

void check_layout(Linker& L) {
    if (L.fixed.empty()) return;
    std::vector<Taken> taken;
    for (const Gsym* g : L.reserved)
        taken.push_back({g->value, std::uint64_t(g->value) + g->reserve,
                         std::string(g->zero_page ? "zero page " : "uninitialised data ") + g->name + " at " +
                             range_text(g->value, std::uint64_t(g->value) + g->reserve) + " (reserved in " +
                             g->reserver->name + ")"});
    for (const FixedPlace& b : L.fixed)
        if (b.size)
            taken.push_back({b.address, std::uint64_t(b.address) + b.size,
                             "fixed block " + range_text(b.address, std::uint64_t(b.address) + b.size) + " of " +
                                 b.module->name});
    for (const Module& m : L.modules)
        if (m.size)
            taken.push_back({m.base, m.base + m.size, "module " + m.name + " at " + range_text(m.base, m.base + m.size)});
    // Sorted by start, an overlap is always with one taken before: the one
    // reaching furthest so far.
    std::stable_sort(taken.begin(), taken.end(), [](const Taken& x, const Taken& y) { return x.from < y.from; });
    const Taken* furthest = nullptr;
    for (const Taken& t : taken) {
        if (furthest && t.from < furthest->to)
            link_fatal(L, "%s overlaps %s\n", t.what.c_str(), furthest->what.c_str());
        if (!furthest || t.to > furthest->to) furthest = &t;
    }
}

void zero_page_fault(Linker& L, const Fixup& f, unsigned value) {
    link_fatal(L, "%s%s uses '%s' as a zero-page address, but it is $%04X\n", use_place(L, *f.module, f.sym->name).c_str(),
               f.module->name.c_str(), f.sym->name.c_str(), value);
}

std::vector<orv::fmt::Segment> image_pieces(Linker& L, const Bytes& body, const Bytes& fixed) {
    std::vector<orv::fmt::Segment> pieces;
    if (!body.empty() || L.fixed.empty()) pieces.push_back({unsigned(L.base_addr), body});
    for (const FixedPlace& b : L.fixed)
        if (b.size)
            pieces.push_back({b.address, Bytes(fixed.begin() + b.at, fixed.begin() + b.at + b.size)});
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const orv::fmt::Segment& x, const orv::fmt::Segment& y) { return x.address < y.address; });
    return pieces;
}

}  // namespace orvbind
