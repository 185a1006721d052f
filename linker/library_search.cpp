// Libraries: scanning their directories and members, and the search passes
// that pull in the members defining names still undefined.
#include <cstdio>

#include "fatal.h"
#include "linker.h"

namespace orvbind {

using namespace orv::obj;

std::string member_name(const Lib& lib, std::size_t k) { return orv::lib::trim_name(lib.dir[k].name); }

namespace {

std::string member_display(const Lib& lib, std::size_t k) { return lib.path + "(" + member_name(lib, k) + ")"; }

// Reads a member's object header; anything else where one belongs is fatal.
void read_member_header(Linker& L, const Lib& lib, std::size_t k, const char* message) {
    L.in_name = member_display(lib, k);
    unsigned word = read_header(L);
    if (word != magic) orv::fatal(message, word);
}

}  // namespace

void scan_lib(Linker& L, const std::string& path) {
    Lib& lib = L.libs.emplace_back();
    lib.path = path;
    lib.count = L.lib_count;
    if (L.debug) std::printf("lib contains %d modules\n", int(lib.count));

    L.in_part = "library directory";
    lib.dir.resize(lib.count);
    for (orv::lib::DirEntry& e : lib.dir) {
        L.in.read_block(e.name.data(), e.name.size());
        e.size = L.in.get_word();
    }
    lib.members.resize(lib.count);
    for (std::size_t k = 0; k < lib.count; ++k) {
        read_member_header(L, lib, k, "internal error, lib contains module type %04x\n");
        // The image writer finds members by their directory sizes, the
        // search by their own headers: the two must agree.
        unsigned own = unsigned(header_size - 2) + L.hdr.nsbytes + L.hdr.nbytes;
        if (lib.dir[k].size != own)
            damaged(L, "its directory size " + std::to_string(lib.dir[k].size) + " does not match its header (" +
                           std::to_string(own) + " bytes)");
        for (const SymEntry& e : read_symbol_table(L))
            if (e.flags & flag_relocatable) lib.members[k].names.push_back(e.name);
        L.in_part = "code stream";
        L.in.skip_bytes(L.hdr.nbytes);
    }
    L.in.close();
}

void reopen_library(Linker& L, std::size_t lib_num) {
    const Lib& lib = L.libs[lib_num];
    open_input(L, lib.path, lib.path);
    if (lib.count == 0) return;  // nothing to read (also a default library that is no library)
    unsigned word = read_header(L);
    if (word != orv::lib::magic || L.lib_count != lib.count) damaged(L, "it changed during the link");
    L.in_part = "library directory";
    L.in.skip_bytes(std::uint64_t(orv::lib::dir_entry_size) * lib.count);
}

int need_member(Linker& L, const Gsym& g) {
    if (g.flags & flag_defined) return 0;
    for (Lib& lib : L.libs)
        for (LibMember& m : lib.members)
            for (const std::string& name : m.names)
                if (name == g.name) {
                    m.needed = true;
                    L.need_found = true;
                    return 0;
                }
    return 0;
}

void search_libs(Linker& L) {
    for (;;) {
        L.need_found = false;
        walk_syms(L, [&L](Gsym& g) { return need_member(L, g); });
        if (!L.need_found) return;
        for (std::size_t li = 0; li < L.libs.size(); ++li) {
            reopen_library(L, li);
            Lib& lib = L.libs[li];
            for (std::size_t k = 0; k < lib.count; ++k) {
                read_member_header(L, lib, k, "internal error, type %04x");
                LibMember& member = lib.members[k];
                if (!member.needed) {
                    L.in_part = "library member";
                    L.in.skip_bytes(std::uint64_t(L.hdr.nsbytes - 2) + L.hdr.nbytes);
                    continue;
                }
                Module& m = load_module(L, lib.path, 0, L.high_water);
                m.kind = orv::lib::magic;
                m.member_num = k;
                m.lib_num = li;
                place_module(L, m);
                check_code_stream(L);
                member.needed = false;
                member.names.clear();  // never marked again
            }
            L.in.close();
        }
    }
}

}  // namespace orvbind
