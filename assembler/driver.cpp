#include "driver.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "diagnostics.h"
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

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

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
    if (!do_pseudo(a))
        barf_explained(a, a.p.opcode_col, "Bogus line",
                       a.p.opcode->empty()
                           ? "Bogus line: no instruction or directive where one is expected"
                           : "Bogus line: '" + *a.p.opcode + "' is neither an instruction nor a directive");
}

void assemble_file(State& a, const std::string& name) {
    a.end_file = false;
    a.line_nbr = 0;
    std::unique_ptr<std::FILE, file_closer> inf(std::fopen(name.c_str(), "rb"));
    if (!inf) {
        file_error(a, name, "can't open input file '" + name + "'",
                   std::string("can't open input file: ") + std::strerror(errno));
        return;
    }
    a.diag.here = source_loc{};
    a.diag.here.file = name;
    while (!a.end_file && read_line(inf.get(), a.line)) {
        if (a.verbose) std::fprintf(a.out, "%4d: '%s'\n", a.line_nbr, a.line.c_str());
        ++a.line_nbr;
        a.diag.here.line = a.line_nbr;
        a.operand_col = 0;
        a.obj_count = 0;
        a.line_listed_p = false;
        parse_line(a);
        dispatch_line(a);
    }
    if (std::ferror(inf.get()))
        file_error(a, name, "can't read input file '" + name + "'",
                   std::string("can't read input file: ") + std::strerror(errno));
    // Reports after the last line concern the module, not a line.
    a.diag.here = source_loc{};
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
        if (a.errcount != 0) std::fprintf(a.out, "%d errors\n", a.errcount);
        status = a.errcount != 0 ? 1 : 0;
    }
    std::fflush(a.out);
    return status;
}

namespace {

const char help_text[] =
    "Usage: orva [-k] [-l] [-n] [-o NAME] [-q] [-v] FILE...\n"
    "Assembles the 6502 source FILEs, in order, into one relocatable object module\n"
    "named after NAME or the first FILE, with the extension .obj.\n"
    "\n"
    "  -o NAME    name the object file NAME.obj\n"
    "  -k         keep the object file even when errors were counted\n"
    "  -l         also write a listing file beside the object (.lst)\n"
    "  -q         quiet: nothing on standard output; messages stay on standard error\n"
    "  -v         trace the files and lines read and the object written\n"
    "  -n         show the copying notice and stop\n"
    "  --help     show this help and stop\n"
    "  --version  show the version and stop\n"
    "\n"
    "Errors and warnings go to standard error as FILE:LINE:COL: error: TEXT.\n"
    "Status: 0 when no error was counted, 1 after errors or a usage error,\n"
    "9 when the object file cannot be created.\n";

// Points a.out at a null stream while it lives (-q), then back.
struct quiet_output {
    State& a;
    std::FILE* shown;
    std::unique_ptr<std::FILE, file_closer> null_out;
    explicit quiet_output(State& s) : a(s), shown(s.out) {}
    ~quiet_output() {
        if (null_out) {
            std::fflush(a.out);
            a.out = shown;
        }
    }
    void start() {
        if (null_out) return;
        std::fflush(a.out);
        null_out.reset(std::fopen("/dev/null", "w"));
        if (null_out) a.out = null_out.get();
        a.quiet = true;
    }
};

}  // namespace

int run(State& a, const std::vector<std::string>& args) {
    a.verbose = 0;
    a.in_name.clear();
    // With -q, standard output goes nowhere from the start; the error
    // stream stays.
    quiet_output quiet(a);
    for (const std::string& arg : args)
        if (arg.size() >= 2 && arg[0] == '-' && (arg[1] == 'q' || arg[1] == 'Q')) quiet.start();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            std::fflush(a.out);
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fflush(a.out);
            std::printf("orva %s\n", version);
            return 0;
        }
        if (!arg.empty() && arg[0] == '-') {
            switch (std::tolower((unsigned char)(arg.size() > 1 ? arg[1] : '\0'))) {
            case 'n':
                std::fflush(a.out);
                orv::print_copyleft(orv::NoticeLayout::assembler);
                return 0;
            case 'o': a.out_name = arg_value(args, i); break;
            case 'v': ++a.verbose; break;
            case 'k': a.keep_p = true; break;
            case 'l': a.list_p = true; break;
            case 'q': break;  // taken above, before anything is printed
            default: break;  // other letters, the s of the usage line among them
            }
            continue;
        }
        a.in_name.push_back(frob_name(arg));
        if (a.verbose) std::fprintf(a.out, "Input file %d %s\n", int(a.in_name.size()), arg.c_str());
    }
    if (a.verbose) std::fprintf(a.out, "ORVAS v %s\n", version);
    if (a.in_name.empty()) {
        // Quiet or not, the usage line is seen.
        std::fputs("Usage: ORVA [-losvn] <file>\n", a.quiet ? a.diag.err : a.out);
        std::fflush(a.out);
        return 1;
    }
    return assemble(a);
}

}  // namespace orva
