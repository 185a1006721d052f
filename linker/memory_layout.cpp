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

void check_layout(Linker& L) {
    if (L.fixed.empty()) return;
    std::vector<Taken> taken;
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
    link_fatal(L, "%s uses '%s' as a zero-page address, but it is $%04X\n", f.module->name.c_str(),
               f.sym->name.c_str(), value);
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
