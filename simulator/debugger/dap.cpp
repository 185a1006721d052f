#include "dap.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "cpu_kind.h"
#include "disassembler.h"
#include "debugger.h"
#include "examine.h"
#include "loader.h"
#include "message_framing.h"
#include "program_symbols.h"
#include "reverse.h"

namespace orvsim::dbg {

namespace {

using nlohmann::json;
using orv::framing::Inbox;
using orv::framing::Incoming;
using orv::framing::next_message;
using orv::framing::start_reader;
using orv::framing::write_message;

// Instructions run between two looks at the input while the program runs.
constexpr std::uint64_t batch = 200'000;

// Variables references: the registers, the flags, and from data_base up
// the labels of a frame's routine (data_base + frame index).
constexpr int registers_ref = 1, flags_ref = 2, data_base = 100;

// The most line breakpoints one setBreakpoints sets in one source.
constexpr std::size_t max_source_breakpoints = 65536;

// A request that cannot be served; its text goes back in the response.
struct Refusal {
    std::string message;
};

struct Session {
    std::FILE* out = nullptr;
    int seq = 1;
    bool gone = false;  // the output failed or the client disconnected
    std::unique_ptr<Machine> machine;
    std::unique_ptr<Debugger> d;
    bool launched = false, configured = false, started = false;
    bool stop_on_entry = false;
    bool running = false;
    Run run;
    std::string program;
    json launch_args;  // for restart
    // Breakpoint numbers by the kind of request that set them.
    std::map<std::string, std::vector<int>> source_breaks;  // by source path
    std::vector<int> function_breaks, instruction_breaks, data_breaks;
};

void send(Session& s, json message) {
    if (s.gone) return;
    message["seq"] = s.seq++;
    if (!write_message(s.out, message)) s.gone = true;
}

void send_event(Session& s, const std::string& event, json body = nullptr) {
    json e = {{"type", "event"}, {"event", event}};
    if (!body.is_null()) e["body"] = std::move(body);
    send(s, std::move(e));
}

// A whole number in a client's message: a number of either kind with no
// fraction, from lo to hi; anything else is refused by name (a cast of a
// larger one is undefined).
long long whole_number(const json& value, const char* what, long long lo, long long hi) {
    const std::string out_of_range = std::string(what) + " is out of range: " + value.dump();
    long long n = 0;
    if (value.is_number_unsigned()) {
        if (value.get<unsigned long long>() > static_cast<unsigned long long>(hi)) throw Refusal{out_of_range};
        n = static_cast<long long>(value.get<unsigned long long>());
    } else if (value.is_number_integer()) {
        n = value.get<long long>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        if (d < -1e18 || d > 1e18) throw Refusal{out_of_range};
        n = static_cast<long long>(d);
        if (static_cast<double>(n) != d) throw Refusal{std::string(what) + " is not a whole number"};
    } else {
        throw Refusal{std::string(what) + " is not a whole number"};
    }
    if (n < lo || n > hi) throw Refusal{out_of_range};
    return n;
}

// The argument key as a whole number, fallback when it is left out.
long long whole_arg(const json& args, const char* key, long long fallback, long long lo, long long hi) {
    return args.contains(key) ? whole_number(args[key], key, lo, hi) : fallback;
}

constexpr long long no_limit = 1LL << 53;  // beyond every count that means something

// The request's seq, 0 when it has none that fits an int.
int request_seq(const json& request) {
    if (!request.is_object() || !request.contains("seq")) return 0;
    const json& seq = request["seq"];
    if (!seq.is_number_integer()) return 0;
    if (seq.is_number_unsigned()) return seq.get<unsigned long long>() <= 0x7FFFFFFF ? seq.get<int>() : 0;
    const long long v = seq.get<long long>();
    return v >= -0x7FFFFFFF && v <= 0x7FFFFFFF ? static_cast<int>(v) : 0;
}

void respond(Session& s, const json& request, json body = nullptr) {
    json r = {{"type", "response"},
              {"request_seq", request_seq(request)},
              {"success", true},
              {"command", request.value("command", "")}};
    if (!body.is_null()) r["body"] = std::move(body);
    send(s, std::move(r));
}

void respond_error(Session& s, int request_seq, const std::string& command, const std::string& message) {
    send(s, {{"type", "response"},
             {"request_seq", request_seq},
             {"success", false},
             {"command", command},
             {"message", message},
             {"body", {{"error", {{"id", 1}, {"format", message}}}}}});
}

std::string hex_ref(unsigned addr) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", addr & 0xFFFF);
    return buf;
}

std::string hex_byte(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%02X", v & 0xFF);
    return buf;
}

std::string hex_word(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", v & 0xFFFF);
    return buf;
}

Debugger& debugger(Session& s) {
    if (!s.d) throw Refusal{"no program has been launched"};
    return *s.d;
}

// An address as a client writes a memory reference: 0x1234, $1234 or decimal.
unsigned parse_reference(const json& value) {
    if (value.is_number_integer()) return static_cast<unsigned>(whole_number(value, "a memory reference", 0, 0xFFFF));
    if (!value.is_string()) throw Refusal{"a memory reference is a string"};
    const auto n = parse_number(value.get<std::string>());
    if (!n || *n > 0xFFFF) throw Refusal{"bad memory reference: " + value.get<std::string>()};
    return *n;
}

void flush_output(Session& s) {
    if (!s.machine || s.machine->output.empty()) return;
    send_event(s, "output", {{"category", "stdout"}, {"output", s.machine->output}});
    s.machine->output.clear();
}

// --- the run ---------------------------------------------------------------

void begin_run(Session& s, Mode mode) {
    Debugger& d = debugger(s);
    if (ended(d)) throw Refusal{"the program has ended"};
    s.run = Run{};
    s.run.mode = mode;
    s.running = true;
}

void report_stop(Session& s, const StopInfo& stop) {
    flush_output(s);
    Debugger& d = *s.d;
    if (stop.reason == Reason::ended) {
        const std::string why = describe_stop(d.m, d.end, d.max_steps);
        if (!why.empty()) send_event(s, "output", {{"category", "console"}, {"output", why + "\n"}});
        if (const std::string hint = stop_hint(d.m, d.end); !hint.empty())
            send_event(s, "output", {{"category", "console"}, {"output", hint + "\n"}});
        send_event(s, "exited", {{"exitCode", exit_status(d)}});
        send_event(s, "terminated");
        return;
    }
    json body = {{"threadId", 1}, {"allThreadsStopped", true}};
    switch (stop.reason) {
    case Reason::breakpoint:
        body["reason"] = "breakpoint";
        body["hitBreakpointIds"] = {stop.id};
        break;
    case Reason::watchpoint:
        body["reason"] = "data breakpoint";
        body["hitBreakpointIds"] = {stop.id};
        break;
    case Reason::history_start: body["reason"] = "step"; break;
    case Reason::pause: body["reason"] = "pause"; break;
    case Reason::entry: body["reason"] = "entry"; break;
    default: body["reason"] = "step"; break;
    }
    body["description"] = describe(d, stop);
    send_event(s, "stopped", std::move(body));
}

// Runs one batch of the program; reports the stop when it came.
void run_batch(Session& s) {
    const StopInfo stop = resume(*s.d, s.run, batch);
    if (stop.reason == Reason::running) {
        flush_output(s);
        return;
    }
    s.running = false;
    report_stop(s, stop);
}

void start_if_ready(Session& s) {
    if (!s.launched || !s.configured || s.started) return;
    s.started = true;
    if (s.stop_on_entry)
        report_stop(s, {Reason::entry});
    else
        begin_run(s, Mode::cont);
}

// --- requests ----------------------------------------------------------------

json capabilities() {
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsConditionalBreakpoints", true},
            {"supportsHitConditionalBreakpoints", true},
            {"supportsLogPoints", true},
            {"supportsStepBack", true},
            {"supportsDataBreakpoints", true},
            {"supportsRestartRequest", true},
            {"supportsSetExpression", true},
            {"supportsLoadedSourcesRequest", true},
            {"supportsFunctionBreakpoints", true},
            {"supportsInstructionBreakpoints", true},
            {"supportsEvaluateForHovers", true},
            {"supportsReadMemoryRequest", true},
            {"supportsWriteMemoryRequest", true},
            {"supportsDisassembleRequest", true},
            {"supportsSteppingGranularity", true},
            {"supportsSetVariable", true},
            {"supportsTerminateRequest", true}};
}

std::string read_whole(const std::string& path, std::vector<std::uint8_t>& bytes) {
    // A FIFO or a device would leave the session waiting or reading on.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path + ": not a regular file";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "Can't open '" + path + "'";
    // One byte past the longest program file at most (Intel HEX of all the
    // address space is some 180 KiB): an endless file is not read on.
    constexpr std::size_t longest = std::size_t(1) << 20;
    bytes.resize(longest + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > longest) return path + ": too long for a program file";
    return "";
}

// The program loaded as a launch's arguments say, its CPU and input set.
std::unique_ptr<Machine> load_machine(Session& s, const json& args) {
    auto machine = std::make_unique<Machine>();
    std::vector<std::uint8_t> bytes;
    if (std::string why = read_whole(s.program, bytes); !why.empty()) throw Refusal{why};
    if (std::string why = load_program(*machine, bytes, s.program, std::nullopt); !why.empty())
        throw Refusal{s.program + ": " + why};
    if (args.contains("cpu")) {
        if (!args["cpu"].is_string()) throw Refusal{"cpu is a name"};
        const auto cpu = orv::parse_cpu_kind(args["cpu"].get<std::string>());
        if (!cpu) throw Refusal{orv::unknown_cpu_message(args["cpu"].get<std::string>())};
        machine->cpu = *cpu;
    }
    // The program's input: the launch's args, one line each, or a string as it is.
    if (args.contains("args")) {
        const json& a = args["args"];
        if (a.is_string())
            machine->input = a.get<std::string>();
        else if (a.is_array())
            for (const json& line : a) machine->input += (line.is_string() ? line.get<std::string>() : line.dump()) + "\n";
        else
            throw Refusal{"args is a string or a list of strings"};
    }
    return machine;
}

// restart: the program loaded again and run from its start, with the
// breakpoints, watchpoints and the CPU of the session.
void restart(Session& s) {
    Debugger& d = debugger(s);
    std::unique_ptr<Machine> fresh = load_machine(s, s.launch_args);
    fresh->cpu = s.machine->cpu;
    *s.machine = std::move(*fresh);
    d.frames.clear();
    d.end = Stop::none;
    set_history(d, d.history.capacity);
    for (Breakpoint& b : d.breaks) b.hits = 0;
    s.running = false;
}

void launch(Session& s, const json& args) {
    if (s.launched) throw Refusal{"already launched"};
    if (!args.contains("program") || !args["program"].is_string()) throw Refusal{"launch needs a program"};
    s.program = args["program"].get<std::string>();
    std::unique_ptr<Machine> machine = load_machine(s, args);
    s.launch_args = args;
    auto d = std::make_unique<Debugger>(*machine);
    if (args.contains("map")) {
        if (!args["map"].is_string()) throw Refusal{"map is a file name"};
        if (std::string why = load_map_symbols(d->syms, args["map"].get<std::string>()); !why.empty())
            throw Refusal{why};
    }
    if (args.contains("dbg") && !args["dbg"].is_string()) throw Refusal{"dbg is a file name"};
    const std::string dbg_file = args.value("dbg", "");
    const std::string problem = load_image_debug_info(d->syms, s.program, dbg_file);
    // A named file must be sound; one found beside the image need not be.
    if (!problem.empty() && !dbg_file.empty()) throw Refusal{problem};
    // Without a cpu named, the one the .dbg records for the program's modules.
    if (!args.contains("cpu") && d->syms.has_info)
        if (const std::optional<orv::CpuKind> cpu = orv::dbg::program_cpu(d->syms.info)) machine->cpu = *cpu;
    finish_symbols(d->syms);
    // The history for stepBack and reverseContinue: `history` instructions.
    std::size_t history = default_history_steps();
    if (args.contains("history")) history = static_cast<std::size_t>(whole_number(args["history"], "history", 0, 1LL << 40));
    set_history(*d, history);
    d->say = [&s](const std::string& text) {
        flush_output(s);
        send_event(s, "output", {{"category", "console"}, {"output", text + "\n"}});
    };
    s.stop_on_entry = args.value("stopOnEntry", false);
    s.machine = std::move(machine);
    s.d = std::move(d);
    s.launched = true;
    if (!problem.empty()) send_event(s, "output", {{"category", "console"}, {"output", problem + "\n"}});
}

json source_of(const Debugger& d, int file) {
    const SourceFile& f = d.syms.files[static_cast<std::size_t>(file)];
    json src = {{"name", f.name}};
    src["path"] = f.path.empty() ? f.name : f.path;
    return src;
}

json breakpoint_json(const Debugger& d, const Breakpoint* b, const std::string& why) {
    if (!b) return {{"verified", false}, {"message", why}};
    json j = {{"verified", true}, {"id", b->id}, {"instructionReference", hex_ref(b->addrs[0])}};
    // A line breakpoint answers with the line it uses, which may be a line
    // of a macro's body; any other with the line of its address.
    if (b->file >= 0) {
        j["line"] = b->line;
        j["source"] = source_of(d, b->file);
    } else if (const LineEntry* e = line_at(d.syms, b->addrs[0])) {
        j["line"] = e->line;
        j["source"] = source_of(d, e->file);
    }
    return j;
}

void drop_breaks(Debugger& d, std::vector<int>& ids) {
    delete_points(d, ids);
    ids.clear();
}

// A client's condition, hit condition ("N" or ">= N": from the Nth hit on)
// and log message for breakpoint id; false with why set when one is wrong.
bool refine_breakpoint(Debugger& d, int id, const json& wanted, std::string& why) {
    auto text = [&](const char* key) {
        if (!wanted.contains(key)) return std::string();
        if (!wanted[key].is_string()) throw Refusal{std::string(key) + " is a string"};
        return wanted[key].get<std::string>();
    };
    const std::string condition = text("condition"), hits = text("hitCondition"), log = text("logMessage");
    if (!condition.empty() && !set_condition(d, id, condition, why)) return false;
    Breakpoint& b = *find_breakpoint(d, id);
    if (!hits.empty()) {
        std::string count = hits;
        if (count.rfind(">=", 0) == 0) count.erase(0, 2);
        while (!count.empty() && count.front() == ' ') count.erase(0, 1);
        while (!count.empty() && count.back() == ' ') count.pop_back();
        const auto n = parse_number(count);
        if (!n) {
            why = "a hit condition is a count: N or >= N, not " + hits;
            return false;
        }
        b.stop_at_hit = *n;
    }
    if (!log.empty() && !set_log_message(b, d.syms, log, why)) return false;
    why.clear();
    return true;
}

// Why a line breakpoint cannot be set, without the source's path: the
// answer names its line already, and a request of many lines is answered
// in a small multiple of its own size.
std::string unverified_reason(std::string why, const std::string& path, unsigned line) {
    const std::string location = path + ":" + std::to_string(line);
    if (why.size() >= location.size() && why.compare(why.size() - location.size(), location.size(), location) == 0)
        return why.substr(0, why.size() - location.size()) + "line " + std::to_string(line);
    if (!path.empty())
        if (const std::size_t at = why.find(path); at != std::string::npos) why.replace(at, path.size(), "this source");
    return why;
}

json set_breakpoints(Session& s, const json& args) {
    Debugger& d = debugger(s);
    const json& source = args.at("source");
    const std::string path = source.value("path", source.value("name", ""));
    const bool objects = args.contains("breakpoints");
    const json* list = objects ? &args["breakpoints"] : args.contains("lines") ? &args["lines"] : nullptr;
    // Refused before anything changes, so that the source keeps its breakpoints.
    if (list && list->size() > max_source_breakpoints)
        throw Refusal{"more than " + std::to_string(max_source_breakpoints) + " breakpoints in one source"};
    std::vector<unsigned> lines;
    if (list && objects)
        for (const json& b : *list) lines.push_back(static_cast<unsigned>(whole_number(b.at("line"), "line", 0, 0xFFFFFFFF)));
    else if (list)
        for (const json& l : *list) lines.push_back(static_cast<unsigned>(whole_number(l, "line", 0, 0xFFFFFFFF)));
    std::vector<int>& ids = s.source_breaks[path];
    drop_breaks(d, ids);
    json out = json::array();
    const json none = json::object();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const unsigned line = lines[i];
        std::string why;
        const Breakpoint* b = add_breakpoint(d, path + ":" + std::to_string(line), why);
        const json& wanted = args.contains("breakpoints") ? args["breakpoints"][i] : none;
        if (b && !refine_breakpoint(d, b->id, wanted, why)) {
            delete_point(d, b->id);
            b = nullptr;
        }
        if (b) ids.push_back(b->id);
        json j = breakpoint_json(d, b, b ? why : unverified_reason(why, path, line));
        if (!b) j["line"] = line;
        out.push_back(std::move(j));
    }
    return {{"breakpoints", out}};
}

json set_function_breakpoints(Session& s, const json& args) {
    Debugger& d = debugger(s);
    drop_breaks(d, s.function_breaks);
    json out = json::array();
    for (const json& b : args.at("breakpoints")) {
        std::string why;
        const Breakpoint* p = add_breakpoint(d, b.at("name").get<std::string>(), why);
        if (p) s.function_breaks.push_back(p->id);
        out.push_back(breakpoint_json(d, p, why));
    }
    return {{"breakpoints", out}};
}

json set_instruction_breakpoints(Session& s, const json& args) {
    Debugger& d = debugger(s);
    drop_breaks(d, s.instruction_breaks);
    json out = json::array();
    for (const json& b : args.at("breakpoints")) {
        const unsigned at =
            static_cast<unsigned>(parse_reference(b.at("instructionReference")) + whole_arg(b, "offset", 0, -no_limit, no_limit)) &
            0xFFFF;
        std::string why;
        const Breakpoint* p = add_breakpoint(d, hex_word(at), why);
        if (p) s.instruction_breaks.push_back(p->id);
        out.push_back(breakpoint_json(d, p, why));
    }
    return {{"breakpoints", out}};
}

json stack_trace(Session& s, const json& args) {
    Debugger& d = debugger(s);
    const std::vector<std::uint16_t> addrs = stack_addresses(d);
    const auto first = static_cast<std::size_t>(whole_arg(args, "startFrame", 0, 0, no_limit));
    const auto levels = static_cast<std::size_t>(whole_arg(args, "levels", 0, 0, no_limit));
    json frames = json::array();
    for (std::size_t i = first; i < addrs.size() && (levels == 0 || i < first + levels); ++i) {
        const unsigned at = addrs[i];
        const Label* routine = routine_at(d.syms, at);
        json f = {{"id", i + 1},
                  {"name", routine ? routine->name : hex_word(at)},
                  {"instructionPointerReference", hex_ref(at)},
                  {"line", 0},
                  {"column", 0}};
        if (const LineEntry* e = line_at(d.syms, at)) {
            f["source"] = source_of(d, e->file);
            f["line"] = e->line;
            f["column"] = 1;
        } else {
            f["presentationHint"] = "subtle";
        }
        frames.push_back(std::move(f));
    }
    return {{"stackFrames", frames}, {"totalFrames", addrs.size()}};
}

json scopes(Session& s, const json& args) {
    Debugger& d = debugger(s);
    const int frame = static_cast<int>(whole_number(args.at("frameId"), "frameId", -0x7FFFFFFF, 0x7FFFFFFF));
    if (frame < 1 || static_cast<std::size_t>(frame) > stack_addresses(d).size()) throw Refusal{"no such frame"};
    return {{"scopes",
             {{{"name", "Registers"}, {"variablesReference", registers_ref}, {"expensive", false}},
              {{"name", "Flags"}, {"variablesReference", flags_ref}, {"expensive", false}},
              {{"name", "Data"}, {"variablesReference", data_base + frame - 1}, {"expensive", false}}}}};
}

json variable(const std::string& name, const std::string& value, int ref = 0) {
    return {{"name", name}, {"value", value}, {"variablesReference", ref}};
}

// The data of the routine around at: the labels that its instructions
// (from its label to the next routine's) name as operands, other than jump
// and call targets, each with the byte and word there.
json routine_data(const Debugger& d, unsigned at) {
    json out = json::array();
    const Label* routine = routine_at(d.syms, at);
    if (!routine) return out;
    unsigned end = routine->addr + 0x100;
    for (const Label& l : d.syms.labels)
        if (!l.local && l.addr > routine->addr) {
            end = std::min(end, l.addr);
            break;
        }
    std::vector<unsigned> seen;
    for (unsigned a = routine->addr; a < end && a <= 0xFFFF;) {
        std::uint8_t bytes[3];
        for (unsigned i = 0; i < 3; ++i) bytes[i] = d.m.mem[(a + i) & 0xFFFF];
        const orv::dis::Insn insn = orv::dis::decode_insn(bytes, static_cast<std::uint16_t>(a), d.m.cpu);
        a += insn.length;
        if (!insn.op->name) continue;
        const orv::dis::Mode mode = insn.op->mode;
        const std::string_view name = insn.op->name;
        if (mode == orv::dis::Mode::imp || mode == orv::dis::Mode::acc || mode == orv::dis::Mode::imm ||
            mode == orv::dis::Mode::rel || name == "JSR" || name == "JMP")
            continue;
        const unsigned target = mode == orv::dis::Mode::zprel ? insn.bytes[1] : insn.value;
        const Label* l = label_at_or_below(d.syms, target);
        if (!l || l->addr != target || std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
        seen.push_back(target);
        const std::uint8_t b = d.m.mem[target];
        const unsigned w = b | d.m.mem[(target + 1) & 0xFFFF] << 8;
        json v = variable(l->name, hex_byte(b) + " (word " + hex_word(w) + ")");
        v["memoryReference"] = hex_ref(target);
        v["evaluateName"] = l->name;
        out.push_back(std::move(v));
    }
    return out;
}

json variables(Session& s, const json& args) {
    Debugger& d = debugger(s);
    const int ref =
        static_cast<int>(whole_number(args.at("variablesReference"), "variablesReference", -0x7FFFFFFF, 0x7FFFFFFF));
    const Machine& m = d.m;
    json out = json::array();
    if (ref == registers_ref) {
        out.push_back(variable("A", hex_byte(m.a)));
        out.push_back(variable("X", hex_byte(m.x)));
        out.push_back(variable("Y", hex_byte(m.y)));
        out.push_back(variable("S", hex_byte(m.s)));
        out.push_back(variable("P", hex_byte(m.p) + " " + flags_text(m.p)));
        out.push_back(variable("PC", hex_word(m.pc)));
        out.push_back(variable("cycles", std::to_string(m.cycles)));
    } else if (ref == flags_ref) {
        for (const char* f : {"N", "V", "D", "I", "Z", "C"})
            out.push_back(variable(f, std::to_string(*register_value(m, f))));
    } else if (ref >= data_base) {
        const std::vector<std::uint16_t> addrs = stack_addresses(d);
        const auto frame = static_cast<std::size_t>(ref - data_base);
        if (frame >= addrs.size()) throw Refusal{"no such variables"};
        out = routine_data(d, addrs[frame]);
    } else {
        throw Refusal{"no such variables"};
    }
    return {{"variables", out}};
}

json set_variable(Session& s, const json& args) {
    Debugger& d = debugger(s);
    const std::string name = args.at("name").get<std::string>();
    const auto v = parse_number(args.at("value").get<std::string>());
    if (!v) throw Refusal{"bad value: " + args["value"].get<std::string>()};
    const auto done = set_register(d.m, name, *v);
    if (done) {
        if (!*done) throw Refusal{"the value does not fit: " + args["value"].get<std::string>()};
        return {{"value", name == "PC" ? hex_word(*register_value(d.m, name)) : hex_byte(*register_value(d.m, name))}};
    }
    // A label of the Data scope: the byte there.
    const Resolved r = resolve_location(d.syms, name);
    if (r.addrs.empty()) throw Refusal{"cannot set " + name};
    if (*v > 0xFF) throw Refusal{"the value does not fit in a byte: " + args["value"].get<std::string>()};
    d.m.mem[r.addrs[0]] = static_cast<std::uint8_t>(*v);
    const unsigned w = *v | d.m.mem[(r.addrs[0] + 1) & 0xFFFF] << 8;
    return {{"value", hex_byte(*v) + " (word " + hex_word(w) + ")"}};
}

// The bytes a label names: up to the next label, 256 at most.
unsigned label_length(const Debugger& d, unsigned at) {
    for (const Label& l : d.syms.labels)
        if (l.addr > at) return std::min(l.addr - at, 256u);
    return std::min(0x10000 - at, 256u);
}

// dataBreakpointInfo: a label's bytes (or an address's byte) as a dataId
// "ADDR,LEN" that setDataBreakpoints takes.
json data_breakpoint_info(Session& s, const json& args) {
    Debugger& d = debugger(s);
    const std::string name = args.at("name").get<std::string>();
    const Resolved r = resolve_location(d.syms, name);
    if (r.addrs.empty()) return {{"dataId", nullptr}, {"description", r.why}};
    const unsigned at = r.addrs[0];
    const bool label = label_at_or_below(d.syms, at) && label_at_or_below(d.syms, at)->addr == at;
    const unsigned length = label ? label_length(d, at) : 1;
    return {{"dataId", hex_word(at) + "," + std::to_string(length)},
            {"description", name + " (" + hex_word(at) + "-" + hex_word(at + length - 1) + ")"},
            {"accessTypes", {"write", "read"}},
            {"canPersist", false}};
}

json set_data_breakpoints(Session& s, const json& args) {
    Debugger& d = debugger(s);
    drop_breaks(d, s.data_breaks);
    json out = json::array();
    for (const json& b : args.at("breakpoints")) {
        const std::string id = b.at("dataId").get<std::string>();
        const auto comma = id.find(',');
        const auto length = comma == std::string::npos ? std::optional<unsigned>(1) : parse_number(id.substr(comma + 1));
        std::string why = "bad dataId: " + id;
        const Watchpoint* w = length ? add_watchpoint(d, id.substr(0, comma), *length, b.value("accessType", "write") == "read", why)
                                     : nullptr;
        if (!w) {
            out.push_back({{"verified", false}, {"message", why}});
            continue;
        }
        s.data_breaks.push_back(w->id);
        out.push_back({{"verified", true}, {"id", w->id}});
    }
    return {{"breakpoints", out}};
}

// setExpression: a register or flag, a byte of memory ([ADDR]) or a label's byte.
json set_expression(Session& s, const json& args) {
    Debugger& d = debugger(s);
    std::string target = args.at("expression").get<std::string>();
    const std::string value = args.at("value").get<std::string>();
    std::string why;
    const auto e = parse_expression(d.syms, value, why);
    const auto v = e ? evaluate(*e, d.m, why) : std::nullopt;
    if (!v) throw Refusal{why};
    if (const auto done = set_register(d.m, target, static_cast<unsigned>(*v))) {
        if (!*done || *v < 0) throw Refusal{"the value does not fit: " + value};
        const unsigned now = *register_value(d.m, target);
        return {{"value", target == "PC" || target == "pc" ? hex_word(now) : hex_byte(now)}};
    }
    if (target.size() > 2 && target.front() == '[' && target.back() == ']') target = target.substr(1, target.size() - 2);
    const Resolved r = resolve_location(d.syms, target, &d.m);
    if (r.addrs.empty()) throw Refusal{r.why};
    if (*v < 0 || *v > 0xFF) throw Refusal{"the value does not fit in a byte: " + value};
    d.m.mem[r.addrs[0]] = static_cast<std::uint8_t>(*v);
    return {{"value", hex_byte(static_cast<unsigned>(*v))}};
}

json loaded_sources(Session& s) {
    Debugger& d = debugger(s);
    json out = json::array();
    for (std::size_t i = 0; i < d.syms.files.size(); ++i) out.push_back(source_of(d, static_cast<int>(i)));
    return {{"sources", out}};
}

json evaluate(Session& s, const json& args) {
    Debugger& d = debugger(s);
    std::string text = args.at("expression").get<std::string>();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (const auto r = register_value(d.m, text))
        return {{"result", text == "PC" || text == "pc" ? hex_word(*r) : hex_byte(*r)}, {"variablesReference", 0}};
    // A label: its address and bytes, which a client can read on.
    const std::string name = canonical_name(text);
    for (const Label& l : d.syms.labels) {
        if (canonical_name(l.name) != name) continue;
        std::string bytes;
        for (unsigned i = 0; i < std::min(label_length(d, l.addr), 8u); ++i)
            bytes += (i ? " " : "") + hex_byte(d.m.mem[(l.addr + i) & 0xFFFF]).substr(1);
        return {{"result", hex_word(l.addr) + ": " + hex_byte(d.m.mem[l.addr]) + " (bytes " + bytes + ")"},
                {"memoryReference", hex_ref(l.addr)},
                {"variablesReference", 0}};
    }
    // Anything else: an expression's value ([ADDR], a constant, arithmetic).
    std::string why;
    const auto e = parse_expression(d.syms, text, why);
    const auto v = e ? evaluate(*e, d.m, why) : std::nullopt;
    if (!v) throw Refusal{why};
    return {{"result", hex_value(*v)}, {"variablesReference", 0}};
}

json read_memory(Session& s, const json& args) {
    Debugger& d = debugger(s);
    const long long start = static_cast<long long>(parse_reference(args.at("memoryReference"))) +
                            whole_arg(args, "offset", 0, -no_limit, no_limit);
    const long long count = whole_number(args.at("count"), "count", -no_limit, no_limit);
    if (count < 0) throw Refusal{"count is negative"};
    // Addresses outside 64 KiB are unreadable.
    const long long from = std::max(0LL, start), to = std::min(0x10000LL, start + count);
    std::vector<unsigned char> bytes;
    for (long long a = from; a < to; ++a) bytes.push_back(d.m.mem[static_cast<std::size_t>(a)]);
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(n));
    return {{"address", hex_ref(static_cast<unsigned>(from))},
            {"data", encoded},
            {"unreadableBytes", count - static_cast<long long>(bytes.size())}};
}

json write_memory(Session& s, const json& args) {
    Debugger& d = debugger(s);
    const long long start = static_cast<long long>(parse_reference(args.at("memoryReference"))) +
                            whole_arg(args, "offset", 0, -no_limit, no_limit);
    std::string data = args.at("data").get<std::string>();
    std::vector<unsigned char> bytes(3 * (data.size() / 4) + 3);
    const int n = data.empty() ? 0
                               : EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                                 static_cast<int>(data.size()));
    if (n < 0 || data.size() % 4 != 0) throw Refusal{"data is not base64"};
    // The decoder counts the padding as bytes.
    std::size_t size = static_cast<std::size_t>(n);
    for (std::size_t i = data.size(); i > 0 && data[i - 1] == '=' && size > 0; --i) --size;
    if (start < 0 || start + static_cast<long long>(size) > 0x10000) throw Refusal{"memory ends at $FFFF"};
    for (std::size_t i = 0; i < size; ++i) d.m.mem[static_cast<std::size_t>(start) + i] = bytes[i];
    return {{"offset", 0}, {"bytesWritten", size}};
}

json disassemble_request(Session& s, const json& args) {
    Debugger& d = debugger(s);
    long long at = static_cast<long long>(parse_reference(args.at("memoryReference"))) +
                   whole_arg(args, "offset", 0, -no_limit, no_limit);
    const long long skip = whole_arg(args, "instructionOffset", 0, -no_limit, no_limit);
    const long long count = whole_number(args.at("instructionCount"), "instructionCount", -no_limit, no_limit);
    if (count < 0 || count > 0x10000) throw Refusal{"bad instructionCount"};
    // Backwards by whole bytes: 6502 code cannot be decoded backwards exactly.
    if (skip < 0) at += skip;
    long long wanted = count;
    json out = json::array();
    for (long long i = 0; i < (skip > 0 ? skip : 0) && at < 0x10000; ++i) at += disassemble(d, static_cast<unsigned>(at)).length;
    for (; wanted > 0; --wanted) {
        if (at < 0 || at > 0xFFFF) {
            out.push_back({{"address", hex_ref(static_cast<unsigned>(at & 0xFFFF))}, {"instruction", "??"}, {"presentationHint", "invalid"}});
            ++at;
            continue;
        }
        const Disassembled insn = disassemble(d, static_cast<unsigned>(at));
        json j = {{"address", hex_ref(static_cast<unsigned>(at))},
                  {"instructionBytes", insn.bytes},
                  {"instruction", insn.text}};
        if (const Label* l = label_at_or_below(d.syms, static_cast<unsigned>(at)); l && l->addr == at) j["symbol"] = l->name;
        if (const LineEntry* e = line_at(d.syms, static_cast<unsigned>(at))) {
            j["location"] = source_of(d, e->file);
            j["line"] = e->line;
        }
        out.push_back(std::move(j));
        at += insn.length;
    }
    return {{"instructions", out}};
}

// Serves one request; false ends the session.
bool handle(Session& s, const json& req) {
    const std::string command = req.at("command").get<std::string>();
    const json args = req.contains("arguments") && req["arguments"].is_object() ? req["arguments"] : json::object();
    if (command == "initialize") {
        respond(s, req, capabilities());
    } else if (command == "launch") {
        launch(s, args);
        respond(s, req);
        send_event(s, "initialized");
        start_if_ready(s);
    } else if (command == "configurationDone") {
        s.configured = true;
        respond(s, req);
        start_if_ready(s);
    } else if (command == "setBreakpoints") {
        respond(s, req, set_breakpoints(s, args));
    } else if (command == "setFunctionBreakpoints") {
        respond(s, req, set_function_breakpoints(s, args));
    } else if (command == "setInstructionBreakpoints") {
        respond(s, req, set_instruction_breakpoints(s, args));
    } else if (command == "setExceptionBreakpoints") {
        respond(s, req, {{"breakpoints", json::array()}});
    } else if (command == "continue") {
        begin_run(s, Mode::cont);
        respond(s, req, {{"allThreadsContinued", true}});
    } else if (command == "next" || command == "stepIn") {
        const bool by_instruction = args.value("granularity", "") == "instruction";
        const bool over = command == "next";
        begin_run(s, by_instruction ? (over ? Mode::nexti : Mode::stepi) : (over ? Mode::next : Mode::step));
        respond(s, req);
    } else if (command == "restart") {
        restart(s);
        respond(s, req);
        if (s.stop_on_entry)
            report_stop(s, {Reason::entry});
        else
            begin_run(s, Mode::cont);
    } else if (command == "dataBreakpointInfo") {
        respond(s, req, data_breakpoint_info(s, args));
    } else if (command == "setDataBreakpoints") {
        respond(s, req, set_data_breakpoints(s, args));
    } else if (command == "setExpression") {
        respond(s, req, set_expression(s, args));
    } else if (command == "loadedSources") {
        respond(s, req, loaded_sources(s));
    } else if (command == "stepBack" || command == "reverseContinue") {
        Debugger& d = debugger(s);
        const bool by_instruction = args.value("granularity", "") == "instruction";
        const Back mode = command == "reverseContinue" ? Back::cont : by_instruction ? Back::stepi : Back::step;
        if (d.history.capacity == 0) throw Refusal{"no history is kept (history 0)"};
        respond(s, req);
        s.running = false;
        report_stop(s, reverse(d, mode));
    } else if (command == "stepOut") {
        begin_run(s, Mode::finish);
        respond(s, req);
    } else if (command == "pause") {
        respond(s, req);
        if (s.running) {
            s.running = false;
            report_stop(s, {Reason::pause});
        }
    } else if (command == "threads") {
        respond(s, req, {{"threads", {{{"id", 1}, {"name", "6502"}}}}});
    } else if (command == "stackTrace") {
        respond(s, req, stack_trace(s, args));
    } else if (command == "scopes") {
        respond(s, req, scopes(s, args));
    } else if (command == "variables") {
        respond(s, req, variables(s, args));
    } else if (command == "setVariable") {
        respond(s, req, set_variable(s, args));
    } else if (command == "evaluate") {
        respond(s, req, evaluate(s, args));
    } else if (command == "readMemory") {
        respond(s, req, read_memory(s, args));
    } else if (command == "writeMemory") {
        respond(s, req, write_memory(s, args));
    } else if (command == "disassemble") {
        respond(s, req, disassemble_request(s, args));
    } else if (command == "terminate") {
        respond(s, req);
        s.running = false;
        send_event(s, "terminated");
    } else if (command == "disconnect") {
        respond(s, req);
        return false;
    } else {
        throw Refusal{"unknown request: " + command};
    }
    return true;
}

// Serves a message; false ends the session.
bool serve(Session& s, const Incoming& in) {
    if (in.end) return false;
    if (!in.problem.empty()) {
        respond_error(s, in.seq, in.command, in.problem);
        return true;
    }
    const json& req = in.body;
    const int seq = request_seq(req);
    const std::string command =
        req.is_object() && req.contains("command") && req["command"].is_string() ? req["command"].get<std::string>() : "";
    if (!req.is_object() || req.value("type", json()) != "request" || command.empty()) {
        respond_error(s, seq, command, "not a request");
        return true;
    }
    try {
        return handle(s, req);
    } catch (const Refusal& r) {
        respond_error(s, seq, command, r.message);
    } catch (const json::exception& e) {
        respond_error(s, seq, command, std::string("bad arguments: ") + e.what());
    }
    return true;
}

}  // namespace

int run_dap(std::FILE* in, std::FILE* out) {
    // A client that goes away must not end the process by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::shared_ptr<Inbox> inbox = start_reader(in);
    Session s;
    s.out = out;
    while (!s.gone) {
        if (s.running) {
            run_batch(s);
            while (!s.gone) {
                const std::optional<Incoming> msg = next_message(*inbox, false);
                if (!msg) break;
                if (!serve(s, *msg)) s.gone = true;
            }
            continue;
        }
        const std::optional<Incoming> msg = next_message(*inbox, true);
        if (!serve(s, *msg)) break;
    }
    return 0;
}

}  // namespace orvsim::dbg
