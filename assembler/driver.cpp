#include "driver.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "conditionals.h"
#include "debug_marks.h"
#include "diagnostics.h"
#include "fragment_list.h"
#include "habits.h"
#include "instruction_set.h"
#include "instruction_table.h"
#include "line_parser.h"
#include "listing.h"
#include "listing_file.h"
#include "local_labels.h"
#include "macros.h"
#include "notice.h"
#include "object_writer.h"
#include "predefines.h"
#include "pseudo_ops.h"
#include "repetition.h"
#include "segment_sizing.h"
#include "side_outputs.h"
#include "source_reader.h"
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
    start_line_location(a);
    check_habits(a);
    if (!a.p.opcode) {
        if (!a.disabled) gen_label(a);
        return;
    }
    if (const cpu_op* op = find_op(a.cpu, *a.p.opcode)) {
        if (a.disabled) return;
        if (a.cpu != orv::CpuKind::mos6502) a.module_cpu = a.cpu;
        assemble_op(a, *op);
        return;
    }
    if (do_pseudo(a)) return;
    if (expand_macro_call(a)) return;
    if (a.disabled) {
        // An operation unknown there, such as a macro not defined, is skipped
        // too; one that looks like a directive is named, as it may be a
        // misspelt conditional word that the branch needed.
        if (!a.p.opcode->empty() && (*a.p.opcode)[0] == '.')
            warn_here(a, a.p.opcode_col, "'%s' is no directive; skipped with its branch",
                      std::string(*a.p.opcode).c_str());
        return;
    }
    if (std::optional<orv::CpuKind> k = other_cpu_with(a.cpu, *a.p.opcode)) {
        std::string name(*a.p.opcode);
        string_upcase(name);
        std::string cpu(orv::cpu_kind_name(*k));
        barf_explained(a, a.p.opcode_col, "Bogus line",
                       name + " is a " + cpu + " instruction; .cpu " + cpu + " enables it");
        return;
    }
    barf_explained(a, a.p.opcode_col, "Bogus line",
                   a.p.opcode->empty()
                       ? "Bogus line: no instruction or directive where one is expected"
                       : "Bogus line: '" + std::string(*a.p.opcode) + "' is neither an instruction nor a directive");
}

namespace {

// Messages point at the line just read: its file and number, the macro
// calls it comes from, and its entry in the listing file.
void locate_line(State& a) {
    source_loc& here = a.diag.here;
    const input_frame& top = a.inputs.back();  // the frame the line came from
    if (a.diag.here_frame != top.serial) {
        here.file = top.file;
        here.context = top.context;
        a.diag.here_frame = top.serial;
        a.diag.here_places = false;
    }
    here.line = a.line_nbr;
    here.col = 0;
    here.entry = a.lines.count - 1;
}

// Closes the top frame: a file that could not be read to its end, a
// conditional or a macro definition left open in it are reported.
void end_frame(State& a) {
    input_frame& f = a.inputs.back();
    if (read_failed(a))
        file_error(a, f.file, "can't read input file '" + f.file + "'",
                   std::string("can't read input file: ") + std::strerror(errno));
    if (!f.is_macro && f.buf.too_long)
        file_error(a, f.file, "line too long in '" + f.file + "'",
                   "line " + std::to_string(f.line_nbr + 1) + " is longer than " + std::to_string(max_line_length) +
                       " bytes; the rest of the file is not read");
    if (!f.is_macro) {
        close_conditionals(a, f.cond_depth);
        a.cpu = f.cpu;  // a .cpu ends with its file
    }
    if (a.defining && a.inputs.size() == a.defining_depth) end_definition_at_eof(a);
    if (a.repeating && a.inputs.size() == a.repeating->depth) end_rept_at_eof(a);
    pop_frame(a);
}

// A line that does nothing need not be split, nor even copied: one with
// neither label nor operation (blank or a comment), and inside a
// conditional that is off, one with no operation or an instruction there.
// The part for a line in a conditional that is off, which is not empty;
// its first i characters are blanks. Apart, so that the common case is
// not burdened with what this part needs.
[[gnu::noinline]] bool inert_when_off(const State& a, std::string_view line, std::size_t i) {
    // An instruction of any CPU: code for another CPU is often left out so.
    if (i > 0 && id_start_p(line[i])) {
        // No label: the operation is the name after the blanks.
        std::size_t end = i + 1;
        while (end < line.size() && id_char_p(line[end])) ++end;
        return any_cpu_op(line.substr(i, end - i));
    }
    if (illegal_label_p(line)) return false;
    std::optional<std::string_view> op = operation_word(line, a.line_nul);
    return !op || any_cpu_op(*op);
}

bool inert_line(const State& a, std::string_view line) {
    std::size_t i = 0;
    // Eight blanks at a time first: lines are often indented so.
    constexpr std::uint64_t blanks = 0x2020202020202020u;
    while (line.size() - i >= 8 && load_bytes(line.data() + i, 8) == blanks) i += 8;
    while (i < line.size() && white_p(line[i])) ++i;
    // Blanks up to the end, a NUL or a comment.
    bool empty = i == line.size() || line[i] == ';' || line[i] == '\0';
    if (!a.disabled || empty) return empty;
    return inert_when_off(a, line, i);
}

}  // namespace

void assemble_lines(State& a) {
    std::size_t base = a.inputs.size() - 1;  // the frame the caller pushed
    // The last line read was not split (nor copied into a.line): messages
    // after the end of its frame show its fields, so it is split then.
    bool unsplit = false;
    const bool traced = a.verbose || a.list_p;  // options, the same all along
    while (a.inputs.size() > base) {
        if (a.end_file) {
            // .end: the rest of the innermost file, and the expansions
            // above it, are not read.
            a.end_file = false;
            bool file;
            do {
                file = !a.inputs.back().is_macro;
                end_frame(a);
            } while (!file && a.inputs.size() > base);
            continue;
        }
        if (!next_line(a)) {
            if (next_repetition(a)) continue;
            const input_frame& f = a.inputs.back();
            if (unsplit) {
                // The last line, passed over without a look, is the current
                // one for what is reported at the end of its frame.
                a.line_nbr = f.line_nbr;
                a.operand_col = 0;
                a.obj_count = 0;
                a.line_listed_p = false;
        ++a.line_serial;
                locate_line(a);
                std::string_view last = last_line(f);
                parse_fields(last, a.p);
                if (f.is_macro) a.line.assign(last);  // an expansion's end leaves the line as it was
                unsplit = false;
            }
            if (!f.is_macro) a.line.clear();
            end_frame(a);
            continue;
        }
        // Listing, tracing and collecting a macro body take every line.
        bool copied = traced || a.defining || a.repeating;
        if (!copied && inert_line(a, a.text)) {
            unsplit = true;
            continue;
        }
        unsplit = false;
        a.line_nbr = a.inputs.back().line_nbr;
        if (copied) a.line.assign(a.text);
        if (a.verbose) std::fprintf(a.out, "%4d: '%s'\n", a.line_nbr - 1, a.line.c_str());
        a.operand_col = 0;
        a.obj_count = 0;
        a.line_listed_p = false;
        ++a.line_serial;
        if (a.list_p || a.debug_p) list_record_line(a);
        locate_line(a);
        if (a.defining && collect_macro_line(a)) continue;
        if (a.repeating && collect_rept_line(a)) continue;
        if (copied && inert_line(a, a.text)) {
            unsplit = true;
            continue;
        }
        if (!copied) a.line.assign(a.text);
        parse_line(a);
        dispatch_line(a);
    }
    // Reports after the last line concern the module, not a line.
    a.diag.here = source_loc{};
    a.diag.here_frame = 0;
    a.diag.here_places = false;
}

void assemble_file(State& a, const std::string& name) {
    a.end_file = false;
    a.line_nbr = 0;
    a.local_span = ++a.next_scope;  // @ labels of one file are not seen in the next
    a.cpu = a.run_cpu;                // each file begins with the run's CPU
    if (a.debug_p) debug_file_span(a);
    std::string reason;
    if (!push_file(a, name, reason, false)) {
        file_error(a, name, "can't open input file '" + name + "'", "can't open input file: " + reason);
        return;
    }
    assemble_lines(a);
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
        a.conds.clear();
        apply_defines(a);
        a.output_p = a.pass == passes - 1;
        if (a.output_p && !side_outputs_allowed(a)) return 9;
        if (a.output_p && !gen_o_open(a, a.out_name, a.in_name[0])) return 9;
        for (const std::string& name : a.in_name) assemble_file(a, name);
        check_local_labels(a);
        bool overwrite = false;
        if (a.output_p) {
            check_condition_names(a);
            // An output may be a file first met in an .include.
            overwrite = !outputs_clear_of_inputs(a);
            if (!overwrite) put_outputs_in_place(a, gen_o_write(a));
            a.output_lock.release();
        }
        if (a.errcount != 0) std::fprintf(a.out, "%d errors\n", a.errcount);
        status = overwrite ? 9 : a.errcount != 0 ? 1 : 0;
    }
    std::fflush(a.out);
    return status;
}

namespace {

const char help_text[] =
    "Usage: orva [-g] [-k] [-l] [-M] [-n] [-o NAME] [-q] [-v] [-I DIR]... [-D NAME[=VALUE]]... FILE...\n"
    "Assembles the 6502 source FILEs, in order, into one relocatable object module\n"
    "named after NAME or the first FILE, with the extension .obj.\n"
    "\n"
    "  -o NAME    name the object file NAME.obj\n"
    "  -k         keep the object file even when errors were counted\n"
    "  -l         also write a listing file beside the object (.lst)\n"
    "  --cycles   with -l, show each instruction's cycles before its source text\n"
    "  -M         also write a make dependency file beside the object (.d)\n"
    "  -g         also write the debug information beside the object (.dbg)\n"
    "  -I DIR     look for included files in DIR after the including file's folder\n"
    "  -D NAME[=VALUE]  define NAME as the constant VALUE (1 when left out) before the first line\n"
    "  --cpu CPU  assemble for CPU: 6502 (the default), 6502x or 65c02\n"
    "  -q         quiet: nothing on standard output; messages stay on standard error\n"
    "  --strict   every warning is an error, and a name neither defined nor declared\n"
    "             with .globl is an error instead of an import\n"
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
    // Options orva does not know are ignored, and said so once the line is read.
    std::vector<std::string> unknown;
    auto ignored = [&](const std::string& arg) { unknown.push_back(arg.starts_with("--") ? arg : arg.substr(0, 2)); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--strict") {
            a.strict = true;
            continue;
        }
        if (arg == "--cycles") {
            a.list_cycles = true;
            continue;
        }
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
        if (arg == "--cpu" || arg.starts_with("--cpu=")) {
            std::optional<std::string> name;
            if (arg.size() > 5) name = arg.substr(6);
            else if (i + 1 < args.size()) name = args[++i];
            std::optional<orv::CpuKind> cpu = name ? orv::parse_cpu_kind(*name) : std::nullopt;
            if (!cpu) {
                std::fflush(a.out);
                std::fprintf(a.diag.err, "orva: %s\n",
                             name ? orv::unknown_cpu_message(*name).c_str() : "--cpu needs a CPU name: 6502, 6502x or 65c02");
                return 1;
            }
            a.run_cpu = *cpu;
            continue;
        }
        if (!arg.empty() && arg[0] == '-') {
            switch (std::tolower((unsigned char)(arg.size() > 1 ? arg[1] : '\0'))) {
            case 'n':
                std::fflush(a.out);
                orv::print_copyleft(orv::NoticeLayout::assembler);
                return 0;
            case 'o':
                if (arg.size() == 2 && i + 1 == args.size()) {
                    std::fflush(a.out);
                    std::fputs("orva: -o needs a name\n", a.diag.err);
                    return 1;
                }
                a.out_name = arg_value(args, i);
                break;
            case 'v': ++a.verbose; break;
            case 'k': a.keep_p = true; break;
            case 'l': a.list_p = true; break;
            case 'g': a.debug_p = true; break;
            case 'q': break;  // taken above, before anything is printed
            case 'i': {  // -I DIR or -IDIR: a folder searched for included files
                if (arg[1] != 'I') {  // -i stays ignored, and takes nothing, as it always did
                    ignored(arg);
                    break;
                }
                std::optional<std::string> dir = arg_value(args, i);
                if (!dir || dir->empty()) {
                    std::fflush(a.out);
                    std::fputs("orva: -I needs a folder\n", a.diag.err);
                    return 1;
                }
                a.include_dirs.push_back(*dir);
                break;
            }
            case 'd': {  // -D NAME[=VALUE] or -DNAME[=VALUE]; -d stays ignored
                if (arg[1] != 'D') {
                    ignored(arg);
                    break;
                }
                std::optional<std::string> def = arg_value(args, i);
                std::string problem = "-D needs a name";
                if (!def || def->empty() || !add_define(a, *def, problem)) {
                    std::fflush(a.out);
                    std::fprintf(a.diag.err, "orva: %s\n", problem.c_str());
                    return 1;
                }
                break;
            }
            case 'm':  // -M; -m stays ignored
                if (arg[1] == 'M') a.make_deps = true;
                else ignored(arg);
                break;
            default: ignored(arg); break;  // other letters, the s of the usage line among them
            }
            continue;
        }
        a.in_name.push_back(frob_name(arg));
        if (a.verbose) std::fprintf(a.out, "Input file %d %s\n", int(a.in_name.size()), arg.c_str());
    }
    std::fflush(a.out);
    for (const std::string& opt : unknown)
        std::fprintf(a.diag.err, a.strict ? "orva: error: option %s is not known\n"
                                           : "orva: warning: option %s is not known; it is ignored\n",
                     opt.c_str());
    if (a.strict && !unknown.empty()) return 1;  // every warning is an error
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
