// The executable image: a 10-byte header, then every module's code stream
// read a second time and relocated.
#include <cstdio>
#include <sys/stat.h>

#include "fatal.h"
#include "linker.h"
#include "open_file.h"

namespace orvbind {

using namespace orv::obj;

namespace {

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Refuses, before anything is written, an image or map that would overwrite
// an input or each other.
void check_output_names(const Linker& L) {
    std::vector<std::string> inputs;
    for (const std::string& f : L.in_files)
        if (!f.empty()) inputs.push_back(f);
    for (const Lib& lib : L.libs) inputs.push_back(lib.path);
    for (const std::string& in : inputs)
        if (same_file(L.out_name, in)) orv::fatal("output file '%s' is also an input\n", L.out_name.c_str());
    if (!L.make_map) return;
    std::string map = map_name(L.out_name);
    if (map == L.out_name || same_file(map, L.out_name))
        orv::fatal("map file '%s' would overwrite the output file\n", map.c_str());
    for (const std::string& in : inputs)
        if (same_file(map, in)) orv::fatal("map file '%s' is also an input\n", map.c_str());
}

void put_value(orv::OutFile& out, Select select, unsigned v) {
    v &= 0xFFFF;
    if (select == Select::word)
        out.put_word(v);
    else
        out.put_byte(select == Select::high ? v >> 8 : v & 0xFF);
}

void skip_members(Linker& L, const Lib& lib, std::size_t from, std::size_t to) {
    L.in_part = "library member";
    for (std::size_t k = from; k < to; ++k) L.in.skip_bytes(lib.dir[k].size);
}

}  // namespace

void emit_module(Linker& L, const Module& m) {
    L.in_part = "symbol table";
    L.in.skip_bytes(L.hdr.nsbytes - 2);
    unsigned produced = read_code_stream(L, m.syms.size(), [&](const CodeItem& it) {
        switch (it.cls.kind) {
        case ItemKind::literal: L.out.write_block(it.bytes, it.cls.literal_length); break;
        case ItemKind::segment: put_value(L.out, it.cls.select, unsigned(it.addend + m.base)); break;
        case ItemKind::symbol: put_value(L.out, it.cls.select, it.addend + sym_value(L, *m.syms[it.index], m)); break;
        case ItemKind::ignored: break;
        }
    });
    if (produced != m.size) damaged(L, "it changed during the link");
}

void write_image(Linker& L) {
    std::uint64_t length = L.high_water - L.base_addr + image_header_size;
    if (length > image_max_length)
        orv::fatal("image too long: %llu bytes do not fit the 16-bit length of its header\n",
                   static_cast<unsigned long long>(length));
    check_output_names(L);

    L.out = orv::OutFile(orv::open_file(L.out_name, orv::access_write, orv::linker_open(L.verbose != 0)));
    L.out.put_byte(image_magic[0]);
    L.out.put_byte(image_magic[1]);
    L.out.put_byte(L.base_addr >> 8);
    L.out.put_byte(L.base_addr);
    L.out.put_byte(unsigned(length >> 8));
    L.out.put_byte(unsigned(length));
    L.out.write_block(reinterpret_cast<const std::uint8_t*>(image_signature), 4);
    if (L.debug) std::printf("Modules :%d\n", int(L.modules.size()));

    // The library file left open, and the member it now stands at.
    bool lib_open = false;
    std::string lib_path;
    std::size_t lib_pos = 0;
    for (const Module& m : L.modules) {
        // A fatal error while reading this module leaves the image as far
        // as it was written, so what is written so far goes out first.
        L.out.flush();
        if (m.kind != orv::lib::magic) {
            lib_open = false;
            open_input(L, m.path, m.path);
        } else {
            const Lib& lib = L.libs[m.lib_num];
            if (lib_open && lib_path == m.path && lib_pos <= m.member_num) {
                skip_members(L, lib, lib_pos, m.member_num);
            } else {
                reopen_library(L, m.lib_num);
                skip_members(L, lib, 0, m.member_num);
                lib_open = true;
                lib_path = m.path;
            }
            L.in_name = display_name(L, m);
        }
        if (read_header(L) != magic) damaged(L, "it changed during the link");
        emit_module(L, m);
        if (m.kind == orv::lib::magic)
            lib_pos = m.member_num + 1;
        else
            L.in.close();
    }
    L.in.close();
    L.out.close();
}

}  // namespace orvbind
