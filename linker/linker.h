// orvbind: state of one link and the procedures of its phases.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "byte_io.h"
#include "library_format.h"
#include "object_format.h"

namespace orvbind {

inline constexpr const char* version = "2.2";
inline constexpr const char* runtime_name = "runtime.run";  // the start-up module
inline constexpr const char* default_lib = "c.olb";
inline constexpr const char* default_out = "foo.com";
inline constexpr unsigned default_base = 0x0400;
inline constexpr int default_stack = 4096;

inline constexpr std::size_t nbuckets = 53;
// The names the linker defines itself, spelled as the assembler writes names.
inline constexpr const char* freemem_name = "__FREEMEM";
inline constexpr const char* stacktop_name = "__STACKTOP";

// Executable image header: 80 08, base and length big-endian, "QK47".
inline constexpr std::uint8_t image_magic[2] = {0x80, 0x08};
inline constexpr char image_signature[] = "QK47";
inline constexpr std::size_t image_header_size = 10;
inline constexpr std::uint64_t image_max_length = 0xFFFF;

// One global symbol.
struct Gsym {
    Gsym* next = nullptr;  // next record in the same bucket chain
    int owner = -1;        // input position of the last relocatable definition, 0 for a member
    unsigned value = 0;    // 16 bits; final once loaded
    unsigned flags = 0;    // orv::obj flag bits
    std::string name;
};

// One module placed in the image.
struct Module {
    unsigned kind = orv::obj::magic;  // orv::lib::magic for a library member
    std::string path;                 // the file it is read from (a member: its library)
    std::size_t lib_num = 0;          // a member: its library's index in libs
    std::size_t member_num = 0;       // a member: its directory position
    std::uint64_t base = 0;
    unsigned size = 0;                // seg_max_pc
    std::vector<Gsym*> syms;          // one per symbol table entry, in file order
};

// What one library member can define.
struct LibMember {
    bool needed = false;             // marked by the current search pass
    std::vector<std::string> names;  // its relocatable definitions; emptied once loaded
};

struct Lib {
    std::string path;
    unsigned count = 0;  // members
    std::vector<orv::lib::DirEntry> dir;
    std::vector<LibMember> members;
};

// One symbol table entry as read from a module.
struct SymEntry {
    std::string name;
    unsigned value = 0;
    unsigned flags = 0;
};

// One code stream item as read from a file.
struct CodeItem {
    orv::obj::ItemClass cls;
    unsigned index = 0;   // symbol items
    unsigned addend = 0;  // segment and symbol items
    const std::uint8_t* bytes = nullptr;  // literal runs: cls.literal_length bytes
};

struct Linker {
    // Settings from the command line.
    std::string prog_name = "orvbind";
    std::uint32_t base_addr = default_base;
    int stack_size = default_stack;
    std::string out_name = default_out;
    bool make_map = false;
    int verbose = 0;
    int debug = 0;

    // Input list: entry 0 is the start-up module; an empty entry is skipped.
    std::vector<std::string> in_files;
    std::size_t file_args = 0;  // non-option arguments
    struct FileId {
        unsigned long long dev, ino;
    };
    std::vector<FileId> open_indirect;  // indirect files being expanded

    // Global symbols.
    std::array<Gsym*, nbuckets> gsymtab{};
    std::deque<Gsym> gsym_store;
    Gsym* freemem = nullptr;
    Gsym* stacktop = nullptr;
    unsigned undef_count = 0;

    // Placed modules, in placement order, and libraries in the order met.
    std::deque<Module> modules;
    std::vector<Lib> libs;
    std::uint64_t high_water = 0;  // next free address, not cut to 16 bits
    bool need_found = false;
    std::vector<std::uint8_t> scratch;  // one symbol table at a time

    // Current input file, the header last read from it, and what is being
    // read (for the message about a damaged file).
    orv::InFile in;
    std::string in_name;
    const char* in_part = "header";
    orv::obj::Header hdr;
    unsigned lib_word1 = 0, lib_count = 0, lib_word3 = 0;

    orv::OutFile out;  // the executable image
};

// driver.cpp
// The whole program: args are the arguments after the program name, which
// is L.prog_name. Returns the exit status.
int run(Linker& L, const std::vector<std::string>& args);
void add_file(Linker& L, const std::string& name);
std::string ExpandLibPath(const std::string& name);
bool file_exists(const std::string& path);

// global_symbols.cpp
std::size_t bucket_of(const std::string& name);
Gsym* enter_sym(Linker& L, const std::string& name, unsigned flags, unsigned value);
unsigned sym_value(Linker& L, const Gsym& g, const Module& m);
int walk_syms(Linker& L, const std::function<int(Gsym&)>& visit);
void enter_linker_syms(Linker& L);
void set_linker_syms(Linker& L);

// module_loader.cpp
[[noreturn]] void damaged(const Linker& L, const std::string& detail);
void open_input(Linker& L, const std::string& path, const std::string& display);
unsigned read_header(Linker& L);
Module& new_module(Linker& L, const std::string& path);
std::vector<SymEntry> read_symbol_table(Linker& L);
Module& load_module(Linker& L, const std::string& path, int position, std::uint64_t base);
unsigned read_code_stream(Linker& L, std::size_t nsyms, const std::function<void(const CodeItem&)>& visit);
void check_code_stream(Linker& L);
void place_module(Linker& L, Module& m);
std::string display_name(const Linker& L, const Module& m);
void load_inputs(Linker& L);

// library_search.cpp
std::string member_name(const Lib& lib, std::size_t k);
void scan_lib(Linker& L, const std::string& path);
void reopen_library(Linker& L, std::size_t lib_num);
int need_member(Linker& L, const Gsym& g);
void search_libs(Linker& L);

// image_writer.cpp
void emit_module(Linker& L, const Module& m);
void write_image(Linker& L);

// link_map.cpp
std::string map_name(const std::string& out_name);
void write_map(Linker& L);

}  // namespace orvbind
