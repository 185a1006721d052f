#include "driver.h"

#include <cctype>
#include <cstdarg>
#include <memory>
#include <utility>

#include "fragment_list.h"
#include "instruction_table.h"
#include "line_parser.h"
#include "listing.h"
#include "notice.h"
#include "object_writer.h"
#include "pseudo_ops.h"
#include "segment_sizing.h"
#include "symbol_table.h"

namespace orva {

namespace {

void vbarf(State& a, const char* format, va_list args) {
    list_line(a, true);
    std::fputs("Error: ", a.out);
    std::vfprintf(a.out, format, args);
    std::fputs("\n", a.out);
    ++a.errcount;
}

}  // namespace

void barf(State& a, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vbarf(a, format, args);
    va_end(args);
}

int keep_origin(State& a) {
    a.origins.push_back({a.line_nbr, a.p});
    return int(a.origins.size() - 1);
}

void barf_at(State& a, int origin, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (origin < 0) {
        vbarf(a, format, args);
    } else {
        // List the kept line in full, without a value pending from elsewhere.
        line_origin& o = a.origins[std::size_t(origin)];
        std::swap(a.p, o.p);
        std::swap(a.line_nbr, o.line_nbr);
        bool listed = a.line_listed_p, value = a.list_v_p;
        a.line_listed_p = a.list_v_p = false;
        vbarf(a, format, args);
        std::swap(a.p, o.p);
        std::swap(a.line_nbr, o.line_nbr);
        a.line_listed_p = listed;
        a.list_v_p = value;
    }
    va_end(args);
}

std::optional<std::string> arg_value(const std::vector<std::string>& args, std::size_t& i) {
    if (args[i].size() > 2) return args[i].substr(2);
    if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) return args[++i];
    return std::nullopt;
}

std::string frob_name(const std::string& name) { return name; }

void dispatch_line(State& a) {
    if (!a.p.opcode) {
        if (!a.disabled) gen_label(a);
        return;
    }
    int opcode = 0, modes = 0;
    if (opcode_p(*a.p.opcode, opcode, modes)) {
        if (!a.disabled) assemble_op(a, opcode, modes);
        return;
    }
    if (!do_pseudo(a)) barf(a, "Bogus line");
}

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A file problem outside any source line: reported and counted like an error.
void file_error(State& a, const char* what, const std::string& name) {
    std::fprintf(a.out, "Error: %s '%s'\n", what, name.c_str());
    ++a.errcount;
}

}  // namespace

void assemble_file(State& a, const std::string& name) {
    a.end_file = false;
    a.line_nbr = 0;
    std::unique_ptr<std::FILE, file_closer> inf(std::fopen(name.c_str(), "rb"));
    if (!inf) {
        file_error(a, "can't open input file", name);
        return;
    }
    while (!a.end_file && read_line(inf.get(), a.line)) {
        if (a.verbose) std::fprintf(a.out, "%4d: '%s'\n", a.line_nbr, a.line.c_str());
        ++a.line_nbr;
        a.obj_count = 0;
        a.line_listed_p = false;
        parse_line(a);
        dispatch_line(a);
    }
    if (std::ferror(inf.get())) file_error(a, "can't read input file", name);
}

int assemble(State& a) {
    init_sym(a);
    init_gen(a);
    init_list(a);
    int status = 0;
    int passes = gen_n_passes();
    for (a.pass = 0; a.pass < passes; ++a.pass) {
        a.errcount = 0;
        a.pc = 0;
        a.disabled = false;
        a.output_p = a.pass == passes - 1;
        if (a.output_p && !gen_o_open(a, a.out_name, a.in_name[0])) return 9;
        for (const std::string& name : a.in_name) assemble_file(a, name);
        if (a.output_p) gen_o_close(a);
        if (a.errcount != 0) std::fprintf(a.out, "%d errors", a.errcount);
        status = a.errcount != 0 ? 1 : 0;
    }
    std::fflush(a.out);
    return status;
}

int run(State& a, const std::vector<std::string>& args) {
    a.verbose = 0;
    a.in_name.clear();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.empty() && arg[0] == '-') {
            switch (std::tolower((unsigned char)(arg.size() > 1 ? arg[1] : '\0'))) {
            case 'n':
                std::fflush(a.out);
                orv::print_copyleft(orv::NoticeLayout::assembler);
                return 0;
            case 'o': a.out_name = arg_value(args, i); break;
            case 'v': ++a.verbose; break;
            default: break;  // other letters, the l and s of the usage line among them
            }
            continue;
        }
        a.in_name.push_back(frob_name(arg));
        if (a.verbose) std::fprintf(a.out, "Input file %d %s\n", int(a.in_name.size()), arg.c_str());
    }
    if (a.verbose) std::fprintf(a.out, "ORVAS v %s\n", version);
    if (a.in_name.empty()) {
        std::fputs("Usage: ORVA [-losvn] <file>\n", a.out);
        std::fflush(a.out);
        return 1;
    }
    return assemble(a);
}

}  // namespace orva
