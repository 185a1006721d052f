// Debug information: which source line and which name every byte of an
// object module or a linked image came from. It travels beside the object or
// the image in a text file NAME.dbg (never inside them), written by orva -g
// and orvbind -g and read by orvbind, orvdump and orvsim.
//
// The file, version 1. One record a line, fields separated by one tab, the
// record type first. Numbers: addresses, offsets, sizes and values in hex
// (4 digits at least; a value may be negative, "-" before the digits),
// counts, lines and columns in decimal, the check value in 8 hex digits.
// Lines end in LF (a reader takes CR LF too). A text field has "\\", "\t", "\n" and "\r" for a backslash, tab, line
// feed and carriage return; "-" stands for an empty or absent field (a text
// that is just "-" is written "\-"). FILE and MODULE fields are the numbers
// of file and module records (from 0), or "-". Readers skip records of a
// type they do not know; another version number is an incompatible change.
//
//   orvdbg  1  object|image
//   object  BYTES  CHECK                     the object's length (decimal)
//                                            and the CRC-32 of its bytes
//   image   BASE  LENGTH  BYTES  CHECK       the image's load address and the
//                                            number of bytes placed there;
//                                            the image file's length and CRC
//   module  ID  NAME  LIBRARY  MEMBER  BASE  SIZE  DEBUG
//   cpu     MODULE  CPU                      the module's instruction set,
//                                            for a module not of the 6502
//   file    ID  NAME  PATH
//   line    ADDR  COUNT  FILE  LINE  MODULE  MACRO  CALLFILE  CALLLINE
//   absline ADDR  COUNT  ...                 as line, in an object's file:
//                                            bytes of a fixed block (.at),
//                                            ADDR their absolute address
//   sym     NAME  KIND  VALUE  FILE  LINE  MODULE  SCOPE  FROM  TO
//   abssym  NAME  KIND  ...                  as sym, in an object's file: a
//                                            label of a fixed block, VALUE
//                                            its absolute address
//   use     NAME  FILE  LINE  COL  MODULE  MACRO  CALLFILE  CALLLINE
//
// An object's file has one module record (ID 0, BASE 0000, SIZE the
// segment's size) and its addresses are segment offsets; an image's file has
// a module record for every placed module, in placement order, and absolute
// addresses. Each record type is described with its struct below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_kind.h"

namespace orv::dbg {

inline constexpr int version = 1;

// A module of the image (or the one module of an object).
struct Module {
    std::string name;     // as the link map names it: a path, or LIB(MEMBER)
    std::string library;  // the library's path for a member, else empty
    std::string member;   // the member's name for a member, else empty
    unsigned base = 0;    // its first address (0 in an object's file)
    unsigned size = 0;    // its segment's size in bytes
    // "yes" when its lines and names are in the file; "missing" or "stale"
    // when its .dbg was not found or did not belong to it (then the file
    // holds only its global names, from its object module).
    std::string debug = "yes";
    // The instructions its code is of: written as a cpu record when it is not
    // the 6502, which a file without one means (and a reader that knows no
    // cpu record takes).
    CpuKind cpu = CpuKind::mos6502;
};

// A source file, for line records and definitions.
struct File {
    std::string name;  // as the assembler was given it (or .include named it)
    std::string path;  // absolute, made when the module was assembled
};

inline constexpr int none = -1;  // no file or module

// A line of source that put bytes into the segment: COUNT bytes from ADDR.
// For a line a macro made, FILE:LINE is the line in the macro's body, MACRO
// the macro whose body holds it, and CALLFILE:CALLLINE the call in the source
// outside every macro (for a macro called from a macro, the outermost call).
// A line that .rept repeats has the MACRO ".rept" and the .rept line as call.
struct Line {
    unsigned addr = 0;   // offset in an object's file, address in an image's
    unsigned count = 0;  // bytes, at least 1
    int file = none;
    unsigned line = 0;   // from 1
    int module = 0;
    std::string macro;   // empty unless a macro made the line
    int call_file = none;
    unsigned call_line = 0;
    bool fixed = false;  // an object's file: bytes of a fixed block, addr absolute
};

// KIND in the file: label, local, constant, import, export-label,
// export-constant.
enum class SymKind { label, local, constant, import, export_label, export_constant };

// A name the module defines or imports.
struct Symbol {
    std::string name;  // as stored: upper case; a local label with its "@"
    SymKind kind = SymKind::label;
    // A label's offset (object) or address (image); a constant's value; an
    // import's value as resolved by the link (0 in an object's file, and in
    // an image's when it stayed undefined).
    long value = 0;
    int file = none;  // where it is defined (none for imports and for the
    unsigned line = 0;  // linker's own __FREEMEM and __STACKTOP)
    int module = none;  // the module that defines or imports it
    // For a local label: the ordinary label that opens its span (empty where
    // the span begins with its file) and the span, from..to-1.
    std::string scope;
    unsigned from = 0, to = 0;
    bool fixed = false;  // an object's file: a label of a fixed block, value absolute
};

// A use of an imported name in the source (object files only): what
// orvbind needs to say where an undefined name is used. COL counts from 1,
// 0 where none applies (in a line a macro made); MACRO and the call as for
// a line record.
struct Use {
    std::string name;
    int file = none;
    unsigned line = 0, col = 0;
    int module = 0;
    std::string macro;
    int call_file = none;
    unsigned call_line = 0;
};

struct DebugInfo {
    bool image = false;          // the variant: an image's file or an object's
    unsigned base = 0;           // image: load address
    unsigned length = 0;         // image: bytes placed from base
    unsigned long bytes = 0;     // the length of the object or image file
    std::uint32_t check = 0;     // CRC-32 of the object or image file
    std::vector<Module> modules;
    std::vector<File> files;
    std::vector<Line> lines;     // by address (the reader sorts them so)
    std::vector<Symbol> symbols; // in the file's order
    std::vector<Use> uses;
    // Empty when the text read as a .dbg file throughout; else the first
    // fault ("line 7: ..."); what came before it is kept.
    std::string problem;
};

// The text of a .dbg file for info.
std::string write_dbg(const DebugInfo& info);
// Reads the text of a .dbg file (see problem for damage).
DebugInfo read_dbg(std::string_view text);

// The longest file read_whole reads (as the link map's reader): far more
// than the .dbg of a whole address space, or any source file.
inline constexpr std::size_t max_read_bytes = std::size_t(64) << 20;
// Reads the regular file at path whole into bytes (a .dbg file, a source it
// names, or the object or image one describes); false, with errno set, when
// it cannot be opened or read, is no regular file (a FIFO is never waited
// for) or is longer than max_read_bytes (EFBIG; nothing is kept then).
bool read_whole(const std::string& path, std::string& bytes);
// What read_whole's errno says: "longer than 67108864 bytes" for EFBIG,
// else the system's reason.
std::string read_failure(int error);

// CRC-32 (the polynomial of zip and PNG) of bytes.
std::uint32_t check_value(std::string_view bytes);
// Empty when info was written for the object or image whose file holds
// bytes; else why not ("the object has changed since its .dbg was
// written"). For an object, its segment size is compared too.
std::string stale_reason(const DebugInfo& info, std::string_view bytes);
// The .dbg file's name for an object or image file: its name with the
// extension of its last part replaced by ".dbg" (added if it has none):
// "x.obj" gives "x.dbg", "out/hello.bin" "out/hello.dbg".
std::string dbg_name(std::string_view file_name);

// The CPU a program is of when none is named: the one its modules other
// than the 6502's are of; nullopt when every module is of the 6502 or they
// are of different ones.
std::optional<CpuKind> program_cpu(const DebugInfo& info);

// The .dbg file of an image, as the tools look for it: dbg_name(image),
// unless that is no image's .dbg (an object's, say) and the image's whole
// name with ".dbg" is a file ("prog.bin.dbg", which orvbind -g writes where
// "prog.dbg" is its input's).
std::string image_dbg_name(const std::string& image);

const char* kind_name(SymKind kind);
// Labels of every kind (label, local, export-label): names of addresses.
bool label_p(SymKind kind);

// The line record whose bytes cover addr, or null.
const Line* line_at(const DebugInfo& info, unsigned addr);
// The module whose bytes cover addr, or null.
const Module* module_at(const DebugInfo& info, unsigned addr);
// Whether file f is the one meant by name: its name as given, its path, or
// the last part (basename) of either equal to name.
bool file_matches(const File& f, std::string_view name);
// The addresses to stop at for FILE:LINE, ascending: the first byte of each
// line record of that line in a file that matches name (a line of a macro
// body: once per expansion), and for a line outside every macro that calls
// one (or is a .rept), the first byte of each expansion it made. Empty when
// the line put no bytes anywhere (a call inside a macro body among them).
std::vector<unsigned> addresses_of(const DebugInfo& info, std::string_view file, unsigned line);
// The label at or nearest below addr within the module covering addr (any
// module when no module covers it): the one to name addr by, as LABEL or
// LABEL+n. Ordinary and exported labels only, unless locals is set, when a
// local label inside its span counts too. Null when there is none.
const Symbol* label_at(const DebugInfo& info, unsigned addr, bool locals = false);

}  // namespace orv::dbg
