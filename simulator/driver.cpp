#include "driver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

#include "cpu_kind.h"
#include "debugger/dap.h"
#include "debugger/monitor.h"
#include "debugger/profiler.h"
#include "debugger/program_symbols.h"
#include "debugger/reverse.h"
#include "devices.h"
#include "debugger/terminal_input.h"
#include "loader.h"
#include "map_reader.h"
#include "run_files.h"
#include "test_command.h"
#include "test_report.h"
#include "test_run.h"
#include "trace.h"

namespace orvsim {

namespace {

constexpr const char* version = "1.0";

constexpr const char* usage_line =
    "Usage: orvsim [-c CPU] [-b ADDR] [-f FORMAT] [-g ADDR] [-l N] [-r] [-t] [-m MAPFILE] [-d DBGFILE] [-o FILE] FILE\n";
constexpr const char* test_usage_line =
    "       orvsim --test [--test-limit N] [--filter GLOB] [--junit FILE] [--coverage FILE] [-c CPU] [--target T] IMAGE\n";

void print_help() {
    std::printf("%s%s", usage_line, test_usage_line);
    std::printf(
        "Runs a 6502 program: a linked image, loaded at its base address and\n"
        "started there, an Intel HEX, S-record or Atari file (told by their\n"
        "content), a PRG file (by its .prg name or -f prg), or with -b a raw\n"
        "memory file.\n"
        "  --target T  run FILE as the machine T runs it (no emulator of it):\n"
        "              c64  a PRG, started at its BASIC line's SYS; CHROUT ($FFD2)\n"
        "                   prints, GETIN ($FFE4) reads, the return to BASIC ends\n"
        "                   the run (status 0)\n"
        "              nes  an iNES file, from its reset vector; the PPU takes\n"
        "                   writes and is always in the vertical blank\n"
        "              rom  a 32 KiB ROM image at $8000, from its reset vector; the\n"
        "                   6551 ACIA at $5000 prints and reads\n"
        "              Any other device, ROM routine or unmapped address stops the\n"
        "              run (status 2), naming the address.\n"
        "  -c CPU      6502 (the documented NMOS opcodes, the default), 6502x\n"
        "              (NMOS with the undocumented ones) or 65c02 (WDC)\n"
        "  -b ADDR     load FILE as raw memory at ADDR (hex), up to all 64 KiB\n"
        "  -f FORMAT   read FILE as image, raw (with -b), prg, ihex, srec or xex\n"
        "  -g ADDR     start at ADDR (hex) instead of the load address\n"
        "  -l N        stop after N instructions, status 2 (default %llu; 0: no limit)\n"
        "  -r          at the end, print the registers, instructions and cycles\n"
        "  -t          trace every instruction on standard error\n"
        "  -m MAPFILE  show the names of a link map in the trace\n"
        "  -d DBGFILE  the debug information for the trace (else FILE's .dbg beside\n"
        "              it, when there is one): each line's source line and label\n"
        "  -o FILE     at the end, write the 64 KiB of memory to FILE\n"
        "  -i          debug with the monitor: commands from standard input\n"
        "  --history N with -i: keep the last N instructions for the reverse\n"
        "              commands (default: what fits 256 MiB; 0: none)\n"
        "  -p [lines]  at the end, the profile per routine (or source line) on\n"
        "              standard error\n"
        "  --dap       serve the Debug Adapter Protocol on standard input and output\n"
        "  --coverage FILE  write an lcov tracefile of the lines and branches run\n"
        "  --test      run the image's unit tests: its global labels TEST_NAME\n"
        "  --test-limit N   instructions per test (default %llu)\n"
        "  --filter GLOB    only the tests whose names match GLOB\n"
        "  --junit FILE     write the tests' results as JUnit XML\n"
        "  --help      show this text\n"
        "  --version   show the version\n"
        "Ports: a write to $F001 is output, a read of $F004 is the next input\n"
        "byte ($00 at its end), a write to $F002 ends the run with that status.\n"
        "The run ends at BRK when $FFFE-$FFFF holds zero, at a jump to itself\n"
        "and at the 65c02's WAI and STP (status 0), at an undocumented opcode of\n"
        "the 6502 and at a JAM of the 6502x (status 2).\n",
        static_cast<unsigned long long>(default_step_limit), static_cast<unsigned long long>(default_test_limit));
}

int usage_error(const std::string& why) {
    std::fprintf(stderr, "orvsim: %s\n%s", why.c_str(), usage_line);
    return 1;
}

// A 16-bit address in hex, with or without a leading $ or 0x.
bool parse_address(std::string text, std::uint16_t& out) {
    if (!text.empty() && text[0] == '$')
        text.erase(0, 1);
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
    return true;
}

bool parse_count(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(text);
    return true;
}

// Parses the options; returns -1 to go on, else the exit status.
int parse_args(State& st, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            print_help();
            return 0;
        }
        if (arg == "--version") {
            std::printf("orvsim %s\n", version);
            return 0;
        }
        if (arg == "--dap") {
            st.dap = true;
            continue;
        }
        if (arg == "--test") {
            st.test = true;
            continue;
        }
        if (arg == "--test-limit" || arg == "--filter" || arg == "--junit" || arg == "--coverage") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return usage_error(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--test-limit") {
                if (!parse_count(value, st.test_limit) || st.test_limit == 0)
                    return usage_error("bad value for --test-limit: " + value);
            } else {
                (arg == "--filter" ? st.filter : arg == "--junit" ? st.junit_file : st.coverage_file) = value;
            }
            continue;
        }
        if (arg == "-p" || arg == "-plines") {
            st.profile = true;
            if (arg == "-plines" || (i + 1 < args.size() && args[i + 1] == "lines")) {
                st.profile_lines = true;
                if (arg == "-p") ++i;
            }
            continue;
        }
        if (arg == "--history") {
            std::uint64_t n = 0;
            if (i + 1 >= args.size() || !parse_count(args[i + 1], n)) return usage_error("--history needs a count of instructions");
            st.history = n;
            ++i;
            continue;
        }
        if (arg == "-i") {
            st.monitor = true;
            continue;
        }
        if (arg == "--target" || arg.rfind("--target=", 0) == 0) {
            std::string name = arg.size() > 8 ? arg.substr(9) : "";
            if (arg.size() == 8) {
                if (i + 1 >= args.size()) return usage_error("--target needs a machine: c64, nes or rom");
                name = args[++i];
            }
            const orv::target::Target* t = orv::target::find(name);
            if (!t) return usage_error("unknown target " + name + ": the targets are " + orv::target::known_names());
            st.target = t->id;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            if (!st.file.empty()) return usage_error("one file at a time: " + arg);
            st.file = arg;
            continue;
        }
        const char opt = arg[1];
        if ((opt == 'r' || opt == 't') && arg.size() == 2) {
            (opt == 'r' ? st.registers : st.trace) = true;
            continue;
        }
        if (opt != 'b' && opt != 'c' && opt != 'd' && opt != 'f' && opt != 'g' && opt != 'l' && opt != 'm' &&
            opt != 'o')
            return usage_error("unknown option " + arg);
        // The value is attached (-b0) or the next argument (-b 0).
        std::string value;
        if (arg.size() > 2)
            value = arg.substr(2);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return usage_error(std::string("-") + opt + " needs a value");
        // An empty file name would be taken as no option at all.
        if (value.empty() && (opt == 'm' || opt == 'd' || opt == 'o'))
            return usage_error(std::string("-") + opt + " needs a value");
        bool ok = true;
        switch (opt) {
        case 'b':
            ok = parse_address(value, st.raw_at);
            st.raw = true;
            break;
        case 'g':
            ok = parse_address(value, st.start);
            st.start_given = true;
            break;
        case 'f':
            st.format = orv::fmt::parse_format(value);
            if (!st.format) return usage_error("unknown format " + value + ": the formats are " + orv::fmt::known_formats());
            break;
        case 'l':
            ok = parse_count(value, st.max_steps);
            st.limit_given = true;
            break;
        case 'c':
            if (const std::optional<orv::CpuKind> cpu = orv::parse_cpu_kind(value)) {
                st.cpu = *cpu;
                st.cpu_given = true;
            } else
                return usage_error(orv::unknown_cpu_message(value));
            break;
        case 'm': st.map_file = value; break;
        case 'd': st.debug_file = value; break;
        case 'o': st.memory_file = value; break;
        }
        if (!ok) return usage_error(std::string("bad value for -") + opt + ": " + value);
    }
    if (st.dap) {
        if (!st.file.empty() || st.monitor || st.profile || st.test || !st.coverage_file.empty() ||
            st.target != orv::target::Id::example)
            return usage_error("--dap takes no file or other option");
        return -1;
    }
    if (st.file.empty()) return usage_error("no file to run");
    if (st.format == orv::fmt::Format::raw && !st.raw) return usage_error("-f raw needs -b ADDR, the address to load at");
    if (st.raw && st.format && st.format != orv::fmt::Format::raw) return usage_error("-b loads raw memory; it cannot be used with -f " + std::string(orv::fmt::format_name(*st.format)));
    if (st.target != orv::target::Id::example && (st.raw || st.format))
        return usage_error("--target reads the machine's own file; -b and -f do not go with it");
    if (st.monitor && st.profile) return usage_error("-i and -p do not go together");
    // The monitor has its own regs; the profiler runs its own loop, untraced.
    if (st.monitor && (st.trace || st.registers || !st.memory_file.empty()))
        return usage_error("-i does not go with -t, -r or -o");
    if (st.profile && st.trace) return usage_error("-p and -t do not go together");
    if (!st.test && (!st.filter.empty() || !st.junit_file.empty() || st.test_limit != default_test_limit))
        return usage_error("--filter, --junit and --test-limit go with --test");
    if (st.test && (st.monitor || st.profile || st.trace || st.registers || !st.memory_file.empty() || st.start_given))
        return usage_error("--test does not go with -i, -p, -t, -r, -o or -g");
    if (!st.coverage_file.empty() && (st.monitor || st.profile || st.trace))
        return usage_error("--coverage does not go with -i, -p or -t");
    return -1;
}

// Puts the file into memory; "" or what is wrong with it.
std::string load_file(State& st, std::span<const std::uint8_t> file) {
    if (st.target != orv::target::Id::example) {
        st.machine->bus = bus_for(st.target);
        // Tests are called by name: where the machine would start the
        // program does not matter (a test image has no start-up module).
        return load_for(*st.machine, st.target, file,
                        st.start_given || st.test ? std::optional<std::uint16_t>(st.start) : std::nullopt);
    }
    if (st.raw) {
        if (file.size() > 0x10000) return "longer than " + std::to_string(0x10000) + " bytes";
        return load_raw(*st.machine, file, st.raw_at);
    }
    return load_program(*st.machine, file, st.file, st.format);
}

// Reads the whole file, at most limit bytes; "" or what went wrong.
std::string read_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "Can't open '" + path + "': " + std::strerror(errno);
    out.clear();
    std::size_t n = 0;
    // In steps of 64 KiB, one byte past the limit at most.
    while (n <= limit) {
        out.resize(std::min(n + 0x10000, limit + 1));
        const std::size_t got = std::fread(out.data() + n, 1, out.size() - n, f);
        n += got;
        if (got == 0 || n < out.size()) break;
    }
    const int error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    out.resize(n);
    if (error) return "Can't read '" + path + "': " + std::strerror(error);
    if (n > limit) return path + ": longer than " + std::to_string(limit) + " bytes";
    return "";
}

// The image's debug information for -t, -i and -p: the file -d names (which
// must be sound and the image's), else the image's .dbg beside it when there
// is one; a missing, stale or damaged one there is said (with what goes
// without it) and left out (a missing one only with say_missing). "" or
// why the run cannot go on. Without `without`, for a plain run, which wants
// only the CPU from it: nothing is said and nothing is fatal.
std::string image_debug_info(const State& st, std::span<const std::uint8_t> file,
                             std::optional<orv::dbg::DebugInfo>& out, const char* without, bool say_missing) {
    const bool named = !st.debug_file.empty();
    if (!named && st.raw) return "";
    const std::string path = named ? st.debug_file : orv::dbg::image_dbg_name(st.file);
    std::string text;
    if (!orv::dbg::read_whole(path, text)) {
        const int error = errno;
        if (named && without) return "Can't read '" + path + "': " + orv::dbg::read_failure(error);
        // One beside the image that is too long is said, one that is not
        // there only with say_missing.
        if (!named && without && error == EFBIG)
            std::fprintf(stderr, "orvsim: %s: %s; %s\n", path.c_str(), orv::dbg::read_failure(error).c_str(), without);
        else if (!named && without && say_missing)
            std::fprintf(stderr, "orvsim: no debug information: '%s' not found beside %s (orvbind -g writes it)\n",
                         path.c_str(), st.file.c_str());
        return "";
    }
    orv::dbg::DebugInfo info = orv::dbg::read_dbg(text);
    std::string problem = info.problem;
    if (problem.empty() && !info.image) problem = "not an image's debug information";
    if (problem.empty())
        problem = orv::dbg::stale_reason(info, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    if (problem.empty()) {
        out = std::move(info);
        return "";
    }
    if (!without) return "";
    if (named) return path + ": " + problem;
    std::fprintf(stderr, "orvsim: %s: %s; %s\n", path.c_str(), problem.c_str(), without);
    return "";
}

// The debug information for -t.
void trace_debug_info(std::optional<orv::dbg::DebugInfo> info, Trace& trace) {
    if (!info) return;
    trace.debug_labels = orv::names::from_debug_info(*info);
    // Without a map, the labels name the addresses of operands; with one,
    // its names, which the debug information tells the modules of.
    if (trace.names.labels.empty())
        trace.names = trace.debug_labels;
    else
        orv::names::take_modules(trace.names, trace.debug_labels);
    trace.debug = std::move(info);
}

}  // namespace

int run(State& st, const std::vector<std::string>& args) {
    if (const int status = parse_args(st, args); status >= 0) return status;
    if (st.dap) return dbg::run_dap(stdin, stdout);
    Machine& m = *st.machine;

    // No image or memory file is larger than the address space.
    // Intel HEX of the whole address space is some 180 KiB.
    std::vector<std::uint8_t> file;
    if (const std::string why = read_file(st.file, std::size_t(1) << 20, file); !why.empty()) {
        std::fprintf(stderr, "orvsim: %s\n", why.c_str());
        return 1;
    }
    // No output is ever written over a file the run reads or would read:
    // the image, the map, the debug file named or the one beside the image.
    orv::InputFiles inputs;
    const std::string beside = orv::dbg::image_dbg_name(st.file), plain = orv::dbg::dbg_name(st.file);
    const std::string* const read[] = {&st.file, &st.map_file, &st.debug_file, &beside, &plain};
    for (const std::string* in : read)
        if (!in->empty()) inputs.note_path(*in);
    for (const auto& [option, path] : {std::pair{"-o", &st.memory_file}, std::pair{"--junit", &st.junit_file},
                                       std::pair{"--coverage", &st.coverage_file}})
        if (!path->empty() && inputs.holds(*path)) {
            std::fprintf(stderr, "orvsim: %s %s would overwrite an input\n", option, path->c_str());
            return 1;
        }
    const std::string problem = load_file(st, file);
    if (!problem.empty()) {
        std::fprintf(stderr, "orvsim: %s: %s\n", st.file.c_str(), problem.c_str());
        return 1;
    }
    if (st.start_given) m.pc = st.start;

    Trace trace;
    if (!st.map_file.empty()) {
        std::vector<std::uint8_t> text;
        if (const std::string why = read_file(st.map_file, std::size_t(64) << 20, text); !why.empty()) {
            std::fprintf(stderr, "orvsim: %s\n", why.c_str());
            return 1;
        }
        const orv::map::LinkMap map =
            orv::map::read_map(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
        if (!map.problem.empty()) {
            std::fprintf(stderr, "orvsim: %s: %s\n", st.map_file.c_str(), map.problem.c_str());
            return 1;
        }
        trace.names = orv::names::from_map(map);
        for (const orv::map::MapSymbol& y : map.symbols)
            if (y.kind == 'A') trace.constants.emplace(y.value, y.name);
    }
    // Read once, for every use: the lines and names of -t, -i and -p, and
    // the CPU when -c names none.
    std::optional<orv::dbg::DebugInfo> info;
    const bool coverage = !st.coverage_file.empty();
    const char* without = st.trace ? "the trace shows no lines"
                          : st.monitor || st.profile || st.test || coverage ? "its lines and names are not used"
                                                                             : nullptr;
    if (without || !st.cpu_given) {
        const bool say_missing = st.trace || st.monitor || st.profile;
        if (const std::string why = image_debug_info(st, file, info, without, say_missing); !why.empty()) {
            std::fprintf(stderr, "orvsim: %s\n", why.c_str());
            return 1;
        }
    }
    if (!st.cpu_given && info)
        if (const std::optional<orv::CpuKind> cpu = orv::dbg::program_cpu(*info)) st.cpu = *cpu;
    m.cpu = st.cpu;
    // The program's bytes as loaded, which the coverage report decodes.
    std::unique_ptr<Machine> loaded;
    if (!st.coverage_file.empty()) loaded = std::make_unique<Machine>(m);
    if (st.trace) trace_debug_info(std::move(info), trace);

    m.out = stdout;
    m.in = stdin;
    dbg::Symbols symbols;
    if (st.monitor || st.profile || st.test || coverage) {
        if (!st.map_file.empty()) {
            if (const std::string why = dbg::load_map_symbols(symbols, st.map_file); !why.empty()) {
                std::fprintf(stderr, "orvsim: %s\n", why.c_str());
                return 1;
            }
        }
        if (info) dbg::add_debug_info(symbols, std::move(*info));
        dbg::finish_symbols(symbols);
    }
    if (coverage && !symbols.has_info) {
        std::fprintf(stderr, "orvsim: %s: --coverage needs the image's debug information (%s, or -d)\n",
                     st.file.c_str(), orv::dbg::image_dbg_name(st.file).c_str());
        return 1;
    }
    if (st.test) return test::test_command(st, symbols);
    if (st.monitor) {
        dbg::Debugger d(m);
        d.syms = std::move(symbols);
        // The monitor's runs go on until a stop; Ctrl-C pauses them.
        d.max_steps = st.limit_given ? st.max_steps : 0;
        dbg::set_history(d, st.history ? *st.history : dbg::default_history_steps());
        const bool terminal = isatty(0) == 1;
        return dbg::run_monitor(d, {stdin, stdout, terminal, terminal ? dbg::history_file() : ""});
    }
    // The profiler counts in a run loop of its own; without it, the core's.
    std::unique_ptr<dbg::Profile> profile;
    if (st.profile) profile = std::make_unique<dbg::Profile>();
    // So does coverage.
    std::unique_ptr<test::Counts> counts;
    if (coverage) counts = std::make_unique<test::Counts>();
    const Tracer tracer{trace_before, &trace};
    const Stop stop = profile  ? dbg::run_profiled(m, st.max_steps, *profile)
                      : counts ? test::run_counted(m, st.max_steps, *counts)
                               : orvsim::run(m, st.max_steps, st.trace ? &tracer : nullptr);
    std::fflush(stdout);

    const std::string message = describe_stop(m, stop, st.max_steps);
    if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
    // Unless -c named the CPU, what would have run the opcode.
    if (const std::string hint = stop_hint(m, stop); !hint.empty() && !st.cpu_given)
        std::fprintf(stderr, "orvsim: %s\n", hint.c_str());
    if (st.registers)
        std::fprintf(stderr, "PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X instructions=%llu cycles=%llu\n", m.pc, m.a,
                     m.x, m.y, m.s, m.p, static_cast<unsigned long long>(m.instructions),
                     static_cast<unsigned long long>(m.cycles));
    if (profile) std::fputs(dbg::profile_report(*profile, symbols, st.profile_lines).c_str(), stderr);
    // The coverage report and the memory file are one set of outputs.
    std::vector<std::pair<std::string, std::string>> outputs;
    if (counts) outputs.emplace_back(st.coverage_file, test::lcov_trace(symbols.info, *loaded, *counts));
    if (!st.memory_file.empty()) outputs.emplace_back(st.memory_file, std::string(m.mem.begin(), m.mem.end()));
    if (!outputs.empty()) {
        if (const std::string why = test::write_outputs(outputs); !why.empty()) {
            std::fprintf(stderr, "orvsim: %s\n", why.c_str());
            return 1;
        }
    }
    return exit_status_of(m, stop);
}

}  // namespace orvsim
