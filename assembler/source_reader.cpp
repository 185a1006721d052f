#include "source_reader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace orva {

bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    bool any = false;
    int c;
    while ((c = getc_unlocked(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\f' || c == '\r') continue;
        line.push_back(char(c));
    }
    return any;
}

bool push_file(State& a, const std::string& path, std::string& reason, bool folder_ok) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fileno(in), &st) != 0 || (S_ISDIR(st.st_mode) && !folder_ok)) {
        reason = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
        std::fclose(in);
        return false;
    }
    input_frame& f = a.inputs.emplace_back();
    f.file = path;
    f.in.reset(in);
    f.dev = (unsigned long)st.st_dev;
    f.ino = (unsigned long)st.st_ino;
    f.cond_depth = a.conds.size();
    return true;
}

void push_expansion(State& a, input_frame f) {
    f.is_macro = true;
    f.cond_depth = a.conds.size();
    a.inputs.push_back(std::move(f));
    ++a.macro_depth;
}

bool next_line(State& a) {
    input_frame& f = a.inputs.back();
    if (f.is_macro) {
        if (f.next >= f.lines.size()) return false;
        a.line = f.lines[f.next];
        f.line_nbr = f.line_nbrs[f.next];
        ++f.next;
        return true;
    }
    if (!read_line(f.in.get(), a.line)) return false;
    ++f.line_nbr;
    return true;
}

bool read_failed(const State& a) {
    const input_frame& f = a.inputs.back();
    return !f.is_macro && std::ferror(f.in.get());
}

void pop_frame(State& a) {
    if (a.inputs.back().is_macro) --a.macro_depth;
    a.inputs.pop_back();
}

const input_frame* file_frame(const State& a) {
    for (auto f = a.inputs.rbegin(); f != a.inputs.rend(); ++f)
        if (!f->is_macro) return &*f;
    return nullptr;
}

const std::string& current_file(const State& a) {
    static const std::string none;
    return a.inputs.empty() ? none : a.inputs.back().file;
}

}  // namespace orva
