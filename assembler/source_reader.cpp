#include "source_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>

#include "debug_marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    line.assign(p, n);
    if (!clean) std::erase_if(line, [](char c) { return c == '\r' || c == '\f'; });
}

// Notes where the newlines of data[from, tail) stand, in order, in b.ends,
// and the last of the characters a line may need looked at for (carriage
// return, form feed, NUL). Sixty-four bytes are looked at a time; the
// buffer's size is a multiple of that, so the last look stays inside it.
void mark(line_buffer& b, std::size_t from) {
    const char* d = b.data.data();
    std::size_t end = (b.tail + 63) / 64;
    for (std::size_t w = from / 64; w < end; ++w) {
        const char* p = d + w * 64;
        std::uint64_t nl = 0, sp = 0;
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), ff = _mm_set1_epi8('\f'),
                      zero = _mm_setzero_si128();
        auto bits = [&](int k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, ff)), _mm_cmpeq_epi8(v, zero));
            nl |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * k);
            sp |= std::uint64_t(unsigned(_mm_movemask_epi8(odd))) << (16 * k);
        };
        bits(0);
        bits(1);
        bits(2);
        bits(3);
#else
        for (int k = 0; k < 64; ++k) {
            char c = p[k];
            nl |= std::uint64_t(c == '\n') << k;
            sp |= std::uint64_t(c == '\r' || c == '\f' || c == '\0') << k;
        }
#endif
        // Only the bytes of data[from, tail) count.
        std::uint64_t keep = ~std::uint64_t(0);
        if (w == from / 64) keep &= ~std::uint64_t(0) << (from % 64);
        if (w == b.tail / 64) keep &= (std::uint64_t(1) << (b.tail % 64)) - 1;
        nl &= keep;
        sp &= keep;
        if (sp) b.last_special = w * 64 + 63 - std::size_t(__builtin_clzll(sp));
        for (; nl; nl &= nl - 1) b.ends.push_back(w * 64 + std::size_t(__builtin_ctzll(nl)));
    }
}

// The next line of a file frame, whose buffer takes the file a block at a
// time: text is the line in the buffer (or in a copy of it when characters
// had to be dropped), valid until the next call; nul tells whether it holds
// a NUL character. The line stays in the buffer after the end of the file.
bool read_line(std::FILE* in, line_buffer& b, std::string_view& text, bool& nul) {
    for (;;) {
        bool found = b.next_end < b.ends.size();
        std::size_t len;
        if (found) {
            len = b.ends[b.next_end++] - b.head;
        } else {
            // No newline in what is buffered: move it, with the line
            // delivered last, to the front and read more.
            std::size_t keep = std::min(b.line_at, b.head);
            if (keep > 0) {
                std::memmove(b.data.data(), b.data.data() + keep, b.tail - keep);
                b.tail -= keep;
                b.head -= keep;
                b.line_at -= keep;
                if (b.last_special != line_buffer::none)
                    b.last_special = b.last_special >= keep ? b.last_special - keep : line_buffer::none;
            }
            b.ends.clear();
            b.next_end = 0;
            // No more than one byte past the longest line is held without
            // a newline: then the line is too long, and the file ends here.
            std::size_t partial = b.tail - b.head;
            if (partial > max_line_length) {
                b.too_long = true;
                nul = false;
                return false;
            }
            if (b.data.size() - b.tail < line_buffer::block)
                b.data.resize(b.data.size() + std::max(b.data.size(), line_buffer::block), b.tail);
            // A block at a time even when a long line grew the buffer, so
            // that the list of newlines stays short.
            std::size_t from = b.tail;
            std::size_t ask = std::min({b.data.size() - b.tail, line_buffer::block, max_line_length + 1 - partial});
            std::size_t n = std::fread(b.data.data() + b.tail, 1, ask, in);
            b.tail += n;
            mark(b, from);
            if (n > 0) continue;
            // The end of the file (or an error, which the caller asks the
            // stream for): a last line without newline still counts.
            if (b.tail == b.head) {
                nul = false;
                return false;
            }
            len = b.tail - b.head;
        }
        const char* start = b.data.data() + b.head;
        // Looked at closely only when such a character may be in the line.
        bool odd = b.last_special != line_buffer::none && b.last_special >= b.head;
        b.line_at = b.head;
        b.line_len = len;
        b.copied = odd && has_cr_or_ff(start, len);
        if (b.copied) store_line(start, len, b.copy);
        text = b.copied ? std::string_view(b.copy) : std::string_view(start, len);
        nul = odd && std::memchr(start, '\0', len);
        b.head += found ? len + 1 : len;
        return true;
    }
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
    store_line(buf, len, line, !has_cr_or_ff(buf, len));
    return true;
}

std::string_view last_line(const input_frame& f) {
    if (f.is_macro) return f.next > 0 ? std::string_view(f.lines[f.next - 1]) : std::string_view();
    const line_buffer& b = f.buf;
    return b.copied ? std::string_view(b.copy) : std::string_view(b.data.data() + b.line_at, b.line_len);
}

namespace {

// A device or socket is never read: it may never end (/dev/zero), and
// opening it may do something of its own.
bool device_p(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode); }

bool refused_p(const struct stat& st, bool regular_only, std::string& reason) {
    if (S_ISREG(st.st_mode) || (!regular_only && !device_p(st))) return false;
    reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : regular_only ? "not a regular file" : "not a regular file or pipe";
    return true;
}

}  // namespace

namespace {

// The text that stands for path among a.buffers (an editor's unsaved
// buffers, keyed by their paths as normalized); null when there is none.
const std::string* buffer_for(const State& a, const std::string& path) {
    if (!a.buffers || a.buffers->empty()) return nullptr;
    auto it = a.buffers->find(path);
    if (it == a.buffers->end()) it = a.buffers->find(std::filesystem::path(path).lexically_normal().string());
    return it == a.buffers->end() ? nullptr : &it->second;
}

// Pushes the buffer text as the file path. Its device and inode are the
// file's when one is there, so that an include cycle through it is found;
// else numbers no file has.
bool push_buffer(State& a, const std::string& path, const std::string& text, std::string& reason) {
    static const char empty[1] = {0};
    std::FILE* in = text.empty() ? fmemopen(const_cast<char*>(empty), 1, "r")
                                 : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    if (text.empty()) std::fgetc(in);  // at its end at once
    struct stat st;
    bool on_disk = ::stat(path.c_str(), &st) == 0;
    input_frame& f = a.inputs.emplace_back();
    if (a.inputs.size() > 1) f.context = a.inputs[a.inputs.size() - 2].context;
    f.serial = ++a.frames_pushed;
    f.file = path;
    f.in.reset(in);
    f.dev = on_disk ? (unsigned long)st.st_dev : ~0UL;
    f.ino = on_disk ? (unsigned long)st.st_ino : (unsigned long)std::hash<std::string>()(path);
    f.cond_depth = a.conds.size();
    f.cpu = a.cpu;
    return true;
}

}  // namespace

bool push_file(State& a, const std::string& path, std::string& reason, bool regular_only) {
    if (const std::string* text = buffer_for(a, path)) return push_buffer(a, path, *text, reason);
    struct stat st;
    // Looked at before opening: opening a pipe would wait for its writer.
    if (::stat(path.c_str(), &st) == 0 && refused_p(st, regular_only, reason)) return false;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    if (::fstat(fileno(in), &st) != 0) {
        reason = std::strerror(errno);
        std::fclose(in);
        return false;
    }
    if (refused_p(st, regular_only, reason)) {
        std::fclose(in);
        return false;
    }
    a.read_files.note(st);
    std::setvbuf(in, nullptr, _IONBF, 0);  // read_line reads whole blocks itself
    input_frame& f = a.inputs.emplace_back();
    if (a.inputs.size() > 1) f.context = a.inputs[a.inputs.size() - 2].context;  // an include in a macro
    f.serial = ++a.frames_pushed;
    f.file = path;
    f.in.reset(in);
    f.dev = (unsigned long)st.st_dev;
    f.ino = (unsigned long)st.st_ino;
    f.cond_depth = a.conds.size();
    f.cpu = a.cpu;
    return true;
}

void push_expansion(State& a, input_frame f) {
    f.is_macro = true;
    f.serial = ++a.frames_pushed;
    f.cond_depth = a.conds.size();
    a.inputs.push_back(std::move(f));
    ++a.macro_depth;
}

bool next_line_from_frame(State& a) {
    input_frame& f = a.inputs.back();
    if (f.is_macro) {
        if (f.next >= f.lines.size()) return false;
        a.text = f.lines[f.next];
        a.line_nul = a.text.find('\0') != std::string_view::npos;
        f.line_nbr = f.line_nbrs[f.next];
        ++f.next;
        return true;
    }
    if (!read_line(f.in.get(), f.buf, a.text, a.line_nul)) return false;
    ++f.line_nbr;
    return true;
}

bool read_failed(const State& a) {
    const input_frame& f = a.inputs.back();
    return !f.is_macro && std::ferror(f.in.get());
}

void pop_frame(State& a) {
    if (a.inputs.back().is_macro) {
        --a.macro_depth;
        if (a.debug_p) debug_expansion_ends(a, a.inputs.back().local_scope);
    }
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
