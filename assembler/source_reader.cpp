#include "source_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>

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

// What scan_line found in a line: carriage returns or form feeds, NULs.
constexpr unsigned saw_cr_ff = 1, saw_nul = 2;

// The newline that ends the line at p, or end when none comes before it;
// notes in seen what else the line holds. Bytes up to limit (at least end)
// may be read, those past end are ignored. Lines are short, so sixteen
// bytes are looked at a time in place rather than through a call.
const char* scan_line(const char* p, const char* end, const char* limit, unsigned& seen) {
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), ff = _mm_set1_epi8('\f'),
                  zero = _mm_setzero_si128();
    for (; p + 16 <= limit && p < end; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned valid = end - p >= 16 ? 0xFFFFu : (1u << (end - p)) - 1;
        unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl))) & valid;
        unsigned before = lf ? (lf & -lf) - 1 : valid;  // the bytes of the line
        unsigned crff = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, ff))));
        unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        if (crff & before) seen |= saw_cr_ff;
        if (nul & before) seen |= saw_nul;
        if (lf) return p + __builtin_ctz(lf);
    }
#else
    (void)limit;
#endif
    for (; p < end; ++p) {
        char c = *p;
        if (c == '\n') return p;
        if (c == '\r' || c == '\f') seen |= saw_cr_ff;
        if (c == '\0') seen |= saw_nul;
    }
    return end;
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

bool read_line(std::FILE* in, line_buffer& b, std::string_view& text, bool& nul) {
    for (;;) {
        const char* data = b.data.data();
        const char* start = data + b.head;
        const char* nl = scan_line(start + b.scanned, data + b.tail, data + b.data.size(), b.seen);
        std::size_t len = std::size_t(nl - start);
        bool found = nl != data + b.tail;
        // At the end of the file the bytes left are a last line without
        // its newline; none left, no line.
        bool got = false;
        if (!found) {
            // No newline in what is buffered: move it, with the line
            // delivered last, to the front and read more.
            b.scanned = b.tail - b.head;
            std::size_t keep = std::min(b.line_at, b.head);
            if (keep > 0) {
                std::memmove(b.data.data(), b.data.data() + keep, b.tail - keep);
                b.tail -= keep;
                b.head -= keep;
                b.line_at -= keep;
            }
            if (b.data.size() - b.tail < line_buffer::block)
                b.data.resize(b.data.size() + std::max(b.data.size(), line_buffer::block));
            std::size_t n = std::fread(b.data.data() + b.tail, 1, b.data.size() - b.tail, in);
            b.tail += n;
            got = n > 0;
            if (got) continue;
            if (b.tail == b.head) {
                nul = false;
                return false;
            }
            // The end of the file (or an error, which the caller asks the
            // stream for): a last line without newline still counts.
            start = b.data.data() + b.head;
            len = b.tail - b.head;
        }
        b.line_at = b.head;
        b.line_len = len;
        b.copied = b.seen & saw_cr_ff;
        if (b.copied)
            store_line(start, len, b.copy);
        text = b.copied ? std::string_view(b.copy) : std::string_view(start, len);
        nul = b.seen & saw_nul;
        b.head += found ? len + 1 : len;
        b.scanned = 0;
        b.seen = 0;
        return true;
    }
}

std::string_view last_line(const input_frame& f) {
    if (f.is_macro) return f.next > 0 ? std::string_view(f.lines[f.next - 1]) : std::string_view();
    const line_buffer& b = f.buf;
    return b.copied ? std::string_view(b.copy) : std::string_view(b.data.data() + b.line_at, b.line_len);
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
    f.serial = ++a.frames_pushed;
    f.file = path;
    f.in.reset(in);
    f.dev = (unsigned long)st.st_dev;
    f.ino = (unsigned long)st.st_ino;
    f.cond_depth = a.conds.size();
    return true;
}

void push_expansion(State& a, input_frame f) {
    f.is_macro = true;
    f.serial = ++a.frames_pushed;
    f.cond_depth = a.conds.size();
    a.inputs.push_back(std::move(f));
    ++a.macro_depth;
}

bool next_line(State& a) {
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
