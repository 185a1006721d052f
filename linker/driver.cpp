// Command line, input list, indirect files and the order of the link phases.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "fatal.h"
#include "linker.h"
#include "notice.h"

namespace orvbind {

namespace {

// The classic usage text; --help adds the options it does not list.
void usage(const Linker& L, std::FILE* f, bool every_option) {
    const char* p = L.prog_name.c_str();
    std::fprintf(f, "%s %s\n", p, version);
    std::fprintf(f, "Usage: %s [-vbord] [<runtime>] <object-file(s)> [<lib(s)>]\n", p);
    std::fprintf(f, "\t-v\t   verbose\n");
    std::fprintf(f, "\t-b<addr>   set base address (hex, no space)\n");
    std::fprintf(f, "\t-s<addr>   set stack size (decimal, no space)\n");
    std::fprintf(f, "\t-o output  output name\n");
    std::fprintf(f, "\t-r\t   don't use standard runtime (%s)\n", runtime_name);
    std::fprintf(f, "\t-c         print copyright notice\n");
    if (!every_option) return;
    std::fprintf(f,
                 "\t-t target  link for a machine: c64, nes, rom (-t help describes them)\n"
                 "\t--chr file the CHR-ROM of a NES cartridge (8192 bytes)\n"
                 "\t--mirror h|v  a NES cartridge's nametable mirroring (horizontal, the default, or vertical)\n"
                 "\t-m         also write the link map (the output name with .map)\n"
                 "\t-k         keep the image even when names are undefined or multiply defined\n"
                 "\t-f format  the output's format: image (the default), raw, prg, ihex, srec, xex or ines\n"
                 "\t--crlf     end the lines of ihex and srec output with CR LF\n"
                 "\t--fill hh  the byte between the pieces of an image with holes (default 00)\n"
                 "\t-z lo-hi   the zero page .zp reserves from (hex, default 10-FF)\n"
                 "\t-g         also write the debug information (the output name with .dbg)\n"
                 "\t-L file    also write VICE monitor labels into file\n"
                 "\t-d         debug trace\n"
                 "\t-n         accepted, no effect\n"
                 "\t-h, -?     the usage text above, on standard error\n"
                 "\t--help     this text\n"
                 "\t--version  the version\n"
                 "\t@file      read more input names from file\n"
                 "-b and -s take their value attached or as the next argument (-b0801 or -b 0801).\n"
                 "The base address is 1 to 4 hex digits, with an optional leading $ or trailing h.\n"
                 "Inputs not found as named are looked for in the folder named by ORVCLIB.\n"
                 "runtime.run and c.olb, when found in neither place, are taken from the\n"
                 "toolchain's library folder, %s.\n",
                 installed_lib_dir().c_str());
}

// 1 to 4 hex digits, optionally behind a '$' or before an 'h'.
bool parse_base(std::string_view text, std::uint32_t& base) {
    if (!text.empty() && text.front() == '$')
        text.remove_prefix(1);
    else if (!text.empty() && (text.back() == 'h' || text.back() == 'H'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 4) return false;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + std::uint32_t(d);
    }
    base = v;
    return true;
}

// Optional sign, then digits up to the first non-digit; no digits give 0.
int parse_decimal(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    std::uint32_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + std::uint32_t(*text - '0');
    return int(negative ? 0u - n : n);
}

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next run of non-white bytes, cut at its first zero byte. False at the
// end of the file and for a token that begins with a zero byte; too_long set
// (and false) when the run is longer than max_indirect_name.
bool get_token(std::FILE* f, std::string& token, bool& too_long) {
    token.clear();
    int c;
    do c = std::getc(f);
    while (c != EOF && is_space(c));
    if (c == EOF) return false;
    bool cut = false;
    std::size_t n = 0;
    for (; c != EOF && !is_space(c); c = std::getc(f)) {
        if (++n > max_indirect_name) {
            too_long = true;
            return false;
        }
        if (c == 0) cut = true;
        if (!cut) token.push_back(char(c));
    }
    return !token.empty();
}

using FileId = std::pair<unsigned long long, unsigned long long>;  // device, inode

// An indirect file being expanded: its tokens, read and closed at once so
// that nesting never holds files open, and the next one to add.
struct Indirect {
    std::vector<std::string> tokens;
    std::size_t next = 0;
    FileId id;
};

Indirect read_indirect(Linker& L, const std::string& file) {
    FilePtr f(std::fopen(file.c_str(), "rb"));
    if (!f) link_fatal(L, "can't open indirect file %s: %s\n", file.c_str(), std::strerror(errno));
    Indirect ind;
    struct stat st;
    if (fstat(fileno(f.get()), &st) == 0) {
        if (S_ISDIR(st.st_mode)) link_fatal(L, "can't open indirect file %s: %s\n", file.c_str(), std::strerror(EISDIR));
        // A device may never end (/dev/zero): only files and pipes are read.
        if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
            link_fatal(L, "can't open indirect file %s: not a regular file or pipe\n", file.c_str());
        ind.id = {(unsigned long long)st.st_dev, (unsigned long long)st.st_ino};
        L.inputs.note(st);  // an indirect file is an input too: never an output
    }
    std::string token;
    bool too_long = false;
    while (get_token(f.get(), token, too_long)) ind.tokens.push_back(std::move(token));
    if (too_long)
        link_fatal(L, "indirect file %s holds a name longer than %zu bytes\n", file.c_str(), max_indirect_name);
    if (std::ferror(f.get())) link_fatal(L, "can't read indirect file %s: %s\n", file.c_str(), std::strerror(errno));
    return ind;
}

// Runs after the arguments are read; returns the exit status.
int run_link(Linker& L) {
    L.link_started = true;
    L.high_water = L.base_addr;
    enter_linker_syms(L);
    load_inputs(L);
    search_libs(L);
    place_reserved(L);
    set_linker_syms(L);
    check_layout(L);
    write_outputs(L);
    return L.undef_count || L.multiple_count ? 1 : 0;
}

// --target=NAME, --chr=FILE and --mirror=M (as orvsim takes --target=NAME)
// as the option and its value in two arguments.
std::vector<std::string> split_machine_options(const std::vector<std::string>& given) {
    std::vector<std::string> args;
    for (const std::string& a : given) {
        const std::size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        if (eq != std::string::npos && (name == "--target" || name == "--chr" || name == "--mirror")) {
            args.push_back(name);
            args.push_back(a.substr(eq + 1));
        } else {
            args.push_back(a);
        }
    }
    return args;
}

int link_main(Linker& L, const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_machine_options(given);
    add_file(L, runtime_name);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char* arg = args[i].c_str();
        if (arg[0] != '-') {
            ++L.file_args;
            add_file(L, arg);
            continue;
        }
        if (args[i] == "--help") {
            usage(L, stdout, true);
            return 0;
        }
        if (args[i] == "--crlf") {
            L.crlf = true;
            continue;
        }
        if (args[i] == "--fill") {
            std::uint32_t v = 0;
            if (i + 1 >= args.size() || !parse_base(args[i + 1], v) || v > 0xFF)
                link_fatal(L, "--fill must be followed by a byte: 1 or 2 hex digits, as in --fill FF\n");
            L.fill = v;
            L.fill_given = true;
            ++i;
            continue;
        }
        if (args[i] == "--target" || args[i] == "--chr" || args[i] == "--mirror") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                link_fatal(L, "%s must be followed by %s\n", arg,
                           args[i] == "--target" ? "a target (-t help lists them)"
                           : args[i] == "--chr"  ? "the CHR-ROM file's name"
                                                 : "h or v (horizontal or vertical)");
            const std::string& value = args[++i];
            if (args[i - 1] == "--target") {
                if (!choose_target(L, value)) return 0;
            } else if (args[i - 1] == "--chr") {
                L.chr_name = value;
            } else {
                if (value == "h" || value == "horizontal")
                    L.mirroring = orv::ines::Mirroring::horizontal;
                else if (value == "v" || value == "vertical")
                    L.mirroring = orv::ines::Mirroring::vertical;
                else
                    link_fatal(L, "--mirror takes h or v (horizontal or vertical), not '%s'\n", value.c_str());
                L.mirroring_given = true;
            }
            continue;
        }
        if (args[i] == "--version") {
            std::printf("Orvbind v %s\n", version);
            return 0;
        }
        // -b and -s take their value attached (-b2000) or, when the letter
        // stands alone, as the next argument (-b 2000).
        std::string value = arg + (arg[1] ? 2 : 1);
        bool takes_value = arg[1] == 'b' || arg[1] == 'B' || arg[1] == 's' || arg[1] == 'S' || arg[1] == 'z';
        const bool value_apart = takes_value && value.empty() && i + 1 < args.size();
        if (value_apart) value = args[++i];
        switch (arg[1]) {
        case '?':
        case 'h': usage(L, stderr, false); return 0;
        case 'b':
        case 'B':
            if (L.debug) std::printf("base string '%s'\n", value.c_str());
            if (!parse_base(value.c_str(), L.base_addr))
                link_fatal(L, "bad base address '%s': give 1 to 4 hex digits, as in -b2000, -b$2000 or -b2000h\n",
                           value.c_str());
            L.base_given = true;
            break;
        case 's':
        case 'S': {
            // Attached, the text's leading digits (none give 0); apart, the
            // next argument must be a number: a file name after -s is
            // refused, not taken as 0 and left out of the link.
            const std::size_t digit = value.find_first_not_of("+-");
            if (value_apart && (digit > 1 || digit == std::string::npos || value[digit] < '0' || value[digit] > '9'))
                link_fatal(L, "bad stack size '%s': give a decimal number, as in -s4096 or -s 4096\n", value.c_str());
            L.stack_size = parse_decimal(value.c_str());
            break;
        }
        case 'o':
        case 'O':
            if (i + 1 >= args.size()) link_fatal(L, "-o must be followed by the output file name");
            L.out_name = args[++i];
            L.out_named = true;
            break;
        case 'f':
        case 'F': {
            // The format's name is attached (-fihex) or the next argument.
            std::string name = arg + 2;
            if (name.empty()) {
                if (i + 1 >= args.size()) link_fatal(L, "-f must be followed by a format: %s\n", orv::fmt::known_formats().c_str());
                name = args[++i];
            }
            std::optional<orv::fmt::Format> f = orv::fmt::parse_format(name);
            if (!f) link_fatal(L, "unknown output format '%s': the formats are %s\n", name.c_str(), orv::fmt::known_formats().c_str());
            L.format = *f;
            L.format_given = true;
            break;
        }
        case 't': {
            // The target's name is attached (-tc64) or the next argument.
            std::string name = arg + 2;
            if (name.empty()) {
                if (i + 1 >= args.size() || args[i + 1].empty())
                    link_fatal(L, "-t must be followed by a target: %s\n", orv::target::known_names().c_str());
                name = args[++i];
            }
            if (!choose_target(L, name)) return 0;
            break;
        }
        case 'm':
        case 'M': L.make_map = true; break;
        case 'g': L.write_debug = true; break;
        case 'L':
            // An empty name would be taken as no -L at all.
            if (i + 1 >= args.size() || args[i + 1].empty()) link_fatal(L, "-L must be followed by the label file name");
            L.labels_name = args[++i];
            break;
        case 'k': L.keep_image = true; break;
        case 'z': {
            // LO-HI, each 1 or 2 hex digits as -b takes them.
            std::size_t dash = value.find('-', 1);
            std::uint32_t lo = 0, hi = 0;
            if (dash == std::string::npos || !parse_base(value.substr(0, dash), lo) ||
                !parse_base(value.substr(dash + 1), hi) || lo > hi || hi > 0xFF)
                link_fatal(L, "bad zero-page range '%s': give LO-HI in hex within 00-FF, as in -z 10-7F\n",
                           value.c_str());
            L.zp_low = lo;
            L.zp_high = hi;
            L.zp_given = true;
            break;
        }
        case 'n':
        case 'N': break;
        case 'r':
        case 'R': L.in_files[0].clear(); break;
        case 'v':
        case 'V': ++L.verbose; break;
        case 'd': ++L.debug; break;
        case 'c': orv::print_copyleft(orv::NoticeLayout::linker); return 0;
        default: std::printf("don't grok arg %s\n", arg); break;
        }
    }
    apply_target(L);
    // With a format and no -o, the default name takes the format's extension.
    if (!L.out_named && L.format != orv::fmt::Format::image)
        L.out_name = std::string("foo") + orv::fmt::format_extension(L.format);
    if (L.verbose) std::fprintf(stderr, "Orvbind v %s\n", version);
    // Nothing to link (no file argument, or only empty indirect files) is
    // an error: no image is made.
    if (L.file_args == 0 || L.in_files.size() <= 1) {
        std::fprintf(stderr, "%s: No input files specified\n", L.prog_name.c_str());
        return 1;
    }
    return run_link(L);
}

}  // namespace

void link_fatal(Linker& L, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string message(std::size_t(n > 0 ? n : 0), '\0');
    va_start(ap, format);
    std::vsnprintf(message.data(), message.size() + 1, format, ap);
    va_end(ap);
    if (L.link_started) remove_stale_image(L);
    orv::fatal("%s", message.c_str());
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A name beginning with '@' is expanded in place; the tokens of indirect
// files are added the same way, so nested files keep their place in the
// list. The files are expanded from an explicit stack, so any depth works.
void add_file(Linker& L, const std::string& name) {
    std::vector<Indirect> stack;
    std::set<FileId> active;
    auto add_one = [&](const std::string& n) {
        if (L.debug) std::printf("add_file('%s')\n", n.c_str());
        if (n.empty() || n[0] != '@') {
            L.in_files.push_back(n);
            return;
        }
        std::string file = n.substr(1);
        Indirect ind = read_indirect(L, file);
        if (!active.insert(ind.id).second) link_fatal(L, "indirect file %s includes itself\n", file.c_str());
        stack.push_back(std::move(ind));
    };
    add_one(name);
    while (!stack.empty()) {
        Indirect& top = stack.back();
        if (top.next == top.tokens.size()) {
            active.erase(top.id);
            stack.pop_back();
            continue;
        }
        std::string token = std::move(top.tokens[top.next++]);
        add_one(token);
    }
}

namespace {

// The name under ORVCLIB: the folder with a '/' added unless it ends in one
// (an unset variable adds nothing).
std::string under_orvclib(const std::string& name) {
    std::string path;
    if (const char* dir = std::getenv("ORVCLIB")) {
        path = dir;
        if (path.empty() || path.back() != '/') path += '/';
    }
    return path + name;
}

}  // namespace

std::string ExpandLibPath(const std::string& name) {
    if (file_exists(name)) return name;
    try {
        std::string path = under_orvclib(name);
        return file_exists(path) ? path : name;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ExpandLibPath(): can't allocate memory\n");
        return name;
    }
}

std::string find_support_file(const std::string& name) {
    std::string path = ExpandLibPath(name);
    if (path != name || file_exists(path) || installed_lib_dir().empty()) return path;
    std::string own = installed_lib_dir() + "/" + name;
    return file_exists(own) ? own : name;
}

std::string lookup_places(const std::string& name) {
    std::string text = "looked for as '" + name + "'";
    if (std::getenv("ORVCLIB"))
        text += ", as '" + under_orvclib(name) + "' (ORVCLIB)";
    else
        text += ", in ORVCLIB (not set)";
    if (!installed_lib_dir().empty()) text += " and as '" + installed_lib_dir() + "/" + name + "'";
    return text;
}

int run(Linker& L, const std::vector<std::string>& args) { return link_main(L, args); }

}  // namespace orvbind
