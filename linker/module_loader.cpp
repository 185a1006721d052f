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
// Fixed blocks' bytes go to L.fixed_body instead, each recorded in L.fixed.
unsigned produce_bytes(Linker& L, const Who& who, const Module& m, std::span<const std::uint8_t> avail,
                       unsigned nbytes, bool layout) {
    std::size_t count = 0, start = L.body.size();
    Bytes* out = &L.body;
    FixedPlace* block = nullptr;
    auto cut = [&] { damaged(L, who, "it ends inside its code stream"); };
    while (count < nbytes) {
        if (count >= avail.size()) cut();
        ItemClass cls = classify_item(avail[count++], layout);
        std::size_t follow = following_bytes(cls);
        if (follow > nbytes - count) damaged(L, who, "an item runs past the end of its code stream");
        if (follow > avail.size() - count) cut();
        const std::uint8_t* p = avail.data() + count;
        count += follow;
        if (cls.kind == ItemKind::literal) {
            out->insert(out->end(), p, p + follow);
        } else if (cls.kind == ItemKind::segment) {
            put_value(*out, cls.select, unsigned(orv::word_at(p) + m.base));
        } else if (cls.kind == ItemKind::symbol || cls.kind == ItemKind::zeropage) {
            bool zp = cls.kind == ItemKind::zeropage;
            unsigned index = zp ? orv::word_at(p) : cls.long_index ? (cls.index_bits << 8) | *p++ : cls.index_bits;
            if (zp) p += 2;
            if (index >= m.syms.size())
                damaged(L, who, "symbol index " + std::to_string(index) + " is beyond its " +
                                    std::to_string(m.syms.size()) + " symbols");
            L.fixups.push_back({std::uint32_t(out->size()), block != nullptr, zp, cls.select, orv::word_at(p),
                                m.syms[index], &m});
            out->resize(out->size() + produced_bytes(cls));
        } else if (cls.kind == ItemKind::block) {
            if (block) damaged(L, who, "a fixed block begins inside another");
            block = &L.fixed.emplace_back();
            block->address = orv::word_at(p);
            block->at = std::uint32_t(L.fixed_body.size());
            block->module = &m;
            out = &L.fixed_body;
        } else if (cls.kind == ItemKind::block_end) {
            if (!block) damaged(L, who, "a fixed block ends where none began");
            block = nullptr;
            out = &L.body;
        }
        if (block) {
            block->size = unsigned(L.fixed_body.size() - block->at);
            if (std::uint64_t(block->address) + block->size > address_space)
                damaged(L, who, "a fixed block runs past $FFFF");
        }
    }
    if (block) damaged(L, who, "a fixed block has no end");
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
Module& load_module(Linker& L, const ModuleView& v, const Who& who, int position, bool layout) {
    // The whole table is read first, so that a damaged one is refused
    // before any of its names is entered.
    const std::vector<SymEntry>& entries = read_symbol_table(L, v, who);
    Module& m = L.modules.emplace_back();
    m.path = *who.path;
    m.name = who.str();
    // A file of the toolchain's library folder goes by its name there, as
    // the command line would give it ("runtime.run", "c.olb(putc.obj)"), so
    // that the map keeps its columns and messages stay short.
    if (const std::string& own = installed_lib_dir();
        !own.empty() && m.name.size() > own.size() + 1 && m.name.compare(0, own.size(), own) == 0 && m.name[own.size()] == '/')
        m.name.erase(0, own.size() + 1);
    std::uint64_t base = L.high_water;
    m.syms.reserve(entries.size());
    for (const SymEntry& e : entries) {
        if (e.flags & flag_reserve) {
            m.syms.push_back(reserve_sym(L, e, m));
            continue;
        }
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

    unsigned produced = produce_bytes(L, who, m, v.code, v.hdr.nbytes, layout);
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
        // The default library named among the inputs is looked for as it is
        // when none is named: in the toolchain's folder too.
        if (i > 0 && name == default_lib && !file_exists(L.in_files[i]))
            if (std::string own = find_support_file(support_name(L, default_lib)); file_exists(own)) L.in_files[i] = own;
        const std::string& path = L.in_files[i];
        struct stat st;
        if (i == 0 && stat(path.c_str(), &st) != 0 && errno == ENOENT)
            link_fatal(L, "Can't open '%s': %s\n%s\n", path.c_str(), std::strerror(ENOENT), lookup_places(name).c_str());
        const Bytes& bytes = read_input(L, path);
        const Who who{&path};
        if (bytes.size() < 2) damaged(L, who, "it ends inside its header");
        unsigned word = orv::word_at(bytes.data());
        if (module_magic_p(word)) {
            load_module(L, view_module(L, bytes, who), who, int(i), word == magic_layout);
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
    std::string path = find_support_file(support_name(L, default_lib));
    if (!file_exists(path)) return;
    if (L.debug) std::fprintf(stderr, "Tmp: %s\n", path.c_str());
    const Bytes& bytes = read_input(L, path);
    static const Bytes none = {0, 0, 0, 0, 0, 0, 0, 0};  // a library of no members
    scan_lib(L, path, bytes.size() >= 2 && orv::word_at(bytes.data()) == orv::lib::magic ? bytes : none);
}

}  // namespace orvbind
