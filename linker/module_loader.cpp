// Reading object modules from the bytes of their files: headers, symbol
// tables, checking code streams, and loading the input list.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "byte_io.h"
#include "linker.h"

namespace orvbind {

using namespace orv::obj;

void damaged(Linker& L, const Who& who, const std::string& detail) {
    link_fatal(L, "%s is damaged: %s\n", who.str().c_str(), detail.c_str());
}

namespace {

void put_value(Bytes& out, Select select, unsigned v) {
    v &= 0xFFFF;
    if (select == Select::word) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    } else {
        out.push_back(std::uint8_t(select == Select::high ? v >> 8 : v));
    }
}

// Decodes the nbytes of m's code stream from the bytes available (which
// may end early in a damaged file) into L.body: literal runs as they are,
// segment-relative items relocated at once, symbol items as fixups. Returns
// the segment bytes produced. Damage is fatal, naming who.
unsigned produce_bytes(Linker& L, const Who& who, const Module& m, std::span<const std::uint8_t> avail,
                       unsigned nbytes) {
    std::size_t count = 0, start = L.body.size();
    auto cut = [&] { damaged(L, who, "it ends inside its code stream"); };
    while (count < nbytes) {
        if (count >= avail.size()) cut();
        ItemClass cls = classify_item(avail[count++]);
        std::size_t follow = 0;
        switch (cls.kind) {
        case ItemKind::literal: follow = cls.literal_length; break;
        case ItemKind::segment: follow = 2; break;
        case ItemKind::symbol: follow = cls.long_index ? 3 : 2; break;
        case ItemKind::ignored: break;
        }
        if (follow > nbytes - count) damaged(L, who, "an item runs past the end of its code stream");
        if (follow > avail.size() - count) cut();
        const std::uint8_t* p = avail.data() + count;
        count += follow;
        if (cls.kind == ItemKind::literal) {
            L.body.insert(L.body.end(), p, p + follow);
        } else if (cls.kind == ItemKind::segment) {
            put_value(L.body, cls.select, unsigned(orv::word_at(p) + m.base));
        } else if (cls.kind == ItemKind::symbol) {
            unsigned index = cls.long_index ? (cls.index_bits << 8) | *p++ : cls.index_bits;
            if (index >= m.syms.size())
                damaged(L, who, "symbol index " + std::to_string(index) + " is beyond its " +
                                    std::to_string(m.syms.size()) + " symbols");
            L.fixups.push_back({std::uint32_t(L.body.size()), cls.select, orv::word_at(p), m.syms[index], &m});
            L.body.resize(L.body.size() + produced_bytes(cls));
        }
    }
    return unsigned(L.body.size() - start);
}

}  // namespace

ModuleView view_module(Linker& L, std::span<const std::uint8_t> bytes, const Who& who) {
    if (bytes.size() < header_size) damaged(L, who, "it ends inside its header");
    ModuleView v;
    v.hdr.nsbytes = orv::word_at(&bytes[2]);
    v.hdr.max_pc = orv::word_at(&bytes[4]);
    v.hdr.nbytes = orv::word_at(&bytes[6]);
    v.hdr.nsyms = orv::word_at(&bytes[8]);
    if (v.hdr.nsbytes < 2) damaged(L, who, "its header gives a symbol table length below 2");
    std::size_t table_end = header_size + v.hdr.nsbytes - 2;
    v.table = bytes.subspan(header_size, std::min(bytes.size(), table_end) - header_size);
    v.code = bytes.subspan(std::min(bytes.size(), table_end));
    return v;
}

const std::vector<SymEntry>& read_symbol_table(Linker& L, const ModuleView& v, const Who& who) {
    std::size_t n = v.hdr.nsbytes - 2;
    if (v.table.size() < n) damaged(L, who, "it ends inside its symbol table");
    const std::uint8_t* t = v.table.data();
    std::vector<SymEntry>& entries = L.entries;
    entries.resize(v.hdr.nsyms);
    std::size_t pos = 0;
    auto mismatch = [&] {
        damaged(L, who, "its symbol table length does not match its " + std::to_string(v.hdr.nsyms) + " entries");
    };
    for (SymEntry& e : entries) {
        if (pos >= n) mismatch();
        std::size_t len = t[pos];
        if (n - pos < entry_overhead + len) mismatch();
        e.name = std::string_view(reinterpret_cast<const char*>(t + pos + 1), len);
        e.value = orv::word_at(t + pos + 1 + len);
        e.flags = orv::word_at(t + pos + 3 + len);
        pos += entry_overhead + len;
    }
    if (pos != n) mismatch();
    return entries;
}

// Enters the module's names, places it at the high-water mark and checks
// its code stream, which is kept for the image.
Module& load_module(Linker& L, const ModuleView& v, const Who& who, int position) {
    // The whole table is read first, so that a damaged one is refused
    // before any of its names is entered.
    const std::vector<SymEntry>& entries = read_symbol_table(L, v, who);
    Module& m = L.modules.emplace_back();
    m.path = *who.path;
    m.name = who.str();
    std::uint64_t base = L.high_water;
    m.syms.reserve(entries.size());
    for (const SymEntry& e : entries) {
        Gsym* g = enter_sym(L, e.name, e.flags, e.value, &m);
        if (e.flags & flag_relocatable) {
            // Even a reference flagged relocatable becomes a definition here.
            g->owner = position;
            if (!(e.flags & flag_absolute)) g->value = unsigned((g->value + base) & 0xFFFF);
            g->flags = (g->flags & ~flag_relocatable) | flag_defined;
            g->definer = &m;
        }
        m.syms.push_back(g);
    }
    m.base = base;
    m.size = v.hdr.max_pc;
    L.high_water += v.hdr.max_pc;

    unsigned produced = produce_bytes(L, who, m, v.code, v.hdr.nbytes);
    if (produced != v.hdr.max_pc)
        damaged(L, who, "its code stream produces " + std::to_string(produced) + " bytes, not the " +
                            std::to_string(v.hdr.max_pc) + " its header gives");
    // The module's own bytes (a member's, within its library), checked above.
    m.nbytes = header_size + v.hdr.nsbytes - 2 + v.hdr.nbytes;
    m.check = orv::dbg::check_value(
        std::string_view(reinterpret_cast<const char*>(v.table.data()) - header_size, m.nbytes));
    return m;
}

void load_inputs(Linker& L) {
    std::size_t nlibs = 0;
    for (std::size_t i = 0; i < L.in_files.size(); ++i) {
        if (L.in_files[i].empty()) continue;
        // Entry 0 is the start-up module, which the library folder may also hold.
        const std::string name = L.in_files[i];
        L.in_files[i] = i == 0 ? find_support_file(name) : ExpandLibPath(name);
        const std::string& path = L.in_files[i];
        struct stat st;
        if (i == 0 && stat(path.c_str(), &st) != 0 && errno == ENOENT)
            link_fatal(L, "Can't open '%s': %s\n%s\n", path.c_str(), std::strerror(ENOENT), lookup_places(name).c_str());
        const Bytes& bytes = read_input(L, path);
        const Who who{&path};
        if (bytes.size() < 2) damaged(L, who, "it ends inside its header");
        unsigned word = orv::word_at(bytes.data());
        if (word == magic) {
            load_module(L, view_module(L, bytes, who), who, int(i));
            L.files.back() = Bytes();  // all it gives the link is taken from it now
        } else if (word == orv::lib::magic) {
            ++nlibs;
            scan_lib(L, path, bytes);
        } else {
            link_fatal(L, "%s is not an object file or library: header word %04x\n", path.c_str(), word);
        }
    }
    if (nlibs) return;

    // No library named: the default one, when it exists. Anything but a
    // library there contributes no members.
    std::string path = find_support_file(default_lib);
    if (!file_exists(path)) return;
    if (L.debug) std::fprintf(stderr, "Tmp: %s\n", path.c_str());
    const Bytes& bytes = read_input(L, path);
    static const Bytes none = {0, 0, 0, 0, 0, 0, 0, 0};  // a library of no members
    scan_lib(L, path, bytes.size() >= 2 && orv::word_at(bytes.data()) == orv::lib::magic ? bytes : none);
}

}  // namespace orvbind
