// The global symbol table: 53 hash chains, newest record first, which fix
// the order of the map, and an index that finds a name without walking them.
#include <cstdio>

#include "linker.h"

namespace orvbind {

using namespace orv::obj;

// The bucket is the byte sum modulo 53: "AB" gives 65 + 66 = 131, so bucket 25. Going through
// unsigned char keeps bytes above 127 positive whatever the sign of char, so the map order stays
// the same.
std::size_t bucket_of(std::string_view name) {
    unsigned sum = 0;
    for (char c : name) sum += static_cast<unsigned char>(c);
    return sum % nbuckets;
}

Gsym* enter_sym(Linker& L, std::string_view name, unsigned flags, unsigned value, const Module* m) {
    auto key_of = [&L](std::uint32_t pos) { return std::string_view(L.gsym_store[pos].name); };
    std::uint32_t next = std::uint32_t(L.gsym_store.size());
    std::uint32_t at = L.gsym_index.insert(name, next, key_of);
    if (at == next) {
        Gsym* g = &L.gsym_store.emplace_back();
        g->name = name;
        g->value = value & 0xFFFF;
        g->flags = flags;
        if (flags & flag_defined) g->definer = m;
        std::size_t b = bucket_of(name);
        g->next = L.gsymtab[b];
        L.gsymtab[b] = g;
        return g;
    }
    Gsym* g = &L.gsym_store[at];
    if (!(flags & flag_defined)) return g;  // a reference
    if (g->reserve)
        link_fatal(L, "%s is reserved in %s and defined in %s\n", g->name.c_str(), g->reserver->name.c_str(),
                   m ? m->name.c_str() : "?");
    if ((g->flags & flag_defined) && !(g->flags & flag_absolute)) {
        std::printf("%s multiply defined in %s and %s\n", g->name.c_str(),
                    g->definer ? g->definer->name.c_str() : "?", m ? m->name.c_str() : "?");
        ++L.multiple_count;
    }
    g->value = value & 0xFFFF;  // the last definition loaded wins
    g->flags = flags;
    g->definer = m;
    return g;
}

unsigned sym_value(Linker& L, const Gsym& g, const Module& m) {
    if (!(g.flags & flag_defined)) {
        std::printf("Undefined symbol %s referenced in module %s\n", g.name.c_str(), m.name.c_str());
        ++L.undef_count;
        // The start-up module's call of the program: what to do about it.
        if (g.name == "START" && !L.entry_hint_given) {
            L.entry_hint_given = true;
            std::fflush(stdout);
            std::fprintf(stderr, "orvbind: no module defines START, the program's entry, which %s calls: declare "
                                 "it with .globl start where the program begins\n",
                         m.name.c_str());
        }
    }
    return g.value;
}

void enter_linker_syms(Linker& L) {
    L.freemem = enter_sym(L, freemem_name, flag_defined | flag_absolute, 0, nullptr);
    L.stacktop = enter_sym(L, stacktop_name, flag_defined | flag_absolute, 0, nullptr);
}

void set_linker_syms(Linker& L) {
    if (L.verbose)
        std::printf("setting high water to %x sym %x\n", unsigned(L.high_water), unsigned(L.freemem->owner));
    if (const orv::target::Target& t = *L.target; t.ram_lo) {
        // On a ROM machine the data and the stack are in its RAM: the
        // uninitialised data from its start, the stack from its top down.
        L.freemem->value = unsigned((L.bss_end ? L.bss_end : t.ram_lo) & 0xFFFF);
        L.stacktop->value = (t.ram_hi + 1) & 0xFFFF;
    } else {
        L.freemem->value = unsigned((L.bss_end ? L.bss_end : L.high_water) & 0xFFFF);
        L.stacktop->value = (unsigned(L.stack_size) + L.freemem->value) & 0xFFFF;
    }
    if (L.verbose)
        std::printf("setting stack size to: %d (%04X) at %d (%04X)\n", L.stack_size, unsigned(L.stack_size),
                    int(L.stacktop->value), L.stacktop->value);
}

}  // namespace orvbind
