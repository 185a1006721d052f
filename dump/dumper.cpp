#include "dumper.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_io.h"
#include "debug_view.h"
#include "image_format.h"
#include "library_format.h"
#include "listing.h"
#include "object_format.h"
#include "open_file.h"

namespace orvdump {

namespace {

const char* const usage = "Usage: orvdump [-s | -d | -r | -a | -S] [-c cpu] [-m mapfile] file ...\n";

const char* const help =
    "Shows what orva object modules, orvstow libraries and orvbind images hold.\n"
    "Each file is recognised by its first word: FDFD an object module, FCFC a\n"
    "library, 80 08 an executable image, orvdbg a debug information file.\n"
    "\n"
    "  (none)      everything: headers, symbols, code stream items, disassembly\n"
    "  -s          symbols only (for a library: each member's exported names)\n"
    "  -d          disassembly only\n"
    "  -r          relocations only\n"
    "  -a          the disassembly as orva source on standard output\n"
    "  -S          the disassembly with the source lines, from FILE.dbg beside FILE\n"
    "              (a library member's: MEMBER.dbg beside the library)\n"
    "  -c cpu      disassemble for 6502 (the default), 6502x or 65c02\n"
    "  -m mapfile  names from an orvbind link map as labels in images\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "A damaged file is reported on standard error and the next file follows;\n"
    "the exit status is then 1.\n";

std::string format(const char* fmt, auto... args) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// An open input: reads bounded by what the headers announce, so that a pipe
// or device that never ends cannot exhaust memory.
struct Input {
    orv::InFile in;
    std::int64_t size = -1;  // a regular file's size, else -1

    std::vector<std::uint8_t> take(std::size_t n) {
        std::vector<std::uint8_t> b(n);
        b.resize(in.read_some(b.data(), n));
        return b;
    }
    void append(std::vector<std::uint8_t>& to, std::size_t n) {
        std::vector<std::uint8_t> b = take(n);
        to.insert(to.end(), b.begin(), b.end());
    }
    // What follows the last byte the format accounts for; "" for nothing.
    std::string rest(const char* after) {
        if (in.at_eof()) return "";
        if (size >= 0) return format("%lld bytes follow %s", (long long)(size - std::int64_t(in.position())), after);
        return format("more bytes follow %s", after);
    }
};

void dump_library(State& s, const std::string& name, Input& f, std::vector<std::uint8_t> head) {
    f.append(head, orv::lib::header_size - head.size());
    if (head.size() == orv::lib::header_size)
        f.append(head, orv::lib::dir_entry_size * orv::word_at(head.data() + 4));
    orv::lib::DirectoryReading d = orv::lib::read_directory(head);
    bool listing = !s.opt.source && (s.opt.all() || (s.opt.symbols && !s.opt.disassembly && !s.opt.relocations));
    if (s.opt.all()) {
        std::fprintf(s.out, "%s: library of %u members\n", name.c_str(), d.count);
        if (d.header_complete)
            std::fprintf(s.out, "  words 1 and 3: %04X %04X\n", orv::word_at(head.data() + 2),
                         orv::word_at(head.data() + 6));
        std::fprintf(s.out, "\nDirectory:\n");
        if (!d.dir.empty()) std::fprintf(s.out, "  member  %-12s   size  offset\n", "name");
        std::uint64_t at = orv::lib::members_start(d.count);
        for (std::size_t i = 0; i < d.dir.size(); ++i) {
            std::fprintf(s.out, "  %6zu  %-12s  %5u  %06llX\n", i, orv::lib::trim_name(d.dir[i].name).c_str(),
                         d.dir[i].size, (unsigned long long)at);
            at += d.dir[i].size;
        }
    } else if (listing) {
        std::fprintf(s.out, "%s:\n", name.c_str());
    }
    if (!d.problem.empty()) {
        problem(s, name, d.problem);
        return;
    }
    for (const orv::lib::DirEntry& e : d.dir) {
        std::string member = name + "(" + orv::lib::trim_name(e.name) + ")";
        std::vector<std::uint8_t> bytes = f.take(e.size);
        if (bytes.size() < e.size) {
            problem(s, name, format("member %s cut short: %zu of %u bytes", orv::lib::trim_name(e.name).c_str(),
                                    bytes.size(), e.size));
            return;
        }
        dump_module(s, member, bytes, true);
    }
    if (std::string r = f.rest("the last member"); !r.empty()) problem(s, name, r);
}

void dump_image(State& s, const std::string& name, Input& f, std::vector<std::uint8_t> head) {
    f.append(head, orv::img::header_size - head.size());
    if (head.size() == orv::img::header_size) {
        unsigned length = unsigned(head[4]) << 8 | head[5];
        if (length > orv::img::header_size) f.append(head, length - orv::img::header_size);
    }
    orv::img::ImageReading r = orv::img::read_image(head);
    std::string trouble = r.problem;
    if (trouble.empty()) trouble = f.rest("the image");
    const orv::map::LinkMap* map = s.map ? &*s.map : nullptr;
    // -S: the lines of the image's .dbg, and its labels and modules when no
    // map names them.
    std::optional<orv::dbg::DebugInfo> d;
    orv::map::LinkMap from_dbg;
    if (s.opt.with_lines && r.header_complete && trouble.empty()) {
        d = debug_for(s, name, std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
        if (d && !map) {
            for (const orv::dbg::Module& m : d->modules) from_dbg.modules.push_back({m.name, m.base, m.base + m.size});
            for (const orv::dbg::Symbol& y : d->symbols)
                if (y.kind == orv::dbg::SymKind::label || y.kind == orv::dbg::SymKind::export_label)
                    from_dbg.symbols.push_back({y.name, unsigned(y.value), 'R'});
            map = &from_dbg;
        }
    }
    if (r.header_complete) {
        Segment seg = image_segment(r.base, r.bytes, map);
        seg.cpu = s.opt.cpu;
        if (d) {
            if (!s.opt.cpu_given) seg.cpu = orv::dbg::program_cpu(*d).value_or(seg.cpu);
            seg.data = data_bytes(*d, r.base, seg.size());
            prefer_names(seg, orv::names::from_debug_info(*d));
        }
        Layout lay = lay_out(seg);
        if (s.opt.source) {
            write_source(s, name, seg, lay, trouble.empty());
        } else {
            std::fprintf(s.out, "%s: executable image\n", name.c_str());
            if (s.opt.all()) {
                std::fprintf(s.out, "  base    %04X\n", r.base);
                std::fprintf(s.out, "  length  %04X  %u bytes: the 10-byte header and %zu bytes to load\n", r.length,
                             r.length, r.bytes.size());
            }
            if (s.opt.symbols && map) {
                std::fprintf(s.out, "\nSymbols from the map (%zu):\n", map->symbols.size());
                for (const orv::map::MapSymbol& y : map->symbols)
                    std::fprintf(s.out, "%04X %c %s\n", y.value, y.kind, y.name.c_str());
            }
            if (s.opt.with_lines) {
                const SourceView v = d ? source_view(*d, r.base) : SourceView{};
                print_disassembly(s, seg, lay, &v);
            } else if (s.opt.all() || s.opt.disassembly) {
                print_disassembly(s, seg, lay);
            }
        }
    }
    if (!trouble.empty()) problem(s, name, trouble);
}

void dump_debug(State& s, const std::string& name, Input& f, std::vector<std::uint8_t> head) {
    // A .dbg of a whole image of 64 KiB with long names stays far below this.
    constexpr std::size_t limit = 256u << 20;
    std::string text(head.begin(), head.end());
    std::vector<std::uint8_t> buf(64 * 1024);
    while (std::size_t n = f.in.read_some(buf.data(), buf.size())) {
        text.append(buf.begin(), buf.begin() + long(n));
        if (text.size() > limit) {
            problem(s, name, "too large for a debug information file");
            return;
        }
    }
    dump_debug_file(s, name, text);
}

void dump_file(State& s, const std::string& name) {
    int fd = orv::open_file(name, orv::access_read, orv::librarian_open(false));
    if (fd < 0) {
        problem(s, name, std::string("can't open: ") + std::strerror(errno));
        return;
    }
    Input f{orv::InFile(fd)};
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        problem(s, name, "is a directory");
        return;
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) f.size = st.st_size;
    std::vector<std::uint8_t> head = f.take(2);
    if (head.size() < 2) {
        problem(s, name, head.empty() ? "empty file" : "only one byte long");
        return;
    }
    unsigned first = orv::word_at(head.data());
    if (orv::obj::module_magic_p(first)) {
        // The largest module the header fields can describe, at most.
        f.append(head, orv::obj::header_size - 2);
        if (head.size() == orv::obj::header_size) {
            unsigned nsbytes = orv::word_at(head.data() + 2), nbytes = orv::word_at(head.data() + 6);
            if (nsbytes >= 2) f.append(head, nsbytes - 2 + std::size_t(nbytes));
        }
        if (dump_module(s, name, head, false))
            if (std::string r = f.rest("the code stream"); !r.empty()) problem(s, name, r);
    } else if (first == orv::lib::magic) {
        dump_library(s, name, f, std::move(head));
    } else if (first == orv::img::magic_word) {
        dump_image(s, name, f, std::move(head));
    } else if (head[0] == 'o' && head[1] == 'r') {
        f.append(head, 5);
        if (debug_text_p(head))
            dump_debug(s, name, f, std::move(head));
        else
            problem(s, name, format("not an object module, library or image: first word %04X", first));
    } else {
        problem(s, name, format("not an object module, library or image: first word %04X", first));
    }
}

bool load_map(State& s) {
    int fd = orv::open_file(s.opt.map_file, orv::access_read, orv::librarian_open(false));
    if (fd < 0) {
        problem(s, s.opt.map_file, std::string("can't open: ") + std::strerror(errno));
        return false;
    }
    orv::InFile in(fd);
    std::string text;
    // A map of 65536 modules and symbols with long names stays far below this.
    constexpr std::size_t limit = 64u << 20;
    std::vector<std::uint8_t> buf(64 * 1024);
    while (std::size_t n = in.read_some(buf.data(), buf.size())) {
        text.append(buf.begin(), buf.begin() + long(n));
        if (text.size() > limit) {
            problem(s, s.opt.map_file, "too large for a link map");
            return false;
        }
    }
    orv::map::LinkMap map = orv::map::read_map(text);
    if (!map.problem.empty()) {
        problem(s, s.opt.map_file, map.problem);
        return false;
    }
    s.map = std::move(map);
    return true;
}

}  // namespace

void problem(State& s, const std::string& name, const std::string& what) {
    std::fflush(s.out);
    std::fprintf(s.err, "orvdump: %s: %s\n", name.c_str(), what.c_str());
    s.status = 1;
}

bool parse_args(State& s, const std::vector<std::string>& args, bool& done) {
    done = false;
    Options& o = s.opt;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options || a.size() < 2 || a[0] != '-') {
            o.files.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
        } else if (a == "--help") {
            std::fputs(usage, s.out);
            std::fputs(help, s.out);
            done = true;
            return true;
        } else if (a == "--version") {
            std::fprintf(s.out, "orvdump %s\n", version);
            done = true;
            return true;
        } else {
            for (std::size_t k = 1; k < a.size(); ++k) {
                switch (a[k]) {
                case 's': o.symbols = true; break;
                case 'd': o.disassembly = true; break;
                case 'r': o.relocations = true; break;
                case 'a': o.source = true; break;
                case 'S': o.with_lines = true; break;
                case 'c': {
                    std::string name;
                    if (k + 1 < a.size()) {
                        name = a.substr(k + 1);
                    } else if (i + 1 < args.size()) {
                        name = args[++i];
                    } else {
                        std::fprintf(s.err, "orvdump: -c needs a CPU name\n%s", usage);
                        return false;
                    }
                    const std::optional<orv::CpuKind> cpu = orv::parse_cpu_kind(name);
                    if (!cpu) {
                        std::fprintf(s.err, "orvdump: %s\n%s", orv::unknown_cpu_message(name).c_str(), usage);
                        return false;
                    }
                    o.cpu = *cpu;
                    o.cpu_given = true;
                    k = a.size();
                    break;
                }
                case 'm':
                    if (k + 1 < a.size()) {
                        o.map_file = a.substr(k + 1);
                    } else if (i + 1 < args.size()) {
                        o.map_file = args[++i];
                    } else {
                        std::fprintf(s.err, "orvdump: -m needs a map file\n%s", usage);
                        return false;
                    }
                    k = a.size();
                    break;
                default:
                    std::fprintf(s.err, "orvdump: unknown option '-%c'\n%s", a[k], usage);
                    return false;
                }
            }
        }
    }
    if (o.source && (o.symbols || o.disassembly || o.relocations || o.with_lines)) {
        std::fprintf(s.err, "orvdump: -a cannot be combined with -s, -d, -r or -S\n%s", usage);
        return false;
    }
    if (o.files.empty()) {
        std::fputs(usage, s.err);
        return false;
    }
    return true;
}

int run(State& s, const std::vector<std::string>& args) {
    bool done;
    if (!parse_args(s, args, done)) return 1;
    if (done) return 0;
    if (!s.opt.map_file.empty()) load_map(s);
    for (std::size_t i = 0; i < s.opt.files.size(); ++i) {
        if (i > 0) std::fputc('\n', s.out);
        dump_file(s, s.opt.files[i]);
    }
    return s.status;
}

int run(const std::vector<std::string>& args) {
    State s;
    return run(s, args);
}

}  // namespace orvdump
