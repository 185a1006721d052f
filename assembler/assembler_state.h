// orva: the records of the assembler and the one struct that holds a run.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "byte_io.h"
#include "byte_spool.h"
#include "cpu_kind.h"
#include "diagnostics.h"
#include "object_format.h"
#include "replace_file.h"
#include "run_files.h"

namespace orva {

inline constexpr const char* version = "1.0p2 [C++20 port for POSIX hosts]";

// Symbol flags; the same bits are written into the object module.
inline constexpr unsigned sym_defined = orv::obj::flag_defined;
inline constexpr unsigned sym_relocatable = orv::obj::flag_relocatable;
inline constexpr unsigned sym_global = orv::obj::flag_global;
inline constexpr unsigned sym_absolute = orv::obj::flag_absolute;
// A zero-page name (.zp, .globlzp) and a reservation (.zp, .bss), whose
// address the linker gives.
inline constexpr unsigned sym_zeropage = orv::obj::flag_zeropage;
inline constexpr unsigned sym_reserve = orv::obj::flag_reserve;

// Expression flags.
inline constexpr unsigned expr_undefined = 0x1;
inline constexpr unsigned expr_relocatable = 0x2;
inline constexpr unsigned expr_high = 0x8;
inline constexpr unsigned expr_low = 0x10;

inline constexpr int symtab_size = 53;

// One name of the module.
struct sym {
    sym* next = nullptr;     // next older record of the same bucket
    int number = -1;         // index in the object module's symbol table, -1 for none
    std::uint16_t value = 0;
    unsigned flags = 0;
    std::string name;        // upper case
    // Its first definition (label or "="): the file (a number in
    // diag.place_texts) and line; line 0 before one.
    std::uint32_t defined_file = 0;
    int defined_line = 0;
    int first_use = -1;      // its first use in code or data: index in first_uses, -1 before one
    bool tested = false;     // named in a condition while not defined (taken as 0 there)
    int pending_eq = -1;     // a "=" value still to be settled: index in late_equates
    std::uint8_t bucket = 0; // its chain among the 53
    // A label inside a fixed block: the block's index (its value is then an
    // absolute address); -1 for the segment's labels and everything else.
    int block = -1;
    int reserved_origin = -1;  // .zp or .bss: the line that reserved it (origins)
    std::uint16_t reserve_size = 0;  // .zp or .bss: the bytes (the entry's value)
};

// A slot of the symbol lookup index: the hash of a name and its record's
// position in sym_store plus 1 (0 for an empty slot).
struct sym_slot {
    std::uint32_t key = 0;
    std::uint32_t rec = 0;
};

// The fields of one source line: views into text, the record's own copy of
// the line as split (up to its first NUL), followed by a NUL; text only
// grows, and what stands after that NUL is left from longer lines before.
// Unset optionals stand for null fields; operands may be empty (as in
// "1,,2"). text lives on the heap and a move hands its buffer over, so that
// moved or swapped records keep their views valid; a copy would not, and is
// not allowed.
struct parsed_line {
    std::optional<std::string_view> label;
    std::optional<std::string_view> suffix;
    std::optional<std::string_view> opcode;
    std::vector<std::string_view> operand;
    std::optional<std::string_view> comment;
    int comment_col = 0;
    // Columns in the source line, counted from 1, for messages.
    int opcode_col = 0;
    std::vector<int> operand_col;  // one per operand
    std::size_t operation_end = 0;  // index in the line after the operation field
    std::vector<char> text;

    parsed_line() = default;
    parsed_line(const parsed_line&) = delete;
    parsed_line& operator=(const parsed_line&) = delete;
    // A move leaves the source empty.
    parsed_line(parsed_line&& o) noexcept { swap(o); }
    parsed_line& operator=(parsed_line&& o) noexcept {
        parsed_line taken(std::move(o));
        swap(taken);
        return *this;
    }
    void swap(parsed_line& o) noexcept {
        std::swap(label, o.label);
        std::swap(suffix, o.suffix);
        std::swap(opcode, o.opcode);
        operand.swap(o.operand);
        std::swap(comment, o.comment);
        std::swap(comment_col, o.comment_col);
        std::swap(opcode_col, o.opcode_col);
        operand_col.swap(o.operand_col);
        std::swap(operation_end, o.operation_end);
        text.swap(o.text);
    }
};
inline void swap(parsed_line& x, parsed_line& y) noexcept { x.swap(y); }

enum frag_type : int {
    frag_literal = 0,
    frag_label = 1,
    frag_word = 2,
    frag_high = 3,
    frag_low = 4,
    frag_branch = 5,
    frag_long_branch = 6,
    frag_block = 7,      // .at: value is the index of the block in State::blocks
    frag_block_end = 8,  // .endat
    frag_zp = 9,         // a zero-page operand: the byte sym + value, checked by the linker
};

// How an operand settled at the end of the pass becomes segment bytes.
enum class late_use : std::uint8_t {
    byte,         // a one-byte operand: a constant, or a byte selected from a relocatable value
    low,          // ldax: the low byte of the value
    high,         // ldax: the high byte of the value
    word,         // a two-byte operand, low byte first
    dbyt,         // .dbyt: a constant, high byte first; or the high byte of a relocatable value
    dbyt_low,     // .dbyt: nothing after a constant; the low byte of a relocatable value
    branch,       // the offset byte of a relative branch
    bit_branch,   // the offset byte of BBR and BBS, the third byte of its instruction
    long_branch,  // the target of a long branch (settled before sizing)
};

// One fragment of the segment, in source order. A literal fragment's
// bytes (up to max_literal_run) are lit_count bytes of State::lit_bytes from
// lit_at, so that a fragment stays small.
struct frag {
    std::uint8_t type = frag_literal;
    late_use use = late_use::byte;
    bool plain : 1 = false;  // see target
    // Branch: the offset byte of BBR or BBS, whose instruction is 3 bytes
    // long, so that a plain number lies one byte further from its end.
    bool bit_branch : 1 = false;
    std::uint8_t lit_count = 0;
    // Addend for word, byte and branch fragments; for a long branch the
    // opcode in bits 0-7 and the size code (2 or 5) from bit 8 on.
    std::int32_t value = 0;
    // Long branch: the addend beside its target name; without a name, the
    // absolute address (plain false) or the displacement from the branch's
    // first byte (plain true: a plain number, as for a short branch).
    std::int32_t target = 0;
    int origin = -1;            // the line of the operand (origins), -1 when not kept
    int late = -1;              // operand settled at the end of the pass: index in late_ops
    std::uint32_t lit_at = 0;
    struct sym* sym = nullptr;  // relocation or branch target; null for literals
};

// What a name stood for when an operand named it during the pass, so that
// an operand settled later sees the constants of its own line.
struct name_ref {
    struct sym* sym = nullptr;
    bool constant = false;  // a constant then, of value
    std::int32_t value = 0;
    int equate = -1;        // a "=" constant still to be settled: index in late_equates
    bool location = false;  // '*' or '.': sym marks the line, value the bytes before it (negated)
};

// A relocatable symbol named in an expression: added (sign 1) or subtracted
// (sign -1); whether it was still undefined then, so that it may yet turn
// out to be a constant; whether it is a "=" constant settled only at the end.
struct term {
    struct sym* sym = nullptr;
    int sign = 1;
    bool undefined = false;
    bool pending = false;
};

// The names of an expression in the order named. Most expressions name
// one or two, held in place; only more than that are allocated.
class name_list {
public:
    void push_back(const name_ref& n) {
        if (size_ < first_.size())
            first_[size_] = n;
        else
            rest_.push_back(n);
        ++size_;
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::vector<name_ref> to_vector() const {
        std::vector<name_ref> v(first_.begin(), first_.begin() + std::ptrdiff_t(std::min(size_, first_.size())));
        v.insert(v.end(), rest_.begin(), rest_.end());
        return v;
    }

private:
    std::array<name_ref, 4> first_{};
    std::vector<name_ref> rest_;
    std::size_t size_ = 0;
};

// Result of an expression.
struct expr {
    std::int32_t value = 0;
    unsigned flags = 0;
    struct sym* sym = nullptr;    // the symbol named last
    std::vector<term> terms;      // the relocatable symbols named, in order
    name_list names;              // every name, in the order named
    bool uncarriable = false;     // an operation no relocation item can carry
    bool selected_reloc = false;  // a byte selector applied to a relocatable value
    bool unknown = false;         // settling: a constant it needs is not known yet
    std::string problem;          // settling: what went wrong (division by zero)

    // The symbol a fragment must refer to: the relocatable symbol named
    // last; null for an absolute value.
    struct sym* target() const {
        return (flags & expr_relocatable) && !terms.empty() ? terms.back().sym : nullptr;
    }
};

// A source line kept for a report made when the module is written: its
// text, split again when it is listed.
struct line_origin {
    int line_nbr = 0;
    std::string text;
    sym_place place;
    std::uint64_t serial = 0;  // the line's line_serial; 0 for none
};

// An operand whose value or relocation is known only at the end of the
// pass (a label difference, a name defined later): evaluated again then.
struct late_operand {
    std::string text;
    int col = 0;
    std::vector<name_ref> names;
    int origin = -1;  // its line, an index in origins
};

// An .assert whose condition is known only at the end of the pass, and
// what is reported when it is 0.
struct late_assertion {
    late_operand op;
    std::string message;
};

// A "=" whose value is known only at the end of the pass.
struct late_equate {
    struct sym* sym = nullptr;
    std::string text;
    int col = 0;
    std::vector<name_ref> names;
    int origin = -1;
    enum { waiting, busy, settled, failed } state = waiting;
    std::int32_t value = 0;
};

// A fixed block: the address its bytes go to, its .at line (an index in
// origins) and, once sized, its size.
struct fixed_block {
    std::uint16_t address = 0;
    int origin = -1;
    long size = 0;
};

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The bytes of a file read but not yet delivered as lines: data[head, tail),
// whose newlines stand at ends[next_end...], in order. The line delivered
// last, data[line_at, line_at + line_len), is kept in place until the next
// one is delivered; copy holds it instead when characters had to be dropped.
// Room for text read from a file: growing it keeps the first used bytes
// and leaves the new room as it is, not zeroed, so that no page of it is
// touched before text is read into it.
class text_room {
public:
    std::size_t size() const { return size_; }
    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    void resize(std::size_t n, std::size_t used) {
        std::unique_ptr<char[]> grown(new char[n]);
        if (used > 0) std::memcpy(grown.get(), bytes_.get(), std::min({used, size_, n}));
        bytes_ = std::move(grown);
        size_ = n;
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

struct line_buffer {
    static constexpr std::size_t block = 1 << 16;
    text_room data;
    std::size_t head = 0, tail = 0;
    std::vector<std::size_t> ends;
    std::size_t next_end = 0;
    // At or after the last carriage return, form feed or NUL of data[0,
    // tail); none when there is none. A line before it is looked at closely.
    static constexpr std::size_t none = std::size_t(-1);
    std::size_t last_special = none;
    std::size_t line_at = 0, line_len = 0;
    bool copied = false;
    std::string copy;
    bool too_long = false;  // reading stopped at a line longer than max_line_length
};

// One source of lines being read: a file, or the expansion of a macro
// call. The frames form a stack; the top one delivers the next line.
struct input_frame {
    bool is_macro = false;
    std::uint64_t serial = 0;  // unique in the run, from 1
    std::string file;        // the file name as opened (for a macro: its body's file)
    int line_nbr = 0;        // number of the line last delivered, in its file
    std::unique_ptr<std::FILE, file_closer> in;  // files only
    line_buffer buf;         // files only
    std::string context;     // " (in macro ...)" for the expansions this frame lies in
    unsigned long dev = 0, ino = 0;  // files only: to find include cycles
    // Macro expansions: the expanded lines and their numbers in the body's
    // file, the next one to deliver, and the calls it lies in.
    std::vector<std::string> lines;
    std::vector<int> line_nbrs;
    std::size_t next = 0;
    int macro_level = 0;     // expansions this one lies in, itself included
    std::string own_call;    // " (in macro NAME called at FILE:LINE)"
    std::string outer_call;  // the same for the outermost expansion
    // For the debug file: the macro expanded, and the call outside every
    // macro that began the outermost expansion.
    std::string macro_name;
    std::string call_file;
    int call_line = 0;
    long local_scope = -1;   // scope of @ labels in an expansion; -1 in files
    std::size_t cond_depth = 0;  // conditionals open when the frame began
    // .rept: the lines are its body, delivered once per repetition; the
    // repetitions still to come and their count, the counter (null for
    // none) and where the .rept stands ("FILE:LINE").
    std::int32_t rept_left = 0, rept_count = 0;
    struct sym* rept_sym = nullptr;
    std::string rept_at;
    orv::CpuKind cpu = orv::CpuKind::mos6502;  // files: the CPU when the file began, again after it
};

// A .rept whose body is being read, up to its .endr.
struct rept_def {
    std::int32_t count = 0;      // 0 also after an error on the .rept line
    struct sym* counter = nullptr;
    std::vector<std::string> lines;
    std::vector<int> line_nbrs;
    int nested = 0;              // .rept lines in the body not yet closed
    std::size_t depth = 0;       // frames open when the .rept was read
    int origin = -1;             // the .rept line
    std::string at;              // "FILE:LINE" of the .rept line
};

// One conditional being read: whether lines around it are assembled,
// whether the condition of its .if or of an .elif held, whether the branch
// being read is the one taken, and whether .else was met.
struct cond_frame {
    bool parent_on = true;
    bool taken = false;
    bool current = false;
    bool in_else = false;
    std::string directive;  // as written, for the report of a missing .endc
    // Its line, kept for that report (an origin is made of it only then).
    int line_nbr = 0;
    std::string text;
    sym_place place;
    bool on() const { return parent_on && (in_else ? !taken : current); }
};

// A piece of a macro body line: text, then the parameter that follows it
// (an index in the macro's parameters, -1 for none).
struct body_piece {
    std::string text;
    int param = -1;
};

// A macro: its name as defined, its parameters, its body lines (split where
// the parameters stand) with their numbers, and the file that holds them.
struct macro_def {
    std::string name;
    std::vector<std::string> params;
    std::vector<std::vector<body_piece>> body;
    std::vector<int> body_nbrs;
    std::string file;
    int line_nbr = 0;
};

// What the pass notes of every line it reads for the listing file (-l) and
// the debug file (-g). Lines are numbered in the order read: a message's
// place and a kept line name the line by this number (its entry).
// The listing's records go to a spool as they are made, each with the
// line's text; the debug file keeps only the lines that may hold bytes.
struct debug_line {
    int entry = 0;
    int file = -1;             // a name in line_notes::names
    int line_nbr = 0;
    std::size_t frag_pos = 0;  // fragments before it ...
    int lit_pos = -1;          // ... and bytes already in the last, when literal
    bool in_macro = false;     // a line a macro expansion made
    // For a macro's frame: the macro and the outermost call.
    int macro = -1;
    int call_file = -1;
    int call_line = 0;
};

// The fields of a line's record in the listing's spool.
struct list_record {
    std::uint32_t frag_pos = 0;  // fragments before it ...
    std::int32_t lit_pos = -1;   // ... and bytes already in the last, when literal
    std::int32_t line_nbr = 0;
    std::int32_t file = -1;      // a name in line_notes::names
    std::int32_t value = 0;      // the constant defined on the line, if any
    std::uint32_t text_len = 0;
    std::uint32_t flags = 0;
    std::int32_t cpu = 0;        // the line's CPU (an orv::CpuKind), for --cycles
};

struct line_notes {
    int count = 0;  // lines noted so far
    // File and macro names, each once; the names of the frame last seen.
    std::vector<std::string> names;
    std::unordered_map<std::string, int> name_ids;
    std::uint64_t frame = 0;
    int file = -1, macro = -1, call_file = -1;
    std::unique_ptr<byte_spool> listing;  // -l
    list_record last_listed;              // the fields of the last line spooled
    std::vector<debug_line> debug;        // -g
};

// Where a span of @ labels begins in the fragment list, the ordinary label
// that opens it (null at the start of a file, and for a macro expansion the
// label of the span around it), and for an expansion where it ends.
struct debug_span {
    long scope = 0;
    std::size_t frag_pos = 0;
    int lit_pos = -1;
    const sym* opener = nullptr;
    bool expansion = false;
    std::size_t end_frag_pos = 0;
    int end_lit_pos = -1;
};

// A use of a name not defined when it was used (debug file); the place's
// entry tells the macro call the line lies in.
struct debug_use {
    const sym* s = nullptr;
    sym_place place;
};

// Everything one run of orva owns.
struct State {
    // Driver.
    int verbose = 0;
    std::vector<std::string> in_name;
    std::optional<std::string> out_name;
    int pass = 0;
    bool output_p = false;
    int errcount = 0;
    int pc = 0;
    bool disabled = false;
    // The instruction set: the one --cpu names for the run, and the one of
    // the line being read (.cpu changes it up to the end of its file).
    orv::CpuKind run_cpu = orv::CpuKind::mos6502;
    orv::CpuKind cpu = orv::CpuKind::mos6502;
    // The CPU the module's code is of, for its .dbg: the last other than the
    // 6502 that an instruction was assembled for.
    orv::CpuKind module_cpu = orv::CpuKind::mos6502;
    bool end_file = false;
    int line_nbr = 0;
    std::string line;
    std::string_view text;   // the line just read, not yet copied into line
    bool line_nul = false;  // the line holds a NUL, where its fields end
    int obj_count = 0;
    parsed_line p;
    std::FILE* out = stdout;  // listing, messages and trace lines
    bool quiet = false;       // -q: nothing on standard output
    bool keep_p = false;      // -k: keep the object file even after errors
    bool strict = false;      // --strict: warnings are errors, and no name is imported unless declared
    bool list_p = false;      // -l: write a listing file beside the object
    bool list_cycles = false; // --cycles: the listing shows each instruction's cycles
    diag_state diag;          // errors and warnings; diag.err is their stream
    int operand_col = 0;      // column of the operand being assembled, 0 for none
    std::vector<sym_place> first_uses;  // where names were first used, in that order
    std::vector<int> first_use_origins;  // with --strict, the same as lines kept (origins)
    bool in_condition = false;  // a condition is being evaluated: no uses recorded
    // Names a condition took as 0 because they were not defined, with the
    // line (an index in origins): checked again at the end of the pass.
    std::vector<std::pair<sym*, int>> cond_names;

    // Source reading: the stack of files and macro expansions, and the
    // folders searched for included files.
    std::vector<input_frame> inputs;
    std::size_t macro_depth = 0;  // expansions among the inputs
    std::uint64_t frames_pushed = 0;
    std::vector<std::string> include_dirs;
    // Texts read in place of the files of those paths (normalized), such as
    // an editor's unsaved buffers; null or empty for none (orva itself).
    const std::unordered_map<std::string, std::string>* buffers = nullptr;
    std::vector<std::pair<std::string, std::int32_t>> defines;  // -D, in order
    std::vector<std::string> define_warnings;  // what -D values warn of, shown as the run starts
    std::vector<std::string> included;  // every included file, once, in order
    orv::InputFiles read_files;         // every file opened for its lines: never an output
    std::size_t includes_opened = 0;    // .include directives that opened a file
    bool include_limit_reported = false;

    // Conditionals, innermost last.
    std::vector<cond_frame> conds;
    std::vector<cond_frame> spare_conds;  // closed ones, kept for their strings

    // Macros, by upper-case name; the one being defined, if any.
    std::deque<macro_def> macros;
    std::unordered_map<std::string, macro_def*> macro_index;
    macro_def* defining = nullptr;
    std::optional<rept_def> repeating;  // a .rept body being read
    std::size_t defining_depth = 0;  // frames open when its .macro was read
    int defining_origin = -1;
    std::size_t expanded_lines = 0;  // lines all expansions have made
    bool expansion_limit_reported = false;
    long next_scope = 0;             // scopes of @ labels handed out so far
    long local_span = 0;             // scope of @ labels in files
    // The first use of each @ label not yet defined there: its line (an
    // index in origins) and the name as written.
    std::unordered_map<sym*, std::pair<int, std::string>> local_uses;

    // Outputs besides the object file.
    bool make_deps = false;   // -M
    bool object_written = false;
    bool output_failed = false;  // writing an output failed: no new one goes in place
    line_notes lines;  // with -l or -g
    bool debug_p = false;                  // -g: a debug file beside the object
    std::vector<debug_span> debug_spans;
    std::vector<debug_use> debug_uses;

    // Symbol table: 53 chains in table order, plus an open-addressing index
    // for fast lookup (a power of two of slots, at most half of them used).
    std::array<sym*, symtab_size> symtab{};
    std::deque<sym> sym_store;
    std::vector<sym_slot> sym_index;
    std::vector<sym*> sym_order;  // every record in table order, once asked for

    // Fragment list, in source order.
    std::vector<frag> frags;
    std::vector<std::uint8_t> lit_bytes;  // the bytes of the literal fragments
    std::vector<late_operand> late_ops;
    std::vector<late_equate> late_equates;
    std::vector<late_assertion> late_assertions;
    std::vector<line_origin> origins;
    // The location of the line being assembled ('*' and '.'): the segment
    // bytes before it, and once an operand asks, a label placed among its
    // fragments with the bytes the line had appended before that label.
    long line_start_bytes = 0;
    sym* line_anchor = nullptr;
    long anchor_offset = 0;
    std::deque<sym> anchors;  // those labels; no name can find them
    bool branch_operand = false;  // a branch's operand: '*' is 0, the branch's own place
    bool sized = false;      // labels have their offsets (after the sizing walk)
    long min_seg_bytes = 0;  // segment bytes the list holds at least (long branches as 2)
    std::vector<fixed_block> blocks;  // .at blocks, in source order
    int open_block = -1;              // the block an .at opened and no .endat closed yet

    // Object writer.
    long seg_nsbytes = 2;
    long seg_max_pc = 0;
    long seg_nbytes = 0;
    long seg_nsyms = 0;
    long sym_num = 0;
    std::array<unsigned, 5> rf{};
    std::string outname_buf;
    // The object file: written to a temporary file beside it and put in
    // place only after a complete run.
    std::unique_ptr<orv::ReplaceFile> output_file;
    orv::Lock output_lock;  // on the object's name, until its outputs are in place
    bool segment_overflow = false;  // a block was too large to append at all
    bool segment_full = false;      // the segment passed its limit: no more bytes are kept

    // Listing.
    std::string listbuf;
    int page_nbr = 1;
    int line_in_page = 999;
    std::string page_title;
    bool line_listed_p = false;
    // Lines read in the run, counting from 1: the current one, and the one
    // whose fields stdout listed last, so that a report made after the pass
    // right after another of the same line lists it only once.
    std::uint64_t line_serial = 0;
    std::uint64_t listed_serial = 0;
    bool list_v_p = false;
    int list_v = 0;
};

}  // namespace orva
