// Libraries: scanning their directories and members, and the search passes
// that pull in the members defining names still undefined.
#include <algorithm>
#include <cstdio>

#include "byte_io.h"
#include "linker.h"

namespace orvbind {

using namespace orv::obj;

std::string member_name(const Lib& lib, std::size_t k) { return orv::lib::trim_name(lib.dir[k].name); }

std::string Who::str() const { return lib ? lib->path + "(" + member_name(*lib, member) + ")" : *path; }

namespace {

// Chains the offers of each name, in the order they were met.
void index_offers(Linker& L) {
    auto key_of = [&L](std::uint32_t pos) { return L.offer_chains[pos].name; };
    L.offer_index.reserve(L.offers.size());
    for (std::uint32_t i = 0; i < L.offers.size(); ++i) {
        Offer& o = L.offers[i];
        std::uint32_t next = std::uint32_t(L.offer_chains.size());
        std::uint32_t at = L.offer_index.insert(o.name, next, key_of);
        if (at == next) L.offer_chains.push_back({o.name, 0, 0});
        OfferChain& chain = L.offer_chains[at];
        if (chain.last) {
            Offer& last = L.offers[chain.last - 1];
            if (last.lib == o.lib && last.member == o.member) continue;  // offered twice by one member
            last.next = i + 1;
        } else {
            chain.first = i + 1;
        }
        chain.last = i + 1;
    }
}

}  // namespace

void scan_lib(Linker& L, const std::string& path, const Bytes& bytes) {
    std::uint32_t li = std::uint32_t(L.libs.size());
    Lib& lib = L.libs.emplace_back();
    lib.path = path;
    lib.data = &bytes;
    const Who whole{&lib.path};
    if (bytes.size() < orv::lib::header_size) damaged(L, whole, "it ends inside its header");
    lib.count = orv::word_at(&bytes[4]);
    if (L.debug) std::printf("lib contains %d modules\n", int(lib.count));

    std::size_t pos = orv::lib::header_size;
    if (bytes.size() < pos + orv::lib::dir_entry_size * lib.count)
        damaged(L, whole, "it ends inside its library directory");
    lib.dir.resize(lib.count);
    for (orv::lib::DirEntry& e : lib.dir) {
        std::copy_n(&bytes[pos], e.name.size(), e.name.begin());
        e.size = orv::word_at(&bytes[pos + orv::lib::name_size]);
        pos += orv::lib::dir_entry_size;
    }
    lib.members.resize(lib.count);
    for (std::uint32_t k = 0; k < lib.count; ++k) {
        const Who who{&lib.path, &lib, k};
        if (bytes.size() - pos < 2) damaged(L, who, "it ends inside its header");
        unsigned word = orv::word_at(&bytes[pos]);
        if (!module_magic_p(word)) link_fatal(L, "%s is not an object module\n", who.str().c_str());
        ModuleView v = view_module(L, std::span(bytes).subspan(pos), who);
        // The directory sizes and the members' own headers must agree:
        // each locates the members.
        std::size_t own = header_size - 2 + v.hdr.nsbytes + v.hdr.nbytes;
        if (lib.dir[k].size != own)
            damaged(L, who, "its directory size " + std::to_string(lib.dir[k].size) + " does not match its header (" +
                                std::to_string(own) + " bytes)");
        for (const SymEntry& e : read_symbol_table(L, v, who))
            if (e.flags & flag_relocatable) L.offers.push_back({e.name, li, k, 0});
        if (v.code.size() < v.hdr.nbytes) damaged(L, who, "it ends inside its code stream");
        lib.members[k].offset = pos;
        pos += own;
    }
}

// The member that is to define the undefined name of g: the first, first
// library first, then in directory order, that offers it and is not loaded
// yet. Returns its offer, or null when no member offers the name.
const Offer* need_member(Linker& L, const Gsym& g) {
    if ((g.flags & flag_defined) || g.reserve) return nullptr;
    std::uint32_t at = L.offer_index.find(g.name, [&L](std::uint32_t pos) { return L.offer_chains[pos].name; });
    if (at == NameIndex::none) return nullptr;
    OfferChain& chain = L.offer_chains[at];
    while (chain.first) {
        const Offer& o = L.offers[chain.first - 1];
        LibMember& m = L.libs[o.lib].members[o.member];
        if (m.loaded) {
            chain.first = o.next;  // loaded for good: never offered again
            continue;
        }
        L.need_found = true;
        return &o;
    }
    return nullptr;
}

namespace {

using Marked = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // library, member

// The first pass: the names undefined after the object modules are few
// beside the offers, so the offers are walked once, in order, against an
// index of those names; the first offer of each name marks its member.
void first_pass(Linker& L, Marked& marked) {
    std::vector<std::uint32_t> wanted;  // positions in gsym_store
    NameIndex index;
    auto key_of = [&](std::uint32_t pos) { return std::string_view(L.gsym_store[wanted[pos]].name); };
    for (std::uint32_t i = 0; i < L.gsym_store.size(); ++i) {
        const Gsym& g = L.gsym_store[i];
        if ((g.flags & flag_defined) || g.reserve) continue;
        std::uint32_t next = std::uint32_t(wanted.size());
        if (index.insert(g.name, next, key_of) == next) wanted.push_back(i);
    }
    if (wanted.empty()) return;
    std::vector<bool> found(wanted.size());
    for (const Offer& o : L.offers) {
        std::uint32_t pos = index.find(o.name, key_of);
        if (pos == NameIndex::none || found[pos]) continue;
        found[pos] = true;
        L.need_found = true;
        marked.emplace_back(o.lib, o.member);
    }
}

}  // namespace

// Each later pass looks up only the names entered since the pass before: a
// name looked up before is defined by now, or no member offers it, and
// loading members only takes offers away. So each pass marks exactly the
// members a walk of the whole table would.
void search_libs(Linker& L) {
    bool indexed = false;
    for (bool first = true;; first = false) {
        L.need_found = false;
        std::size_t from = L.syms_searched;
        L.syms_searched = L.gsym_store.size();
        Marked marked;
        if (first) {
            first_pass(L, marked);
        } else {
            for (std::size_t i = from; i < L.syms_searched; ++i) {
                const Gsym& g = L.gsym_store[i];
                if ((g.flags & flag_defined) || g.reserve) continue;
                if (!indexed) {
                    index_offers(L);
                    indexed = true;
                }
                if (const Offer* o = need_member(L, g)) marked.emplace_back(o->lib, o->member);
            }
        }
        if (!L.need_found) return;
        // Within a pass members are loaded in library order, then
        // directory order.
        std::sort(marked.begin(), marked.end());
        marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
        for (auto [li, k] : marked) {
            Lib& lib = L.libs[li];
            LibMember& member = lib.members[k];
            const Who who{&lib.path, &lib, k};
            ModuleView v = view_module(L, std::span(*lib.data).subspan(member.offset), who);
            Module& m = load_module(L, v, who, 0, orv::word_at(&(*lib.data)[member.offset]) == magic_layout);
            m.kind = orv::lib::magic;
            m.member_num = k;
            m.lib_num = li;
            member.loaded = true;
        }
    }
}

}  // namespace orvbind
