// orva: where source lines come from. Files and macro expansions form one
// stack of frames; the top frame delivers the next line, and an included
// file or an expansion is pushed above the line that asked for it.
#pragma once

#include <cstdio>
#include <string>

#include "assembler_state.h"

namespace orva {

// Reads one line from in into line, without its newline; form feeds and
// carriage returns are dropped. False at end of file; std::bad_alloc when
// the line does not fit in memory.
bool read_line(std::FILE* in, std::string& line);
// The line frame f delivered last; empty before one.
std::string_view last_line(const input_frame& f);

// The longest source line; reading a file stops at a longer one (an
// endless pipe, a file of some other kind), which is reported.
inline constexpr std::size_t max_line_length = std::size_t(16) << 20;

// Opens path and pushes it as a file frame, noting it among the files read.
// False when it cannot be opened, when it is a device or socket (which may
// never end), or with regular_only when it is not a plain file (a folder, a
// pipe); reason then says why, in the system's words where it has them.
bool push_file(State& a, const std::string& path, std::string& reason, bool regular_only);

// Pushes an expansion whose lines are already in f.
void push_expansion(State& a, input_frame f);

// The next line of the top frame into a.text (a.line_nul set when it holds
// a NUL), which stays valid until the next call; the driver copies it into
// a.line when the line is assembled. The line comes with its number in the
// frame's line_nbr. False at the end of that frame, which stays on the
// stack for the caller to close with pop_frame.
//
// Most lines come from a file whose buffer holds their newline and no
// character to be dropped or looked at; those are taken here, in place,
// and every other through next_line_from_frame.
bool next_line_from_frame(State& a);
inline bool next_line(State& a) {
    input_frame& f = a.inputs.back();
    line_buffer& b = f.buf;
    bool plain = b.last_special == line_buffer::none || b.last_special < b.head;
    if (f.is_macro || b.next_end >= b.ends.size() || !plain) return next_line_from_frame(a);
    std::size_t len = b.ends[b.next_end++] - b.head;
    a.text = std::string_view(b.data.data() + b.head, len);
    a.line_nul = false;
    b.line_at = b.head;
    b.line_len = len;
    b.copied = false;
    b.head += len + 1;
    ++f.line_nbr;
    return true;
}

// True when the top frame is a file that could not be read to its end.
bool read_failed(const State& a);

// Closes and removes the top frame.
void pop_frame(State& a);

// The innermost frame reading a file (never a macro expansion); null when
// nothing is being read.
const input_frame* file_frame(const State& a);

// The file and line number of the line being assembled: the top frame's.
const std::string& current_file(const State& a);

}  // namespace orva
