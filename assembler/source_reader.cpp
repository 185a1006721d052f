#include "source_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>

namespace orva {

namespace {

// True when p[0, n) holds a carriage return or a form feed, tested eight
// bytes at a time.
bool has_cr_or_ff(const char* p, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    std::uint64_t found = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t cr = w ^ (ones * '\r'), ff = w ^ (ones * '\f');
        found |= ((cr - ones) & ~cr) | ((ff - ones) & ~ff);
    }
    if (found & highs) return true;
    for (; n > 0; --n, ++p)
        if (*p == '\r' || *p == '\f') return true;
    return false;
}

// The text of a line without its newline, carriage returns and form feeds
// dropped. clean says that p[0, n) is known to hold neither.
void store_line(const char* p, std::size_t n, std::string& line, bool clean = false) {
    line.clear();
    line.append(p, n);
    if (!clean && has_cr_or_ff(p, n)) std::erase_if(line, [](char c) { return c == '\r' || c == '\f'; });
}

bool clean_block(const char* p, std::size_t n) {
    return !std::memchr(p, '\r', n) && !std::memchr(p, '\f', n);
}

}  // namespace

bool read_line(std::FILE* in, std::string& line) {
    // getdelim finds the newline in the stream's buffer a block at a time.
    // Its buffer lives as long as the program and serves every file.
    static char* buf = nullptr;
    static std::size_t cap = 0;
    errno = 0;
    ssize_t n = getdelim(&buf, &cap, '\n', in);
    // A line too long for the memory left is not the end of the file.
    if (n < 0 && errno == ENOMEM) throw std::bad_alloc();
    if (n <= 0) {
        line.clear();
        return false;
    }
    std::size_t len = std::size_t(n);
    if (buf[len - 1] == '\n') --len;
    store_line(buf, len, line);
    return true;
}

bool read_line(std::FILE* in, line_buffer& b, std::string& line) {
    for (;;) {
        const char* start = b.data.data() + b.head;
        const void* nl = b.tail - b.head > b.scanned ? std::memchr(start + b.scanned, '\n', b.tail - b.head - b.scanned)
                                                      : nullptr;
        if (nl) {
            std::size_t len = std::size_t(static_cast<const char*>(nl) - start);
            store_line(start, len, line, b.clean);
            b.head += len + 1;
            b.scanned = 0;
            return true;
        }
        // No newline in what is buffered: keep it at the front and read more.
        b.scanned = b.tail - b.head;
        if (b.head > 0) {
            std::memmove(b.data.data(), start, b.scanned);
            b.tail = b.scanned;
            b.head = 0;
            if (!b.clean) b.clean = clean_block(b.data.data(), b.tail);
        }
        if (b.data.size() - b.tail < line_buffer::block) b.data.resize(b.data.size() + std::max(b.data.size(), line_buffer::block));
        std::size_t got = std::fread(b.data.data() + b.tail, 1, b.data.size() - b.tail, in);
        if (got == 0) {
            // The end of the file (or an error, which the caller asks the
            // stream for): a last line without newline still counts.
            if (b.tail == 0) {
                line.clear();
                return false;
            }
            store_line(b.data.data(), b.tail, line, b.clean);
            b.head = b.tail = b.scanned = 0;
            b.clean = true;
            return true;
        }
        b.clean = b.clean && clean_block(b.data.data() + b.tail, got);
        b.tail += got;
    }
}

bool push_file(State& a, const std::string& path, std::string& reason, bool regular_only) {
    struct stat st;
    // Looked at before opening: opening a pipe would wait for its writer.
    if (regular_only && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return false;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    if (::fstat(fileno(in), &st) != 0 || (regular_only && !S_ISREG(st.st_mode))) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        std::fclose(in);
        return false;
    }
    std::setvbuf(in, nullptr, _IONBF, 0);  // read_line reads whole blocks itself
    input_frame& f = a.inputs.emplace_back();
    if (a.inputs.size() > 1) f.context = a.inputs[a.inputs.size() - 2].context;  // an include in a macro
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
    if (!read_line(f.in.get(), f.buf, a.line)) return false;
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
