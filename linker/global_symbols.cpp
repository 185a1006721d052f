// The global symbol table: 53 hash chains, newest record first.
#include <cstdio>

#include "linker.h"

namespace orvbind {

using namespace orv::obj;

std::size_t bucket_of(const std::string& name) {
    unsigned sum = 0;
    for (char c : name) sum += static_cast<unsigned char>(c);
    return sum % nbuckets;
}

Gsym* enter_sym(Linker& L, const std::string& name, unsigned flags, unsigned value) {
    std::size_t b = bucket_of(name);
    Gsym* g = L.gsymtab[b];
    while (g && g->name != name) g = g->next;
    if (!g) {
        g = &L.gsym_store.emplace_back();
        g->name = name;
        g->value = value & 0xFFFF;
        g->flags = flags;
        g->next = L.gsymtab[b];
        L.gsymtab[b] = g;
        return g;
    }
    if (!(flags & flag_defined)) return g;  // a reference
    if ((g->flags & flag_defined) && !(g->flags & flag_absolute))
        std::printf("%s multiply defined\n", g->name.c_str());
    g->value = value & 0xFFFF;  // the last definition loaded wins
    g->flags = flags;
    return g;
}

unsigned sym_value(Linker& L, const Gsym& g, const Module& m) {
    if (!(g.flags & flag_defined)) {
        std::printf("Undefined symbol %s referenced in module %s\n", g.name.c_str(), m.path.c_str());
        ++L.undef_count;
    }
    return g.value;
}

int walk_syms(Linker& L, const std::function<int(Gsym&)>& visit) {
    for (Gsym* head : L.gsymtab)
        for (Gsym* g = head; g; g = g->next)
            if (int r = visit(*g)) return r;
    return 1;
}

void enter_linker_syms(Linker& L) {
    L.freemem = enter_sym(L, freemem_name, flag_defined | flag_absolute, 0);
    L.stacktop = enter_sym(L, stacktop_name, flag_defined | flag_absolute, 0);
}

void set_linker_syms(Linker& L) {
    if (L.verbose)
        std::printf("setting high water to %x sym %x\n", unsigned(L.high_water), unsigned(L.freemem->owner));
    L.freemem->value = unsigned(L.high_water & 0xFFFF);
    L.stacktop->value = (unsigned(L.stack_size) + L.freemem->value) & 0xFFFF;
    if (L.verbose)
        std::printf("setting stack size to: %d (%04X) at %d (%04X)\n", L.stack_size, unsigned(L.stack_size),
                    int(L.stacktop->value), L.stacktop->value);
}

}  // namespace orvbind
