// orvbind: state of one link and the procedures of its phases.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "debug_info.h"
#include "image_format.h"
#include "lib_folder.h"
#include "ines_format.h"
#include "library_format.h"
#include "machine_formats.h"
#include "name_index.h"
#include "object_format.h"
#include "run_files.h"
#include "targets.h"

namespace orvbind {

inline constexpr const char* version = "2.2";
inline constexpr const char* runtime_name = "runtime.run";  // the start-up module
inline constexpr const char* default_lib = "c.olb";
inline constexpr const char* default_out = "foo.com";
inline constexpr unsigned default_base = 0x0400;
inline constexpr int default_stack = 4096;
// The longest name an indirect file may hold; a longer one is no file name
// (an endless device, a file of some other kind).
inline constexpr std::size_t max_indirect_name = 4096;

inline constexpr std::size_t nbuckets = 53;
// The names the linker defines itself, spelled as the assembler writes names.
inline constexpr const char* freemem_name = "__FREEMEM";
inline constexpr const char* stacktop_name = "__STACKTOP";
inline constexpr const char* bss_name = "__BSS";         // where the uninitialised data begins
inline constexpr const char* bssend_name = "__BSSEND";   // and the address after it
// The zero page the linker hands out by default: the example machine's
// runtime and library keep $00-$0F.
inline constexpr unsigned default_zp_low = 0x10, default_zp_high = 0xFF;

// Executable image header (see image_format.h) and its 16-bit length.
inline constexpr std::size_t image_header_size = orv::img::header_size;
inline constexpr std::uint64_t image_max_length = 0xFFFF;
inline constexpr std::uint64_t address_space = 0x10000;

using Bytes = std::vector<std::uint8_t>;

struct Module;

// One global symbol.
struct Gsym {
    Gsym* next = nullptr;  // next record in the same bucket chain
    int owner = -1;        // input position of the last relocatable definition, 0 for a member
    unsigned value = 0;    // 16 bits; final once loaded
    unsigned flags = 0;    // orv::obj flag bits
    std::string name;
    const Module* definer = nullptr;  // the module whose definition is in force
    // .zp and .bss: the bytes reserved (the largest of its reservations; 0
    // for none), whether in zero page, and the module that reserved it first.
    unsigned reserve = 0;
    bool zero_page = false;
    const Module* reserver = nullptr;
};

// One module placed in the image.
struct Module {
    unsigned kind = orv::obj::magic;  // orv::lib::magic for a library member
    std::string path;                 // the file it is read from (a member: its library)
    std::string name;                 // as messages and the map show it: path, or LIB(MEMBER)
    std::size_t lib_num = 0;          // a member: its library's index in libs
    std::size_t member_num = 0;       // a member: its directory position
    std::uint64_t base = 0;
    unsigned size = 0;                // seg_max_pc
    std::vector<Gsym*> syms;          // one per symbol table entry, in file order
    // Its bytes as an object module: their number and CRC-32, to tell
    // whether a .dbg file belongs to it.
    std::size_t nbytes = 0;
    std::uint32_t check = 0;
};

// A module's debug information, from its .dbg file.
struct ModuleDebug {
    std::string path;    // the .dbg file looked for or read
    std::string status;  // "yes", "missing", "stale" or "damaged"
    orv::dbg::DebugInfo info;
};

// A place in the image that takes a symbol's final value: the module's
// bytes are produced when it is loaded, the symbol words and bytes filled
// in when every value is known.
struct Fixup {
    std::uint32_t at = 0;  // offset in Linker::body, or in Linker::fixed_body
    bool fixed = false;    // in a fixed block's bytes
    bool zeropage = false; // a checked zero-page byte
    orv::obj::Select select = orv::obj::Select::word;
    unsigned addend = 0;
    const Gsym* sym = nullptr;
    const Module* module = nullptr;  // the module referring to it
};

// A fixed block of a module: the size bytes from at in Linker::fixed_body go
// to address.
struct FixedPlace {
    unsigned address = 0, size = 0;
    std::uint32_t at = 0;
    const Module* module = nullptr;
};

// One library member as the search sees it.
struct LibMember {
    std::size_t offset = 0;  // of its object header in the library's bytes
    bool loaded = false;     // pulled in; it offers nothing any more
};

struct Lib {
    std::string path;
    unsigned count = 0;  // members
    std::vector<orv::lib::DirEntry> dir;
    std::vector<LibMember> members;
    const Bytes* data = nullptr;  // the whole file, read once
};

// A member offering a name. The offers of one name form a chain in library
// order, then directory order, so the first live one is the one the search
// takes.
struct Offer {
    std::string_view name;  // in the library's bytes
    std::uint32_t lib = 0, member = 0;
    std::uint32_t next = 0;  // index + 1 of the next offer of the same name; 0 ends
};
struct OfferChain {
    std::string_view name;
    std::uint32_t first = 0, last = 0;  // index + 1 into offers; 0 when empty
};

// What a message about a module names: its file, or for a library member
// LIB(MEMBER). Formed only when a message needs it.
struct Who {
    const std::string* path = nullptr;
    const Lib* lib = nullptr;  // set for a member
    std::size_t member = 0;
    std::string str() const;
};

// One symbol table entry as read from a module; the name points into the
// module's bytes.
struct SymEntry {
    std::string_view name;
    unsigned value = 0;
    unsigned flags = 0;
};

struct Linker {
    // Settings from the command line.
    std::string prog_name = "orvbind";
    std::uint32_t base_addr = default_base;
    int stack_size = default_stack;
    std::string out_name = default_out;
    bool out_named = false;  // -o given
    orv::fmt::Format format = orv::fmt::Format::image;  // -f
    bool crlf = false;                                  // --crlf: text formats end their lines with CR LF
    bool make_map = false;
    bool keep_image = false;  // -k: write the image even when names are undefined or multiply defined
    bool write_debug = false; // -g: IMAGE.dbg beside the image
    std::string labels_name;  // -L FILE: VICE labels, when not empty
    // -t: the machine, whose start-up module, library, base address and
    // format are the defaults.
    const orv::target::Target* target = &orv::target::get(orv::target::Id::example);
    bool base_given = false, format_given = false;
    std::string chr_name;  // --chr FILE: a NES cartridge's CHR-ROM
    orv::ines::Mirroring mirroring = orv::ines::Mirroring::horizontal;  // --mirror
    bool mirroring_given = false;
    int verbose = 0;
    int debug = 0;

    // Input list: entry 0 is the start-up module; an empty entry is skipped.
    std::vector<std::string> in_files;
    std::size_t file_args = 0;  // non-option arguments

    // Global symbols: the 53 chains fix the walk order (the map), the index
    // finds a name at once.
    std::array<Gsym*, nbuckets> gsymtab{};
    std::deque<Gsym> gsym_store;  // in creation order
    NameIndex gsym_index;         // name -> position in gsym_store
    Gsym* freemem = nullptr;
    Gsym* stacktop = nullptr;
    unsigned undef_count = 0;
    bool entry_hint_given = false;  // the word on an undefined START, said once
    unsigned multiple_count = 0;  // names defined twice

    // Placed modules, in placement order, and libraries in the order met.
    std::deque<Module> modules;
    std::deque<Lib> libs;
    std::deque<Bytes> files;  // each input read once (an object file let go once loaded)
    orv::InputFiles inputs;   // every input read, indirect files too: never an output
    std::uint64_t high_water = 0;  // next free address, not cut to 16 bits
    Bytes body;                    // the modules' bytes in placement order, symbol values still open
    std::vector<Fixup> fixups;     // in placement order, then code stream order
    std::vector<FixedPlace> fixed; // fixed blocks, in placement order
    Bytes fixed_body;              // their bytes, back to back
    unsigned fill = 0;             // --fill: the byte between the pieces of an image with holes
    unsigned zp_low = default_zp_low, zp_high = default_zp_high;  // -z LO-HI
    bool zp_given = false;
    std::vector<Gsym*> reserved;   // .zp and .bss names, in the order first reserved
    std::uint64_t bss_start = 0, bss_end = 0;  // the uninitialised data, after the last module
    Gsym* bss = nullptr;           // __BSS and __BSSEND, when there is BSS or a module names them
    Gsym* bssend = nullptr;
    bool fill_given = false;

    // The library search.
    std::vector<Offer> offers;  // every offer, in library and directory order
    std::vector<OfferChain> offer_chains;
    NameIndex offer_index;  // name -> position in offer_chains, made when a later pass needs it
    std::vector<SymEntry> entries;  // the symbol table being read
    std::size_t syms_searched = 0;  // gsym_store records already looked up
    bool need_found = false;

    // Failures from here on take away an older image of the output's name.
    bool link_started = false;

    // The modules' .dbg files, in placement order, once looked for.
    std::vector<ModuleDebug> module_debug;
    bool debug_loaded = false;
};

// driver.cpp
// The whole program: args are the arguments after the program name, which
// is L.prog_name. Returns the exit status.
int run(Linker& L, const std::vector<std::string>& args);
void add_file(Linker& L, const std::string& name);
// The input's path: as named, else under ORVCLIB; the name as given when it
// is found in neither.
std::string ExpandLibPath(const std::string& name);
using orv::installed_lib_dir;
// The start-up module's or the default library's path: as ExpandLibPath
// finds it, else in the library folder, else the name as given.
std::string find_support_file(const std::string& name);
// The start-up module's or the default library's name in the target's
// folder ("c64/runtime.run"; the name itself for the example machine).
std::string support_name(const Linker& L, const char* name);
// Every place find_support_file looks for name, for a message.
std::string lookup_places(const std::string& name);
bool file_exists(const std::string& path);
// Ends the run through orv::fatal; an older image of the output's name goes
// first when the link has begun.
[[noreturn]] void link_fatal(Linker& L, const char* format, ...) __attribute__((format(printf, 2, 3)));

// input_file.cpp
// The bytes of an input, read once, front to back, as far as its headers
// say it goes (or to its end). Pipes and other unseekable files work.
const Bytes& read_input(Linker& L, const std::string& path);

// global_symbols.cpp
std::size_t bucket_of(std::string_view name);
Gsym* enter_sym(Linker& L, std::string_view name, unsigned flags, unsigned value, const Module* m);
unsigned sym_value(Linker& L, const Gsym& g, const Module& m);
void enter_linker_syms(Linker& L);
void set_linker_syms(Linker& L);
// Visits buckets 0 to 52, each chain newest first.
template <class Visit>
void walk_syms(const Linker& L, Visit visit) {
    for (Gsym* head : L.gsymtab)
        for (Gsym* g = head; g; g = g->next) visit(*g);
}

// module_loader.cpp
// A module's parts within a file's bytes; checked against the file's length.
struct ModuleView {
    orv::obj::Header hdr;
    std::span<const std::uint8_t> table, code;
};
[[noreturn]] void damaged(Linker& L, const Who& who, const std::string& detail);

ModuleView view_module(Linker& L, std::span<const std::uint8_t> bytes, const Who& who);
// The entries, in L.entries; the names point into the module's bytes.
const std::vector<SymEntry>& read_symbol_table(Linker& L, const ModuleView& v, const Who& who);
// Enters the module's names, places it, checks its code stream and adds the
// bytes it produces to L.body.
Module& load_module(Linker& L, const ModuleView& v, const Who& who, int position, bool layout);
void load_inputs(Linker& L);

// library_search.cpp
std::string member_name(const Lib& lib, std::size_t k);
void scan_lib(Linker& L, const std::string& path, const Bytes& bytes);
const Offer* need_member(Linker& L, const Gsym& g);
void search_libs(Linker& L);

// memory_layout.cpp
// Enters a .zp or .bss entry of module m: one block at the largest size of
// all its reservations; a name also defined is fatal, naming both modules.
Gsym* reserve_sym(Linker& L, const SymEntry& e, const Module& m);
// Gives every reserved name its address: zero page from -z LO-HI, the
// uninitialised data from the end of the last module on.
void place_reserved(Linker& L);
// Refuses fixed blocks that overlap one another or a module, naming both
// with their files.
void check_layout(Linker& L);
// A checked zero-page byte whose value is above $FF: fatal, naming the
// module, the name and the value.
[[noreturn]] void zero_page_fault(Linker& L, const Fixup& f, unsigned value);
// The image's pieces, by address: the modules' bytes (body) from the base
// and every fixed block (its bytes in fixed), symbol values filled in.
std::vector<orv::fmt::Segment> image_pieces(Linker& L, const Bytes& body, const Bytes& fixed);

// image_writer.cpp
// Writes the image and, with -m, the map, each through a temporary file
// renamed into place; a failed link leaves no image unless -k keeps it.
void write_outputs(Linker& L);
// Takes away an image of the output's name left by an earlier run (never an
// input, never a device).
void remove_stale_image(const Linker& L);

// target_output.cpp
// Sets the target named by -t, or fatal; "help" lists them and returns false.
bool choose_target(Linker& L, const std::string& name);
// After the options: the target's defaults where no option gave them, and
// the checks of options that need another.
void apply_target(Linker& L);
// Where the uninitialised data begins: the target's RAM on a ROM machine,
// else the end of the last module.
std::uint64_t bss_origin(const Linker& L);
// Fatal when the uninitialised data runs past a ROM machine's RAM.
void check_target_ram(Linker& L);
// Fatal unless the linked program and its fixed blocks lie where the
// target's programs go.
void check_target_range(Linker& L);
// The file of a format other than the image for the linked pieces (in
// address order); name is what an S-record header calls it.
Bytes machine_file(Linker& L, std::span<const orv::fmt::Segment> pieces, std::string_view name);

// link_map.cpp
std::string map_name(const std::string& out_name);
std::string map_text(const Linker& L);

// debug_link.cpp
// Looks for every placed module's .dbg file once: beside an object file,
// as MEMBER.dbg beside its library and then in ORVCLIB for a member. With
// tell, a missing, stale or damaged one is said on stderr, once. Those read
// count as inputs, which no output may replace.
void load_module_debug(Linker& L, bool tell);
// Where each undefined name is used, from the .dbg files, on stderr:
// "FILE:LINE:COL: error: undefined name 'NAME'".
void report_undefined_uses(Linker& L);
// "FILE:LINE:COL: " of the first use of name in module m, from its .dbg
// file; "" when that is not known.
std::string use_place(Linker& L, const Module& m, std::string_view name);
// The image's debug information: every module's lines and names at their
// addresses. image is the image file's bytes.
orv::dbg::DebugInfo image_debug(Linker& L, std::string_view image);
// VICE monitor labels, "al C:XXXX .NAME", one a line, from the image's
// debug information.
std::string vice_labels_text(const orv::dbg::DebugInfo& info);

}  // namespace orvbind
