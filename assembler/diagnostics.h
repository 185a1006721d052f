// orva: errors and warnings. Every stage of the assembler reports through
// here; this file depends on nothing else of the assembler but its records.
//
// Each error is shown twice: on standard output (a.out) in listing form, the
// offending line listed and then "Error: " and the classic text, and on the
// error stream (a.err) as one line "FILE:LINE:COL: error: TEXT" that editors
// and CI can read. Warnings go only to the error stream, as "warning:".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

struct State;
struct parsed_line;

// Where a message points: the file as named on the command line (or as an
// include names it), the line counted from 1 within that file, the column
// from 1 (0 when unknown), and text added after the message, such as
// " (in macro NAME called at FILE:LINE)" for a line a macro produced.
// An empty file stands for the whole module; line 0 for the whole file.
struct source_loc {
    std::string file;
    int line = 0;
    int col = 0;
    std::string context;
    int entry = -1;  // the line's entry in the listing file, -1 for none
};

// A source_loc kept in every symbol record, small: the file and the macro
// context are numbers in diag_state::place_texts (0 for none).
struct sym_place {
    std::uint32_t file = 0;
    std::uint32_t context = 0;
    int line = 0;
    int col = 0;
    int entry = -1;
};

enum class severity { error, warning };

struct diagnostic {
    severity level = severity::error;
    source_loc loc;
    std::string text;  // as shown on the error stream
};

struct diag_state {
    // The line being assembled; the driver sets file and line for every line
    // it reads (an include or a macro expansion may set them otherwise).
    source_loc here;
    // The input frame whose file and context here holds (0: none), and
    // their numbers in place_texts once asked for, so that neither is
    // compared or looked up again for every line of the same frame.
    std::uint64_t here_frame = 0;
    bool here_places = false;
    std::uint32_t here_file_place = 0, here_context_place = 0;
    std::FILE* err = stderr;
    int warnings = 0;
    // Every error and warning of the run, in the order reported.
    std::vector<diagnostic> messages;
    // Lists the current line on a.out ahead of "Error: "; set by the listing.
    void (*list_line)(State&) = nullptr;
    // Splits a kept line's text into its fields again, silently; set by the
    // listing.
    void (*split_line)(std::string_view, parsed_line&) = nullptr;
    // The files and macro contexts of kept places; 0 stands for none.
    std::vector<std::string> place_texts{std::string()};
};

// "FILE:LINE:COL: error: TEXT" and its shorter forms.
std::string format_diagnostic(const diagnostic& d);

// printf into a string.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The error core: lists the current line, prints "Error: " and classic on
// a.out, counts the error, and shows text at loc on the error stream.
void report_error(State& a, const source_loc& loc, const std::string& classic, const std::string& text);

// An error on the current line, the same text on both streams.
void barf(State& a, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, pointing at column col of the line (0: none).
void barf_col(State& a, int col, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same, pointing at the operand being assembled (a.operand_col).
void barf_operand(State& a, const char* format, ...) __attribute__((format(printf, 2, 3)));
// An error on the current line whose error-stream text says more than the
// classic text of the listing form.
void barf_explained(State& a, int col, const std::string& classic, const std::string& text);

// Keeps the current line for a report made after the pass (when the module
// is written); returns its index in a.origins.
int keep_origin(State& a);
// The same pointing at column col.
int keep_origin(State& a, int col);
// barf for the line kept as origin (the current line when origin is -1).
void barf_at(State& a, int origin, const char* format, ...) __attribute__((format(printf, 3, 4)));
void barf_at_explained(State& a, int origin, const std::string& classic, const std::string& text);

// An error about a whole file (it cannot be opened or read): "Error: " and
// classic on a.out, "FILE: error: TEXT" on the error stream.
void file_error(State& a, const std::string& file, const std::string& classic, const std::string& text);

// A warning: only on the error stream, and not counted as an error; with
// --strict (a.strict) an error like any other.
void warn(State& a, const source_loc& loc, const char* format, ...) __attribute__((format(printf, 3, 4)));
// A warning on the current line, at column col (0: none).
void warn_here(State& a, int col, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Where the current line is, at column col.
source_loc here_at(const State& a, int col);
// The same, kept small for a symbol record, and back.
sym_place keep_place(State& a, int col);
source_loc place_loc(const State& a, const sym_place& p);

}  // namespace orva
