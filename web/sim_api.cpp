// The simulator as the playground page drives it: one machine under the
// debugger, loaded from a file in the module's file system, run in slices
// so that the page stays responsive, and read back as JSON. Built only into
// the WebAssembly orvsim; the native tools do not have it.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cpu_kind.h"
#include "debugger.h"
#include "devices.h"
#include "examine.h"
#include "loader.h"
#include "program_symbols.h"
#include "symbols.h"
#include "targets.h"

namespace {

using nlohmann::json;
namespace dbg = orvsim::dbg;

struct Session {
    std::unique_ptr<orvsim::Machine> m = std::make_unique<orvsim::Machine>();
    std::unique_ptr<dbg::Debugger> d;
    dbg::Run run;           // the run in progress, when running
    bool running = false;
    std::string note;       // the last stop's line
    std::string reply;      // what the last call returns to the page
};

Session* session = nullptr;

std::vector<std::uint8_t> read_whole(const char* path, std::string& why) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        why = std::string("can't open ") + path;
        return bytes;
    }
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return bytes;
}

const char* give(json j) {
    session->reply = j.dump();
    return session->reply.c_str();
}

json state_json() {
    const orvsim::Machine& m = *session->m;
    const dbg::Debugger& d = *session->d;
    json j = {{"pc", m.pc}, {"a", m.a}, {"x", m.x}, {"y", m.y}, {"s", m.s}, {"p", m.p},
              {"flags", dbg::flags_text(m.p)}, {"cycles", m.cycles}, {"instructions", m.instructions},
              {"output", m.output}, {"ended", dbg::ended(d)}, {"note", session->note},
              {"where", dbg::describe_address(d.syms, m.pc)}};
    if (const dbg::LineEntry* e = dbg::line_at(d.syms, m.pc)) {
        j["file"] = d.syms.files[static_cast<std::size_t>(e->file)].name;
        j["line"] = e->line;
    }
    if (dbg::ended(d)) j["status"] = dbg::exit_status(d);
    return j;
}

}  // namespace

extern "C" {

// Loads IMAGE (and IMAGE.dbg beside it, when there is one) for the CPU
// named (6502, 6502x, 65c02) on the machine named (example, c64, nes, rom)
// with INPUT as what the program reads. Returns the state, or {"error": ...}.
EMSCRIPTEN_KEEPALIVE const char* web_sim_open(const char* image, const char* cpu, const char* input,
                                              const char* machine) {
    delete session;
    session = new Session;
    const orv::target::Target* target = orv::target::find(machine);
    if (!target) return give({{"error", std::string("unknown machine ") + machine}});
    std::string why;
    const std::vector<std::uint8_t> bytes = read_whole(image, why);
    if (why.empty()) {
        if (target->id == orv::target::Id::example) {
            why = orvsim::load_program(*session->m, bytes, image, std::nullopt);
        } else {
            session->m->bus = orvsim::bus_for(target->id);
            why = orvsim::load_for(*session->m, target->id, bytes, std::nullopt);
        }
    }
    if (!why.empty()) return give({{"error", why}});
    const std::optional<orv::CpuKind> kind = orv::parse_cpu_kind(cpu);
    if (!kind) return give({{"error", std::string("unknown CPU ") + cpu}});
    session->m->cpu = *kind;
    session->m->input = input;
    session->d = std::make_unique<dbg::Debugger>(*session->m);
    dbg::Symbols& syms = session->d->syms;
    const std::string problem = dbg::load_image_debug_info(syms, image);
    dbg::finish_symbols(syms);
    session->d->max_steps = 0;
    json j = state_json();
    if (!problem.empty()) j["warning"] = problem;
    return give(j);
}

// Breakpoints at every LOCATION in the newline-separated list (file:line,
// a label or $hex), replacing the old ones. Returns the lines actually
// used, or the reason a location names nothing.
EMSCRIPTEN_KEEPALIVE const char* web_sim_breakpoints(const char* list) {
    if (!session || !session->d) return give({{"error", "no program"}});
    dbg::delete_all_points(*session->d);
    json result = json::array();
    std::string all(list), item;
    for (std::size_t from = 0; from <= all.size();) {
        std::size_t end = all.find('\n', from);
        if (end == std::string::npos) end = all.size();
        item = all.substr(from, end - from);
        from = end + 1;
        if (item.empty()) continue;
        std::string why;
        const dbg::Breakpoint* b = dbg::add_breakpoint(*session->d, item, why);
        if (b)
            result.push_back({{"location", item}, {"line", b->line}, {"id", b->id}});
        else
            result.push_back({{"location", item}, {"error", why}});
    }
    return give(result);
}

// Runs in MODE (0 continue, 1 instruction, 2 over an instruction, 3 line,
// 4 over a line, 5 out of the routine) for at most BUDGET instructions, a
// new run when FRESH, else the one the last slice left. Returns the state
// with "running" true when the slice ran out first.
EMSCRIPTEN_KEEPALIVE const char* web_sim_resume(int mode, double budget, int fresh) {
    if (!session || !session->d) return give({{"error", "no program"}});
    static const dbg::Mode modes[] = {dbg::Mode::cont, dbg::Mode::stepi, dbg::Mode::nexti,
                                      dbg::Mode::step, dbg::Mode::next, dbg::Mode::finish};
    if (fresh || !session->running) {
        session->run = dbg::Run{};
        session->run.mode = modes[mode >= 0 && mode < 6 ? mode : 0];
    }
    const dbg::StopInfo stop = dbg::resume(*session->d, session->run, static_cast<std::uint64_t>(budget));
    session->running = stop.reason == dbg::Reason::running;
    session->note = session->running ? "" : dbg::describe(*session->d, stop);
    json j = state_json();
    j["running"] = session->running;
    return give(j);
}

EMSCRIPTEN_KEEPALIVE const char* web_sim_state() {
    if (!session || !session->d) return give({{"error", "no program"}});
    return give(state_json());
}

// COUNT instructions from ADDR: address, bytes, text with the program's
// names, and the source line where one is known.
EMSCRIPTEN_KEEPALIVE const char* web_sim_disassemble(int addr, int count) {
    if (!session || !session->d) return give({{"error", "no program"}});
    json rows = json::array();
    unsigned at = static_cast<unsigned>(addr) & 0xFFFF;
    for (int i = 0; i < count && at <= 0xFFFF; ++i) {
        const dbg::Disassembled dis = dbg::disassemble(*session->d, at);
        json row = {{"addr", at}, {"bytes", dis.bytes}, {"text", dis.text}, {"label", dbg::label_text(session->d->syms, at)}};
        if (const dbg::LineEntry* e = dbg::line_at(session->d->syms, at))
            row["where"] = dbg::line_text(session->d->syms, e);
        rows.push_back(row);
        at += dis.length;
    }
    return give(rows);
}

// The address of the 64 KiB of simulated memory in the module's heap.
EMSCRIPTEN_KEEPALIVE std::uint8_t* web_sim_memory() { return session ? session->m->mem.data() : nullptr; }

// The address of the first byte of the line FILE:LINE, or -1.
EMSCRIPTEN_KEEPALIVE int web_sim_line_address(const char* file, int line) {
    if (!session || !session->d) return -1;
    const dbg::Resolved r = dbg::resolve_location(session->d->syms, std::string(file) + ":" + std::to_string(line));
    return r.addrs.empty() ? -1 : static_cast<int>(r.addrs.front());
}

}  // extern "C"
