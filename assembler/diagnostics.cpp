/*
 * Turns errors and warnings into text, prints and counts them, and keeps source positions small
 * enough to store for later reports. The barf functions take their position from a.diag.here,
 * which must already describe the current line, or from a kept origin, and end in report_error.
 * That writes the listing form, raises a.errcount and passes the message to emit, which writes the
 * error-stream line and appends to a.diag.messages. file_error and warn go to emit without listing
 * a line. keep_place and place_loc convert positions to and from indices into a.diag.place_texts.
 */
#include "diagnostics.h"

#include <cstdarg>
#include <utility>

#include "assembler_state.h"

namespace orva {

namespace {

// Formats twice: the first call only measures, and works on a copy because vsnprintf uses up the
// va_list the second call needs.
std::string vstrprintf(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    // n leaves out the closing NUL: "%d" with 42 gives n = 2, a buffer of 3, then a string cut
    // back to 2.
    std::string s(std::size_t(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, args);
    s.resize(std::size_t(n));
    return s;
}

// Classic texts may end in a newline of their own; the error-stream line
// carries none.
std::string one_line(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

void emit(State& a, diagnostic d) {
    d.text = one_line(std::move(d.text));
    std::fflush(a.out);  // keeps both streams in order on a terminal
    std::string line = format_diagnostic(d);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), a.diag.err);
    // The move comes last, since line is built from d; the stored text has already lost its
    // trailing newlines.
    a.diag.messages.push_back(std::move(d));
}

}  // namespace

std::string strprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vstrprintf(format, args);
    va_end(args);
    return s;
}

// A column appears only with a line, and a line only with a file: "a.s", 12, 5 gives "a.s:12:5:
// error: ", while an empty file gives "orva: error: " whatever the line.
std::string format_diagnostic(const diagnostic& d) {
    std::string s = d.loc.file.empty() ? std::string("orva") : d.loc.file;
    if (!d.loc.file.empty() && d.loc.line > 0) {
        s += ':' + std::to_string(d.loc.line);
        if (d.loc.col > 0) s += ':' + std::to_string(d.loc.col);
    }
    s += d.level == severity::error ? ": error: " : ": warning: ";
    s += d.text;
    s += d.loc.context;
    return s;
}

source_loc here_at(const State& a, int col) {
    source_loc loc = a.diag.here;
    // A column of a line a macro made would count in its expanded text.
    loc.col = loc.context.empty() ? col : 0;
    return loc;
}

namespace {

// The number of text in place_texts, added when new. A file or context is
// mostly the one kept last, so that one is tried first.
std::uint32_t place_text(diag_state& d, const std::string& text) {
    if (text.empty()) return 0;
    // Compares at most the last three entries and never entry 0: with ten entries, k is 9, 8, 7.
    // An older text is added again, which is harmless because places are read back by index.
    for (std::size_t k = d.place_texts.size(); k-- > 1 && k + 4 > d.place_texts.size();)
        if (d.place_texts[k] == text) return std::uint32_t(k);
    d.place_texts.push_back(text);
    return std::uint32_t(d.place_texts.size() - 1);
}

}  // namespace

sym_place keep_place(State& a, int col) {
    const source_loc& here = a.diag.here;
    // The two numbers are reused until here_places is cleared, so code that changes here.file or
    // here.context must clear it, as locate_line does on a new frame.
    if (!a.diag.here_places) {
        a.diag.here_file_place = place_text(a.diag, here.file);
        a.diag.here_context_place = place_text(a.diag, here.context);
        a.diag.here_places = true;
    }
    sym_place p;
    p.file = a.diag.here_file_place;
    p.context = a.diag.here_context_place;
    p.line = here.line;
    p.col = here.context.empty() ? col : 0;
    p.entry = here.entry;
    return p;
}

source_loc place_loc(const State& a, const sym_place& p) {
    return {a.diag.place_texts[p.file], p.line, p.col, a.diag.place_texts[p.context], p.entry};
}

void report_error(State& a, const source_loc& loc, const std::string& classic, const std::string& text) {
    // Must run before "Error: " is printed, so that the line stands above its message; without the
    // hook only the message appears.
    if (a.diag.list_line) a.diag.list_line(a);
    std::fputs("Error: ", a.out);
    std::fwrite(classic.data(), 1, classic.size(), a.out);  // may hold a NUL
    std::fputs("\n", a.out);
    // assemble resets this count at the start of each pass and derives the exit status from it.
    ++a.errcount;
    emit(a, {severity::error, loc, text});
}

void barf(State& a, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrprintf(format, args);
    va_end(args);
    report_error(a, here_at(a, 0), text, text);
}

void barf_col(State& a, int col, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrprintf(format, args);
    va_end(args);
    report_error(a, here_at(a, col), text, text);
}

// assemble_lines sets operand_col to 0 for each line it assembles, so an error raised before an
// operand is reached shows no column.
void barf_operand(State& a, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrprintf(format, args);
    va_end(args);
    report_error(a, here_at(a, a.operand_col), text, text);
}

void barf_explained(State& a, int col, const std::string& classic, const std::string& text) {
    report_error(a, here_at(a, col), classic, text);
}

int keep_origin(State& a) { return keep_origin(a, a.operand_col); }

// Returns an index rather than a pointer, because a.origins may move as it grows.
int keep_origin(State& a, int col) {
    a.origins.push_back({a.line_nbr, a.line, keep_place(a, col), a.line_serial});
    return int(a.origins.size() - 1);
}

void barf_at_explained(State& a, int origin, const std::string& classic, const std::string& text) {
    if (origin < 0) {
        report_error(a, here_at(a, a.operand_col), classic, text);
        return;
    }
    // List the kept line in full, without a value pending from elsewhere;
    // right after another report of the same line, an empty line instead.
    line_origin& o = a.origins[std::size_t(origin)];
    // The list_line hook receives only the State, so the kept line takes the place of the current
    // one during the report.
    parsed_line kept;
    if (a.diag.split_line) a.diag.split_line(o.text, kept);
    std::swap(a.p, kept);
    std::swap(a.line_nbr, o.line_nbr);
    std::swap(a.line_serial, o.serial);
    bool listed = a.line_listed_p, value = a.list_v_p;
    // Serial 0 never counts as already listed, even if listed_serial is 0 too.
    a.line_listed_p = a.line_serial != 0 && a.line_serial == a.listed_serial;
    a.list_v_p = false;
    report_error(a, place_loc(a, o.place), classic, text);
    // The same swaps again restore both the State and the origin, so one origin can be reported
    // more than once.
    std::swap(a.p, kept);
    std::swap(a.line_nbr, o.line_nbr);
    std::swap(a.line_serial, o.serial);
    a.line_listed_p = listed;
    a.list_v_p = value;
}

void barf_at(State& a, int origin, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrprintf(format, args);
    va_end(args);
    barf_at_explained(a, origin, text, text);
}

void file_error(State& a, const std::string& file, const std::string& classic, const std::string& text) {
    std::fprintf(a.out, "Error: %s\n", classic.c_str());
    ++a.errcount;
    source_loc loc;
    loc.file = file;
    emit(a, {severity::error, loc, text});
}

void warn(State& a, const source_loc& loc, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrprintf(format, args);
    va_end(args);
    if (a.strict) {
        // --strict: an error, counted; no line is current any more.
        std::fprintf(a.out, "Error: %s\n", text.c_str());
        ++a.errcount;
        emit(a, {severity::error, loc, text});
        return;
    }
    ++a.diag.warnings;
    emit(a, {severity::warning, loc, text});
}

// Unlike warn, the strict case goes through report_error and so lists the current line too.
void warn_here(State& a, int col, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrprintf(format, args);
    va_end(args);
    if (a.strict) return report_error(a, here_at(a, col), text, text);  // --strict: an error, counted
    ++a.diag.warnings;
    emit(a, {severity::warning, here_at(a, col), text});
}

}  // namespace orva
