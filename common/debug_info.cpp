#include "debug_info.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::dbg {

namespace {

constexpr const char* kind_names[] = {"label", "local", "constant", "import", "export-label", "export-constant"};

// Writing: one record, its fields gathered in turn, its line ended and
// appended when it goes out of scope.
class Record {
public:
    Record(std::string& out, const char* type) : out_(out) { put(type); }
    ~Record() {
        buf_[n_++] = '\n';
        out_.append(buf_, n_);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    Record& raw(std::string_view s) {
        tab();
        return put(s);
    }
    Record& text(std::string_view s) {
        tab();
        if (s.empty() || s == "-") return put(s.empty() ? "-" : "\\-");
        if (s.find_first_of("\\\t\n\r") == std::string_view::npos) return put(s);
        for (char c : s) {
            switch (c) {
            case '\\': put("\\\\"); break;
            case '\t': put("\\t"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            default: put(std::string_view(&c, 1));
            }
        }
        return *this;
    }
    // At least four digits, a minus before those of a negative value.
    Record& hex(long v) {
        char* p = digits_end();
        char* const end = p;
        unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        int digits = 0;
        do {
            *--p = "0123456789ABCDEF"[u & 0xF];
            u >>= 4;
        } while (++digits < 4 || u != 0);
        if (v < 0) *--p = '-';
        return digits_done(p, end);
    }
    Record& dec(unsigned long v) {
        char* p = digits_end();
        char* const end = p;
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        return digits_done(p, end);
    }
    Record& id(int v) { return v < 0 ? raw("-") : dec(static_cast<unsigned long>(v)); }

private:
    static constexpr std::size_t number_room = 24;
    void tab() {
        if (n_ + 1 >= sizeof buf_) flush();
        buf_[n_++] = '\t';
    }
    void flush() {
        out_.append(buf_, n_);
        n_ = 0;
    }
    // A number is made right to left from the end of the room kept for it
    // after a tab, then moved to its place.
    char* digits_end() {
        if (n_ + 1 + number_room >= sizeof buf_) flush();
        buf_[n_++] = '\t';
        return buf_ + n_ + number_room;
    }
    Record& digits_done(char* from, char* end) {
        std::size_t len = static_cast<std::size_t>(end - from);
        std::memmove(buf_ + n_, from, len);
        n_ += len;
        return *this;
    }
    // Short pieces gather in buf_; a long one goes out with what came before.
    Record& put(std::string_view s) {
        if (s.empty()) return *this;  // its data may be null
        if (n_ + s.size() >= sizeof buf_) {
            flush();
            if (s.size() >= sizeof buf_) {
                out_.append(s);
                return *this;
            }
        }
        std::memcpy(buf_ + n_, s.data(), s.size());
        n_ += s.size();
        return *this;
    }

    std::string& out_;
    char buf_[256];
    std::size_t n_ = 0;
};

// Reading: one record's fields, each checked as it is taken.
struct Fields {
    std::vector<std::string_view> f;
    std::string error;

    bool text(std::size_t i, std::string& out) {
        out.clear();
        std::string_view s = f[i];
        if (s.size() == 1 && s[0] == '-') return true;
        if (s.find('\\') == std::string_view::npos) {
            out.assign(s);
            return true;
        }
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (s[k] != '\\') {
                out += s[k];
                continue;
            }
            if (++k == s.size()) return fail(i, "a lone backslash");
            switch (s[k]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '-': out += '-'; break;
            default: return fail(i, "an unknown escape");
            }
        }
        return true;
    }
    // Digits of base and nothing else, at most max.
    bool number(std::size_t i, unsigned long& out, int base, unsigned long max) {
        std::string_view s = f[i];
        unsigned long v = 0;
        for (char c : s) {
            unsigned d = c >= '0' && c <= '9'   ? unsigned(c - '0')
                         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                                : 99u;
            if (d >= unsigned(base)) return fail(i, "a bad number");
            v = v * unsigned(base) + d;
            if (v > max) return fail(i, "a bad number");
        }
        if (s.empty()) return fail(i, "a bad number");
        out = v;
        return true;
    }
    bool hex(std::size_t i, unsigned& out, unsigned long max = 0xFFFF) {
        unsigned long v = 0;
        if (!number(i, v, 16, max)) return false;
        out = static_cast<unsigned>(v);
        return true;
    }
    bool dec(std::size_t i, unsigned& out) {
        unsigned long v = 0;
        if (!number(i, v, 10, 0xFFFFFFFFul)) return false;
        out = static_cast<unsigned>(v);
        return true;
    }
    bool value(std::size_t i, long& out) {
        std::string_view s = f[i];
        const bool negative = !s.empty() && s[0] == '-';
        if (negative) f[i].remove_prefix(1);
        unsigned long v = 0;
        const bool ok = number(i, v, 16, 0x80000000ul);
        f[i] = s;
        if (!ok) return false;
        out = negative ? -static_cast<long>(v) : static_cast<long>(v);
        return true;
    }
    bool id(std::size_t i, int& out, std::size_t count) {
        if (f[i].size() == 1 && f[i][0] == '-') {
            out = none;
            return true;
        }
        unsigned v = 0;
        if (!dec(i, v)) return false;
        if (v >= count) return fail(i, "a number of no record before it");
        out = static_cast<int>(v);
        return true;
    }
    bool fail(std::size_t i, const char* what) {
        error = "field " + std::to_string(i + 1) + " holds " + what + " '" + std::string(f[i]) + "'";
        return false;
    }
};

// The fields of line into f, which keeps its room from line to line.
void split_tabs(std::string_view line, std::vector<std::string_view>& f) {
    f.clear();
    // Fields are short: a plain scan is quicker than a search for each.
    const char* p = line.data();
    const char* const end = p + line.size();
    const char* start = p;
    for (; p != end; ++p) {
        if (*p != '\t') continue;
        f.emplace_back(start, static_cast<std::size_t>(p - start));
        start = p + 1;
    }
    f.emplace_back(start, static_cast<std::size_t>(end - start));
}

bool kind_of(std::string_view s, SymKind& k) {
    for (std::size_t i = 0; i < std::size(kind_names); ++i)
        if (s == kind_names[i]) {
            k = static_cast<SymKind>(i);
            return true;
        }
    return false;
}

// One record into info; false with r.error set when it does not fit.
bool read_record(Fields& r, DebugInfo& info) {
    const std::string_view type = r.f[0];
    const std::size_t n = r.f.size();
    auto want = [&](std::size_t fields) {
        if (n == fields) return true;
        r.error = "a " + std::string(type) + " record has " + std::to_string(fields) + " fields, not " +
                  std::to_string(n);
        return false;
    };
    const std::size_t files = info.files.size(), modules = info.modules.size();
    if (type == "object") {
        unsigned long bytes = 0, check = 0;
        if (!want(3) || !r.number(1, bytes, 10, 0xFFFFFFFFul) || !r.number(2, check, 16, 0xFFFFFFFFul)) return false;
        info.bytes = bytes;
        info.check = static_cast<std::uint32_t>(check);
    } else if (type == "image") {
        unsigned long bytes = 0, check = 0;
        if (!want(5) || !r.hex(1, info.base) || !r.hex(2, info.length, 0x10000) ||
            !r.number(3, bytes, 10, 0xFFFFFFFFul) || !r.number(4, check, 16, 0xFFFFFFFFul))
            return false;
        info.bytes = bytes;
        info.check = static_cast<std::uint32_t>(check);
    } else if (type == "module") {
        Module m;
        unsigned id = 0;
        if (!want(8) || !r.dec(1, id) || !r.text(2, m.name) || !r.text(3, m.library) || !r.text(4, m.member) ||
            !r.hex(5, m.base) || !r.hex(6, m.size, 0x10000) || !r.text(7, m.debug))
            return false;
        if (id != modules) return r.fail(1, "a number out of turn");
        info.modules.push_back(std::move(m));
    } else if (type == "cpu") {
        int id = none;
        if (!want(3) || !r.id(1, id, modules)) return false;
        if (id == none) return r.fail(1, "no module");
        // A CPU this reader does not know leaves the module as it was.
        if (const std::optional<CpuKind> cpu = parse_cpu_kind(r.f[2])) info.modules[std::size_t(id)].cpu = *cpu;
    } else if (type == "file") {
        File f;
        unsigned id = 0;
        if (!want(4) || !r.dec(1, id) || !r.text(2, f.name) || !r.text(3, f.path)) return false;
        if (id != files) return r.fail(1, "a number out of turn");
        info.files.push_back(std::move(f));
    } else if (type == "line" || type == "absline") {
        Line l;
        l.fixed = type == "absline";
        if (!want(9) || !r.hex(1, l.addr) || !r.dec(2, l.count) || !r.id(3, l.file, files) || !r.dec(4, l.line) ||
            !r.id(5, l.module, modules) || !r.text(6, l.macro) || !r.id(7, l.call_file, files) ||
            !r.dec(8, l.call_line))
            return false;
        if (l.count == 0) return r.fail(2, "a count of no bytes");
        info.lines.push_back(std::move(l));
    } else if (type == "sym" || type == "abssym") {
        Symbol s;
        s.fixed = type == "abssym";
        if (!want(10) || !r.text(1, s.name) || !r.value(3, s.value) || !r.id(4, s.file, files) ||
            !r.dec(5, s.line) || !r.id(6, s.module, modules) || !r.text(7, s.scope) || !r.hex(8, s.from, 0x10000) ||
            !r.hex(9, s.to, 0x10000))
            return false;
        if (!kind_of(r.f[2], s.kind)) return r.fail(2, "an unknown kind");
        if (s.name.empty()) return r.fail(1, "no name");
        info.symbols.push_back(std::move(s));
    } else if (type == "use") {
        Use u;
        if (!want(9) || !r.text(1, u.name) || !r.id(2, u.file, files) || !r.dec(3, u.line) || !r.dec(4, u.col) ||
            !r.id(5, u.module, modules) || !r.text(6, u.macro) || !r.id(7, u.call_file, files) ||
            !r.dec(8, u.call_line))
            return false;
        info.uses.push_back(std::move(u));
    }
    return true;
}

std::string_view last_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<CpuKind> program_cpu(const DebugInfo& info) {
    std::optional<CpuKind> cpu;
    for (const Module& m : info.modules) {
        if (m.cpu == CpuKind::mos6502) continue;
        if (cpu && *cpu != m.cpu) return std::nullopt;
        cpu = m.cpu;
    }
    return cpu;
}

const char* kind_name(SymKind kind) { return kind_names[static_cast<int>(kind)]; }

bool label_p(SymKind kind) {
    return kind == SymKind::label || kind == SymKind::local || kind == SymKind::export_label;
}

std::string write_dbg(const DebugInfo& info) {
    std::string out = "orvdbg\t" + std::to_string(version) + (info.image ? "\timage\n" : "\tobject\n");
    // Room for records of a usual size, so that the text is seldom moved.
    out.reserve(out.size() + 48 * (info.modules.size() + info.files.size() + info.lines.size() +
                                   info.symbols.size() + info.uses.size()));
    char check[16];
    std::snprintf(check, sizeof check, "%08X", static_cast<unsigned>(info.check));
    if (info.image)
        Record(out, "image").hex(info.base).hex(info.length).dec(info.bytes).raw(check);
    else
        Record(out, "object").dec(info.bytes).raw(check);
    for (std::size_t i = 0; i < info.modules.size(); ++i) {
        const Module& m = info.modules[i];
        Record(out, "module").dec(i).text(m.name).text(m.library).text(m.member).hex(m.base).hex(m.size).text(m.debug);
    }
    for (std::size_t i = 0; i < info.modules.size(); ++i)
        if (info.modules[i].cpu != CpuKind::mos6502)
            Record(out, "cpu").dec(i).raw(cpu_kind_name(info.modules[i].cpu));
    for (std::size_t i = 0; i < info.files.size(); ++i)
        Record(out, "file").dec(i).text(info.files[i].name).text(info.files[i].path);
    for (const Line& l : info.lines)
        Record(out, l.fixed && !info.image ? "absline" : "line").hex(l.addr).dec(l.count).id(l.file).dec(l.line).id(l.module).text(l.macro).id(l.call_file)
            .dec(l.call_line);
    for (const Symbol& y : info.symbols)
        Record(out, y.fixed && !info.image ? "abssym" : "sym").text(y.name).raw(kind_name(y.kind)).hex(y.value).id(y.file).dec(y.line).id(y.module)
            .text(y.scope).hex(y.from).hex(y.to);
    for (const Use& u : info.uses)
        Record(out, "use").text(u.name).id(u.file).dec(u.line).dec(u.col).id(u.module).text(u.macro).id(u.call_file)
            .dec(u.call_line);
    return out;
}

DebugInfo read_dbg(std::string_view text) {
    DebugInfo info;
    std::size_t pos = 0;
    unsigned number = 0;
    bool headed = false;
    Fields r;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            info.problem = "line " + std::to_string(number + 1) + ": cut short (no line end)";
            break;
        }
        std::string_view line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a file edited elsewhere
        pos = nl + 1;
        ++number;
        split_tabs(line, r.f);
        if (!headed) {
            if (r.f.size() != 3 || r.f[0] != "orvdbg" || (r.f[2] != "object" && r.f[2] != "image")) {
                info.problem = "line 1: not a .dbg file (no 'orvdbg' line)";
                break;
            }
            if (r.f[1] != std::to_string(version)) {
                info.problem = "line 1: version " + std::string(r.f[1]) + ", not " + std::to_string(version);
                break;
            }
            info.image = r.f[2] == "image";
            headed = true;
            continue;
        }
        if (!read_record(r, info)) {
            info.problem = "line " + std::to_string(number) + ": " + r.error;
            break;
        }
    }
    if (!headed && info.problem.empty()) info.problem = "line 1: not a .dbg file (no 'orvdbg' line)";
    // Written in order, they seldom need the sort.
    auto by_addr = [](const Line& a, const Line& b) { return a.addr < b.addr; };
    if (!std::is_sorted(info.lines.begin(), info.lines.end(), by_addr))
        std::stable_sort(info.lines.begin(), info.lines.end(), by_addr);
    return info;
}

bool read_whole(const std::string& path, std::string& bytes) {
    bytes.clear();
    // Not blocking on a FIFO's open: only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = why;
        return false;
    }
    // Longer than the limit (also a file that grows while it is read):
    // nothing of it is kept.
    if (std::uint64_t(st.st_size) > max_read_bytes) {
        ::close(fd);
        errno = EFBIG;
        return false;
    }
    char buf[1 << 16];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (bytes.size() + std::size_t(n) > max_read_bytes) {
            error = EFBIG;
            break;
        }
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    if (error) {
        bytes.clear();
        bytes.shrink_to_fit();
        errno = error;
    }
    return error == 0;
}

std::string read_failure(int error) {
    if (error == EFBIG) return "longer than " + std::to_string(max_read_bytes) + " bytes";
    return std::strerror(error);
}

std::uint32_t check_value(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string stale_reason(const DebugInfo& info, std::string_view bytes) {
    const char* what = info.image ? "image" : "object";
    if (bytes.size() != info.bytes)
        return std::string("the ") + what + " is " + std::to_string(bytes.size()) + " bytes long, its .dbg says " +
               std::to_string(info.bytes);
    if (check_value(bytes) != info.check) return std::string("the ") + what + " has changed since its .dbg was written";
    if (!info.image && bytes.size() >= 6) {
        const unsigned size = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8;
        if (info.modules.size() != 1 || info.modules[0].size != size)
            return "the object's segment size differs from its .dbg's";
    }
    return {};
}

std::string dbg_name(std::string_view file_name) {
    const std::string_view part = last_part(file_name);
    const std::size_t dot = part.rfind('.');
    std::string name(file_name);
    if (dot != std::string_view::npos && dot > 0) name.resize(file_name.size() - part.size() + dot);
    return name + ".dbg";
}

std::string image_dbg_name(const std::string& image) {
    const std::string plain = dbg_name(image), own = image + ".dbg";
    struct stat st {};
    if (::stat(own.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return plain;
    // Only the first line is needed: "orvdbg\t1\timage".
    char head[16] = {};
    const int fd = ::open(plain.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ssize_t n = 0;
    if (fd >= 0) {
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, head, sizeof head);
        ::close(fd);
    }
    const std::string_view first(head, n > 0 ? std::size_t(n) : 0);
    return first.substr(0, 14) == "orvdbg\t1\timage" ? plain : own;
}

const Line* line_at(const DebugInfo& info, unsigned addr) {
    auto it = std::upper_bound(info.lines.begin(), info.lines.end(), addr,
                               [](unsigned a, const Line& l) { return a < l.addr; });
    // Records never overlap, so only the last one starting at or below addr
    // can cover it.
    if (it == info.lines.begin()) return nullptr;
    --it;
    return addr - it->addr < it->count ? &*it : nullptr;
}

const Module* module_at(const DebugInfo& info, unsigned addr) {
    for (const Module& m : info.modules)
        if (addr >= m.base && addr - m.base < m.size) return &m;
    return nullptr;
}

bool file_matches(const File& f, std::string_view name) {
    if (name.empty()) return false;
    return f.name == name || f.path == name || last_part(f.name) == name || last_part(f.path) == name;
}

std::vector<unsigned> addresses_of(const DebugInfo& info, std::string_view file, unsigned line) {
    std::vector<bool> match(info.files.size());
    for (std::size_t i = 0; i < info.files.size(); ++i) match[i] = file_matches(info.files[i], file);
    auto is = [&](int f, unsigned l) { return f >= 0 && static_cast<std::size_t>(f) < match.size() && match[f] && l == line; };
    std::vector<unsigned> out;
    bool in_call = false;  // the previous record came from a call on that line
    for (const Line& l : info.lines) {
        const bool call = !l.macro.empty() && is(l.call_file, l.call_line);
        if (is(l.file, l.line) || (call && !in_call)) out.push_back(l.addr);
        in_call = call;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

const Symbol* label_at(const DebugInfo& info, unsigned addr, bool locals) {
    const Module* m = module_at(info, addr);
    const int mod = m ? static_cast<int>(m - info.modules.data()) : none;
    const Symbol* best = nullptr;
    for (const Symbol& s : info.symbols) {
        if (!label_p(s.kind) || s.value < 0 || static_cast<unsigned long>(s.value) > addr) continue;
        if (s.kind == SymKind::local && (!locals || addr >= s.to)) continue;
        if (mod != none && s.module != mod) continue;
        // Nearest wins; among labels at one address an ordinary one before a
        // local, else the first.
        if (!best || s.value > best->value ||
            (s.value == best->value && best->kind == SymKind::local && s.kind != SymKind::local))
            best = &s;
    }
    return best;
}

}  // namespace orv::dbg
