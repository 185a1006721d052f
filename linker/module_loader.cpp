// Reading object modules: headers, symbol tables, checking code streams, and
// loading the input list.
#include <cstdio>

#include "fatal.h"
#include "linker.h"
#include "open_file.h"

namespace orvbind {

using namespace orv::obj;

void damaged(const Linker& L, const std::string& detail) {
    orv::fatal("%s is damaged: %s\n", L.in_name.c_str(), detail.c_str());
}

void open_input(Linker& L, const std::string& path, const std::string& display) {
    L.in.close();
    int fd = orv::open_file(path, orv::access_read, orv::linker_open(L.verbose != 0));
    L.in = orv::InFile(fd);
    L.in_name = display;
    L.in_part = "header";
}

namespace {

// The header words that follow the first one.
void read_header_rest(Linker& L, unsigned word) {
    if (word == magic) {
        L.hdr.nsbytes = L.in.get_word();
        L.hdr.max_pc = L.in.get_word();
        L.hdr.nbytes = L.in.get_word();
        L.hdr.nsyms = L.in.get_word();
        if (L.hdr.nsbytes < 2) damaged(L, "its header gives a symbol table length below 2");
    } else if (word == orv::lib::magic) {
        L.lib_word1 = L.in.get_word();
        L.lib_count = L.in.get_word();
        L.lib_word3 = L.in.get_word();
    }
}

}  // namespace

unsigned read_header(Linker& L) {
    L.in_part = "header";
    unsigned word = L.in.get_word();
    read_header_rest(L, word);
    return word;
}

Module& new_module(Linker& L, const std::string& path) {
    Module& m = L.modules.emplace_back();
    m.path = path;
    return m;
}

// Reads the whole table first, so that a damaged one is refused before any
// of its names is entered.
std::vector<SymEntry> read_symbol_table(Linker& L) {
    L.in_part = "symbol table";
    std::size_t n = L.hdr.nsbytes - 2;
    L.scratch.resize(n);
    L.in.read_block(L.scratch.data(), n);
    const std::uint8_t* t = L.scratch.data();
    std::vector<SymEntry> entries(L.hdr.nsyms);
    std::size_t pos = 0;
    auto mismatch = [&] {
        damaged(L, "its symbol table length does not match its " + std::to_string(L.hdr.nsyms) + " entries");
    };
    for (SymEntry& e : entries) {
        if (pos >= n) mismatch();
        std::size_t len = t[pos];
        if (n - pos < entry_overhead + len) mismatch();
        e.name.assign(reinterpret_cast<const char*>(t + pos + 1), len);
        e.value = orv::word_at(t + pos + 1 + len);
        e.flags = orv::word_at(t + pos + 3 + len);
        pos += entry_overhead + len;
    }
    if (pos != n) mismatch();
    return entries;
}

Module& load_module(Linker& L, const std::string& path, int position, std::uint64_t base) {
    std::vector<SymEntry> entries = read_symbol_table(L);
    Module& m = new_module(L, path);
    m.syms.reserve(entries.size());
    for (const SymEntry& e : entries) {
        Gsym* g = enter_sym(L, e.name, e.flags, e.value);
        if (e.flags & flag_relocatable) {
            // Even a reference flagged relocatable becomes a definition here.
            g->owner = position;
            if (!(e.flags & flag_absolute)) g->value = unsigned((g->value + base) & 0xFFFF);
            g->flags = (g->flags & ~flag_relocatable) | flag_defined;
        }
        m.syms.push_back(g);
    }
    return m;
}

unsigned read_code_stream(Linker& L, std::size_t nsyms, const std::function<void(const CodeItem&)>& visit) {
    L.in_part = "code stream";
    std::array<std::uint8_t, max_literal_run> run{};
    unsigned count = 0, produced = 0;
    while (count < L.hdr.nbytes) {
        CodeItem it;
        it.cls = classify_item(std::uint8_t(L.in.get_byte()));
        ++count;
        unsigned follow = 0;
        switch (it.cls.kind) {
        case ItemKind::literal: follow = it.cls.literal_length; break;
        case ItemKind::segment: follow = 2; break;
        case ItemKind::symbol: follow = it.cls.long_index ? 3 : 2; break;
        case ItemKind::ignored: break;
        }
        if (follow > L.hdr.nbytes - count) damaged(L, "an item runs past the end of its code stream");
        if (it.cls.kind == ItemKind::literal) {
            L.in.read_block(run.data(), follow);
            it.bytes = run.data();
        } else if (it.cls.kind == ItemKind::symbol) {
            it.index = it.cls.long_index ? (it.cls.index_bits << 8) | unsigned(L.in.get_byte()) : it.cls.index_bits;
            if (it.index >= nsyms)
                damaged(L, "symbol index " + std::to_string(it.index) + " is beyond its " + std::to_string(nsyms) +
                               " symbols");
            it.addend = L.in.get_word();
        } else if (it.cls.kind == ItemKind::segment) {
            it.addend = L.in.get_word();
        }
        count += follow;
        produced += produced_bytes(it.cls);
        if (visit) visit(it);
    }
    return produced;
}

void check_code_stream(Linker& L) {
    unsigned produced = read_code_stream(L, L.hdr.nsyms, nullptr);
    if (produced != L.hdr.max_pc)
        damaged(L, "its code stream produces " + std::to_string(produced) + " bytes, not the " +
                       std::to_string(L.hdr.max_pc) + " its header gives");
}

void place_module(Linker& L, Module& m) {
    m.base = L.high_water;
    m.size = L.hdr.max_pc;
    L.high_water += L.hdr.max_pc;
}

std::string display_name(const Linker& L, const Module& m) {
    if (m.kind == orv::lib::magic) return m.path + "(" + member_name(L.libs[m.lib_num], m.member_num) + ")";
    return m.path;
}

void load_inputs(Linker& L) {
    std::size_t nlibs = 0;
    for (std::size_t i = 0; i < L.in_files.size(); ++i) {
        if (L.in_files[i].empty()) continue;
        L.in_files[i] = ExpandLibPath(L.in_files[i]);
        const std::string path = L.in_files[i];
        open_input(L, path, path);
        unsigned word = read_header(L);
        if (word == magic) {
            Module& m = load_module(L, path, int(i), L.high_water);
            place_module(L, m);
            check_code_stream(L);
        } else if (word == orv::lib::magic) {
            ++nlibs;
            scan_lib(L, path);
        } else {
            orv::fatal("%s is not an object file or library: header word %04x\n", path.c_str(), word);
        }
        L.in.close();
    }
    if (nlibs) return;

    // No library named: the default one, when it exists. Anything but a
    // library there contributes no members.
    std::string path = ExpandLibPath(default_lib);
    if (!file_exists(path)) return;
    if (L.debug) std::fprintf(stderr, "Tmp: %s\n", path.c_str());
    open_input(L, path, path);
    std::uint8_t first[2];
    L.lib_count = 0;
    if (L.in.read_some(first, 2) == 2 && orv::word_at(first) == orv::lib::magic)
        read_header_rest(L, orv::lib::magic);
    scan_lib(L, path);
}

}  // namespace orvbind
