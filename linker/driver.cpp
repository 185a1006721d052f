// Command line, input list, indirect files and the order of the link phases.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "fatal.h"
#include "linker.h"
#include "notice.h"
#include "open_file.h"

namespace orvbind {

namespace {

void usage(const Linker& L) {
    const char* p = L.prog_name.c_str();
    std::fprintf(stderr, "%s %s\n", p, version);
    std::fprintf(stderr, "Usage: %s [-vbord] [<runtime>] <object-file(s)> [<lib(s)>]\n", p);
    std::fprintf(stderr, "\t-v\t   verbose\n");
    std::fprintf(stderr, "\t-b<addr>   set base address (hex, no space)\n");
    std::fprintf(stderr, "\t-s<addr>   set stack size (decimal, no space)\n");
    std::fprintf(stderr, "\t-o output  output name\n");
    std::fprintf(stderr, "\t-r\t   don't use standard runtime (%s)\n", runtime_name);
    std::fprintf(stderr, "\t-c         print copyright notice\n");
}

// Every character counts as a hex digit: up to '@' by its distance from
// '0', above it by its letter value with case folded away.
std::uint32_t parse_base(const char* text) {
    std::uint32_t base = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        int d = *c <= 0x40 ? int(*c) - '0' : int(*c & ~0x20) - 55;
        base = base * 16 + std::uint32_t(d);
    }
    return base;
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
// end of the file and for a token that begins with a zero byte.
bool get_token(std::FILE* f, std::string& token) {
    token.clear();
    int c;
    do c = std::getc(f);
    while (c != EOF && is_space(c));
    if (c == EOF) return false;
    bool cut = false;
    for (; c != EOF && !is_space(c); c = std::getc(f)) {
        if (c == 0) cut = true;
        if (!cut) token.push_back(char(c));
    }
    return !token.empty();
}

void add_indirect(Linker& L, const std::string& file) {
    FilePtr f(std::fopen(file.c_str(), "rb"));
    if (!f) orv::fatal("can't open indirect file %s\n", file.c_str());
    struct stat st;
    Linker::FileId id{0, 0};
    if (fstat(fileno(f.get()), &st) == 0) id = {(unsigned long long)st.st_dev, (unsigned long long)st.st_ino};
    for (const Linker::FileId& open : L.open_indirect)
        if (open.dev == id.dev && open.ino == id.ino)
            orv::fatal("indirect file %s includes itself\n", file.c_str());
    L.open_indirect.push_back(id);
    std::string token;
    while (get_token(f.get(), token)) add_file(L, token);
    L.open_indirect.pop_back();
}

// Runs after the arguments are read; returns the exit status.
int run_link(Linker& L) {
    L.high_water = L.base_addr;
    enter_linker_syms(L);
    load_inputs(L);
    search_libs(L);
    set_linker_syms(L);
    write_image(L);
    if (L.make_map) write_map(L);
    return L.undef_count ? 1 : 0;
}

}  // namespace

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void add_file(Linker& L, const std::string& name) {
    if (L.debug) std::printf("add_file('%s')\n", name.c_str());
    if (!name.empty() && name[0] == '@')
        add_indirect(L, name.substr(1));
    else
        L.in_files.push_back(name);
}

std::string ExpandLibPath(const std::string& name) {
    if (file_exists(name)) return name;
    try {
        std::string path;
        if (const char* dir = std::getenv("ORVCLIB")) {
            path = dir;
            if (path.empty() || path.back() != '/') path += '/';
        }
        path += name;
        return file_exists(path) ? path : name;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ExpandLibPath(): can't allocate memory\n");
        return name;
    }
}

namespace {

int link_main(Linker& L, const std::vector<std::string>& args) {
    add_file(L, runtime_name);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char* arg = args[i].c_str();
        if (arg[0] != '-') {
            ++L.file_args;
            add_file(L, arg);
            continue;
        }
        switch (arg[1]) {
        case '?':
        case 'h': usage(L); return 0;
        case 'b':
        case 'B':
            if (L.debug) std::printf("base string '%s'\n", arg + 2);
            L.base_addr = parse_base(arg + 2);
            break;
        case 's':
        case 'S': L.stack_size = parse_decimal(arg + 2); break;
        case 'o':
        case 'O':
            if (i + 1 >= args.size()) orv::fatal("-o must be followed by the output file name");
            L.out_name = args[++i];
            break;
        case 'm':
        case 'M': L.make_map = true; break;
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
    if (L.verbose) std::fprintf(stderr, "Orvbind v %s\n", version);
    if (L.file_args == 0) {
        std::fprintf(stderr, "%s: No input files specified\n", L.prog_name.c_str());
        return 0;
    }
    return run_link(L);
}

}  // namespace

int run(Linker& L, const std::vector<std::string>& args) {
    try {
        return link_main(L, args);
    } catch (const orv::damaged_file&) {
        damaged(L, std::string("it ends inside its ") + L.in_part);
    } catch (const orv::write_failed& e) {
        orv::fatal("Can't write '%s': %s\n", L.out_name.c_str(), e.what());
    }
}

}  // namespace orvbind
