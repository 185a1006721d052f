// What the debugger knows about a program's addresses: its labels (from a
// link map or the image's debug information) and its source lines, and the
// locations a user writes: a label, LABEL+N, $hex or file:line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "address_names.h"
#include "debug_info.h"
#include "machine.h"

namespace orvsim::dbg {

// A label: its name, address, where it is defined and the module that
// defines it.
using Label = orv::names::Label;

struct LineEntry {
    unsigned addr = 0;     // first byte the line put into the image
    unsigned length = 0;   // bytes it put there
    int file = 0;          // index into Symbols::files
    unsigned line = 0;
};

struct SourceFile {
    std::string name;  // as given to the assembler
    std::string path;  // absolute path, "" when unknown
};

struct Symbols {
    std::vector<SourceFile> files;
    std::vector<Label> labels;      // addresses of code and data, sorted by addr
    std::vector<orv::names::Span> modules;  // the debug information's modules, by number
    std::vector<LineEntry> lines;   // sorted by addr
    // Every name with a value (labels and constants), upper case.
    std::unordered_map<std::string, unsigned> values;
    // The image's debug information, when it was read: file:line goes
    // through it, so that macro calls and expansions count.
    bool has_info = false;
    orv::dbg::DebugInfo info;
};

// Sorts the labels and lines and fills values; call after adding to them.
void finish_symbols(Symbols& s);

// Adds the labels, constants, files and lines of an image's debug
// information. A line a macro made counts as its call's line.
void add_debug_info(Symbols& s, orv::dbg::DebugInfo info);

// The label to name addr by (the nearest at or below it in the module
// whose bytes are there, see address_names.h); null when there is none.
const Label* label_at_or_below(const Symbols& s, unsigned addr);

// The routine addr belongs to: as label_at_or_below, @ labels left out.
const Label* routine_at(const Symbols& s, unsigned addr);

// The line whose bytes hold addr, or null.
const LineEntry* line_at(const Symbols& s, unsigned addr);

// "START+2", "START+$1A" or "START", "" without a label below addr.
std::string label_text(const Symbols& s, unsigned addr);

// "main.s:7" or "".
std::string line_text(const Symbols& s, const LineEntry* e);

// "$0412 START+2 (main.s:7)": the address, its label and line where known.
std::string describe_address(const Symbols& s, unsigned addr);

// The addresses a location stands for: one for an expression (a label, an
// address, LABEL+N; see expression.h), the
// start of every stretch of a source line (a macro's line may appear more
// than once). For file:line, a line without bytes moves on to the next line
// with bytes in that file; line_used says which. Empty with why set when it
// names nothing.
struct Resolved {
    std::vector<unsigned> addrs;
    int file = -1;
    unsigned line_used = 0;
    std::string why;
    std::string note;  // a word read as a name that is a hex number too
};
// Registers and memory in the expression are m's; without m they are refused.
Resolved resolve_location(const Symbols& s, std::string_view text, const Machine* m = nullptr);

// A name as the values are keyed: upper case, a local label's ROUTINE.@NAME
// as ROUTINE@NAME.
std::string canonical_name(std::string_view name);

// The file index for a name as the user or a client writes it: as given to
// the assembler, its absolute path, or the same last path component.
int find_file(const Symbols& s, std::string_view name);

// A count: decimal, $hex, 0xhex or %binary; nothing for anything else.
std::optional<unsigned> parse_number(std::string_view text);

}  // namespace orvsim::dbg
