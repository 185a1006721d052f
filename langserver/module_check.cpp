#include "module_check.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "assembler_state.h"
#include "driver.h"
#include "local_labels.h"
#include "object_format.h"
#include "symbol_table.h"

namespace orvls {

namespace {

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The segment as the object's items make it: literal bytes as they are,
// the addends of relocations marked.
std::vector<Cell> segment_cells(const std::vector<std::uint8_t>& object) {
    std::vector<Cell> cells;
    if (object.empty()) return cells;
    orv::obj::ModuleReading m = orv::obj::read_module(object);
    orv::obj::ItemsReading r = orv::obj::read_items(m.module.code);
    for (const orv::obj::Item& it : r.items) {
        if (it.kind == orv::obj::ItemKind::literal) {
            for (std::uint8_t b : it.bytes) cells.push_back({b, ' ', ""});
            continue;
        }
        if (it.kind == orv::obj::ItemKind::ignored) continue;
        char mark = it.kind == orv::obj::ItemKind::segment ? '\'' : '*';
        std::string name;
        if (it.kind == orv::obj::ItemKind::symbol && it.index < m.module.symbols.size())
            name = m.module.symbols[it.index].name;
        switch (it.select) {
        case orv::obj::Select::word:
            cells.push_back({std::uint8_t(it.addend), mark, name});
            cells.push_back({std::uint8_t(it.addend >> 8), mark, name});
            break;
        case orv::obj::Select::high: cells.push_back({std::uint8_t(it.addend >> 8), mark, name}); break;
        case orv::obj::Select::low: cells.push_back({std::uint8_t(it.addend), mark, name}); break;
        }
    }
    return cells;
}

// The names that tie the module to others, and the files it read, from
// the assembler's own records.
void note_names(ModuleResult& r, orva::State& a) {
    orva::map_syms(a, [&](orva::sym& sym) {
        if (orva::is_local(sym)) return;
        bool defined = sym.flags & orva::sym_defined;
        if ((sym.flags & orva::sym_global) && defined) r.exports.insert(sym.name);
        else if (!defined && (sym.flags & orva::sym_global || sym.flags == 0)) r.imports.insert(sym.name);
    });
    r.files.insert(r.name);
    r.files.insert(a.included.begin(), a.included.end());
}

}  // namespace

std::vector<std::string> orva_arguments(const Settings& settings, const std::string& name) {
    std::vector<std::string> args;
    if (settings.strict) args.push_back("--strict");
    if (!settings.cpu.empty()) args.insert(args.end(), {"--cpu", settings.cpu});
    for (const std::string& d : settings.include_dirs) args.insert(args.end(), {"-I", d});
    for (const std::string& d : settings.defines) args.insert(args.end(), {"-D", d});
    args.push_back(name);
    return args;
}

ModuleResult check_module(Server& s, const std::string& name, bool detailed) {
    ModuleResult r;
    r.name = name;
    r.detailed = detailed;
    std::string object = s.scratch + "/m" + std::to_string(s.next_module_id++);
    {
        auto a = std::make_unique<orva::State>();
        a->buffers = &s.buffers;
        a->diag.err = s.null_out;
        a->out = s.null_out;
        // Quiet, with the object kept after errors and, for the details,
        // the debug file beside it: the messages are those of the plain
        // command line.
        std::vector<std::string> args = {"-q", "-k", "-o", object};
        if (detailed) args.push_back("-g");
        std::vector<std::string> rest = orva_arguments(s.settings, name);
        args.insert(args.end(), rest.begin(), rest.end());
        orva::run(*a, args);
        r.messages = std::move(a->diag.messages);
        for (const orva::macro_def& m : a->macros) {
            MacroFacts f{m.name, m.params, m.file, m.line_nbr, m.line_nbr};
            if (!m.body_nbrs.empty()) f.end_line = m.body_nbrs.back() + 1;
            r.macros.push_back(std::move(f));
        }
        note_names(r, *a);
        a->output_file.reset();
        a->inputs.clear();
    }
    if (detailed) {
        std::vector<std::uint8_t> bytes = read_bytes(object + ".obj");
        std::vector<std::uint8_t> dbg = read_bytes(object + ".dbg");
        r.cells = segment_cells(bytes);
        if (!dbg.empty())
            r.dbg = orv::dbg::read_dbg(std::string_view(reinterpret_cast<const char*>(dbg.data()), dbg.size()));
        ::unlink((object + ".dbg").c_str());
    }
    ::unlink((object + ".obj").c_str());
    return r;
}

void detail_modules(Server& s) {
    for (auto& [name, m] : s.modules)
        if (!m.detailed) m = check_module(s, name, true);
}

}  // namespace orvls
