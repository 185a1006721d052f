// Libraries: scanning their directories and members, and the search passes
// that pull in the members defining names still undefined.
#include <algorithm>
#include <cstdio>

#include "linker.h"

namespace orvbind {

using namespace orv::obj;

std::string member_name(const Lib& lib, std::size_t k) { return orv::lib::trim_name(lib.dir[k].name); }

namespace {

std::string member_display(const Lib& lib, std::size_t k) { return lib.path + "(" + member_name(lib, k) + ")"; }

// Appends a member to the chain of members offering name.
void add_offer(Linker& L, std::string_view name, std::uint32_t lib, std::uint32_t member) {
    OfferChain& chain = L.offer_index[name];
    if (chain.last) {
        Offer& last = L.offers[chain.last - 1];
        if (last.lib == lib && last.member == member) return;  // offered twice by one member
    }
    L.offers.push_back({lib, member, 0});
    std::uint32_t at = std::uint32_t(L.offers.size());
    if (chain.last)
        L.offers[chain.last - 1].next = at;
    else
        chain.first = at;
    chain.last = at;
}

}  // namespace

void scan_lib(Linker& L, const std::string& path, const Bytes& bytes) {
    std::uint32_t li = std::uint32_t(L.libs.size());
    Lib& lib = L.libs.emplace_back();
    lib.path = path;
    lib.data = &bytes;
    if (bytes.size() < orv::lib::header_size) damaged(L, path, "it ends inside its header");
    lib.count = orv::word_at(&bytes[4]);
    if (L.debug) std::printf("lib contains %d modules\n", int(lib.count));

    std::size_t pos = orv::lib::header_size;
    if (bytes.size() < pos + orv::lib::dir_entry_size * lib.count)
        damaged(L, path, "it ends inside its library directory");
    lib.dir.resize(lib.count);
    for (orv::lib::DirEntry& e : lib.dir) {
        std::copy_n(&bytes[pos], e.name.size(), e.name.begin());
        e.size = orv::word_at(&bytes[pos + orv::lib::name_size]);
        pos += orv::lib::dir_entry_size;
    }
    lib.members.resize(lib.count);
    for (std::uint32_t k = 0; k < lib.count; ++k) {
        std::string who = member_display(lib, k);
        if (bytes.size() - pos < 2) damaged(L, who, "it ends inside its header");
        unsigned word = orv::word_at(&bytes[pos]);
        if (word != magic) link_fatal(L, "internal error, lib contains module type %04x in %s\n", word, who.c_str());
        ModuleView v = view_module(L, std::span(bytes).subspan(pos), who);
        // The directory sizes and the members' own headers must agree:
        // each locates the members.
        std::size_t own = header_size - 2 + v.hdr.nsbytes + v.hdr.nbytes;
        if (lib.dir[k].size != own)
            damaged(L, who, "its directory size " + std::to_string(lib.dir[k].size) + " does not match its header (" +
                                std::to_string(own) + " bytes)");
        for (const SymEntry& e : read_symbol_table(L, v, who))
            if (e.flags & flag_relocatable) add_offer(L, e.name, li, k);
        if (v.code.size() < v.hdr.nbytes) damaged(L, who, "it ends inside its code stream");
        lib.members[k].offset = pos;
        pos += own;
    }
}

// Marks the first member, first library first, then in directory order,
// that offers the undefined name of g and is not loaded yet; returns its
// offer, or null when no member offers the name.
const Offer* need_member(Linker& L, const Gsym& g) {
    if (g.flags & flag_defined) return nullptr;
    auto found = L.offer_index.find(g.name);
    if (found == L.offer_index.end()) return nullptr;
    OfferChain& chain = found->second;
    while (chain.first) {
        const Offer& o = L.offers[chain.first - 1];
        LibMember& m = L.libs[o.lib].members[o.member];
        if (m.loaded) {
            chain.first = o.next;  // loaded for good: never offered again
            continue;
        }
        m.needed = true;
        L.need_found = true;
        return &o;
    }
    return nullptr;
}

// Each pass looks up only the names entered since the last one: a name
// looked up before is defined by now, or no member offers it, and loading
// members only takes offers away. So each pass marks exactly the members a
// walk of the whole table would.
void search_libs(Linker& L) {
    for (;;) {
        L.need_found = false;
        std::size_t from = L.syms_searched;
        L.syms_searched = L.gsym_store.size();
        std::vector<std::pair<std::uint32_t, std::uint32_t>> marked;
        for (std::size_t i = from; i < L.syms_searched; ++i) {
            if (const Offer* o = need_member(L, L.gsym_store[i])) marked.emplace_back(o->lib, o->member);
        }
        if (!L.need_found) return;
        // Within a pass members are loaded in library order, then
        // directory order.
        std::sort(marked.begin(), marked.end());
        marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
        for (auto [li, k] : marked) {
            Lib& lib = L.libs[li];
            LibMember& member = lib.members[k];
            std::string who = member_display(lib, k);
            ModuleView v = view_module(L, std::span(*lib.data).subspan(member.offset), who);
            Module& m = load_module(L, v, lib.path, who, 0);
            m.kind = orv::lib::magic;
            m.member_num = k;
            m.lib_num = li;
            member.needed = false;
            member.loaded = true;
        }
    }
}

}  // namespace orvbind
