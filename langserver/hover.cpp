// orvls: hover: an instruction's bytes, cycles and flags; a name's value
// and definition; a macro call's parameters and expansion; a number's
// value in every radix.
#include <cstdio>
#include <memory>

#include "assembler_state.h"
#include "disassembler.h"
#include "documents.h"
#include "expression.h"
#include "instruction_facts.h"
#include "instruction_set.h"
#include "line_parser.h"
#include "names.h"
#include "requests.h"

namespace orvls {

namespace {

using nlohmann::json;

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%0*X", digits, v);
    return buf;
}

// The bytes the module put into its segment for one line of file: the
// line's own (from is the first offset) and, for a macro call, those of
// the lines its expansion made.
struct LineBytes {
    long from = -1;
    std::vector<const Cell*> cells;
    std::vector<const orv::dbg::Line*> expansion;
};

LineBytes line_bytes(const ModuleResult& m, const std::string& file, int line) {
    LineBytes b;
    auto file_is = [&](int k) { return k >= 0 && std::size_t(k) < m.dbg.files.size() && m.dbg.files[std::size_t(k)].name == file; };
    for (const orv::dbg::Line& l : m.dbg.lines) {
        bool own = l.macro.empty() && file_is(l.file) && int(l.line) == line + 1;
        bool made = !l.macro.empty() && file_is(l.call_file) && int(l.call_line) == line + 1;
        if (!own && !made) continue;
        if (made) b.expansion.push_back(&l);
        if (b.from < 0) b.from = long(l.addr);
        for (unsigned k = 0; k < l.count && l.addr + k < m.cells.size(); ++k) b.cells.push_back(&m.cells[l.addr + k]);
    }
    return b;
}

std::string bytes_text(const std::vector<const Cell*>& cells) {
    std::string out;
    for (const Cell* c : cells) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X", c->value);
        if (!out.empty()) out += ' ';
        out += buf;
        if (c->mark != ' ') out += c->mark;
    }
    return out;
}

std::string relocation_text(const std::vector<const Cell*>& cells) {
    std::string out;
    for (const Cell* c : cells) {
        if (c->mark == '\'' && out.find("offset") == std::string::npos)
            out += "\n\n`'` an offset in this module's segment: the link adds the module's address";
        if (c->mark == '*' && out.find(c->name) == std::string::npos)
            out += "\n\n`*` a constant added to the imported `" + c->name + "`: the link adds its value";
    }
    return out;
}

// The instructions among a line's bytes, each with its cycles and flags.
std::string instructions_text(const std::vector<const Cell*>& cells, orv::CpuKind cpu) {
    std::string out;
    for (std::size_t k = 0; k < cells.size();) {
        std::uint8_t op = cells[k]->value;
        const orv::dis::Opcode& o = orv::dis::opcode_table_for(cpu)[op];
        if (!o.name || cells[k]->mark != ' ') break;
        Cycles c = cycles_of(cpu, op);
        out += "\n\n`" + std::string(o.name) + "` (" + hex(op, 2) + ", " + std::to_string(o.length) + " bytes): " +
               std::to_string(c.base) + " cycles on the " + std::string(orv::cpu_kind_name(cpu));
        if (c.page) out += ", +1 when the indexed address crosses a page";
        if (c.branch) out += ", +1 when the branch is taken, +1 more when it goes to another page";
        if (c.far) out += ", +1 when it goes to another page";
        out += "; flags changed: " + flags_changed(o.name, cpu);
        k += o.length;
    }
    return out;
}

std::optional<std::string> instruction_hover(const Server& s, const Place& p, const orva::parsed_line& fields) {
    const ModuleResult* m = module_of(s, p.file);
    if (!m) return std::nullopt;
    LineBytes b = line_bytes(*m, p.file, p.line);
    if (b.cells.empty()) return std::nullopt;
    const std::vector<std::string>& lines = file_lines(s, p.file);
    orv::CpuKind cpu = line_cpu(lines, p.line, settings_cpu(s.settings.cpu));
    std::string out = "**" + std::string(*fields.opcode) + "** at offset " + hex(unsigned(b.from), 4) + " of " + m->name +
                      "\n\n```\n" + bytes_text(b.cells) + "\n```" + relocation_text(b.cells);
    if (b.expansion.empty() && orva::find_op(cpu, *fields.opcode)) out += instructions_text(b.cells, cpu);
    return out;
}

std::optional<std::string> macro_hover(const Server& s, const Place& p, std::string_view name) {
    const MacroFacts* f = find_macro(s, upper(name));
    if (!f) return std::nullopt;
    std::string out = "**.macro " + f->name;
    for (std::size_t k = 0; k < f->params.size(); ++k) out += (k ? "," : " ") + f->params[k];
    out += "**, defined at " + f->file + ":" + std::to_string(f->line);
    const ModuleResult* m = module_of(s, p.file);
    if (!m) return out;
    LineBytes b = line_bytes(*m, p.file, p.line);
    if (b.expansion.empty()) return out;
    out += "\n\nThis expansion:\n```\n";
    for (const orv::dbg::Line* l : b.expansion) {
        std::string body = l->file >= 0 && std::size_t(l->file) < m->dbg.files.size()
                               ? m->dbg.files[std::size_t(l->file)].name : std::string();
        char head[32];
        std::snprintf(head, sizeof head, "%04X ", l->addr);
        std::string bytes;
        for (unsigned k = 0; k < l->count && l->addr + k < m->cells.size(); ++k) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02X ", m->cells[l->addr + k].value);
            bytes += buf;
        }
        out += head + bytes + "  " + file_line(s, body, int(l->line) - 1) + "\n";
    }
    return out + "```";
}

const char* sym_kind_text(orv::dbg::SymKind k) {
    switch (k) {
    case orv::dbg::SymKind::label: return "label";
    case orv::dbg::SymKind::local: return "local label";
    case orv::dbg::SymKind::constant: return "constant";
    case orv::dbg::SymKind::import: return "imported name";
    case orv::dbg::SymKind::export_label: return "exported label";
    case orv::dbg::SymKind::export_constant: return "exported constant";
    }
    return "name";
}

// The debug record of the name under p: in the module that defines it,
// which for an import is the module that exports it.
std::pair<const ModuleResult*, const orv::dbg::Symbol*> find_symbol(const Server& s, const Place& p, const std::string& name) {
    const ModuleResult* m = module_of(s, p.file);
    const orv::dbg::Symbol* sym = m ? module_symbol(*m, name) : nullptr;
    if (name[0] == '@' && m) {
        // The local label of this span: the first of the name after the
        // line that opens it.
        int scope = local_scope(s, p.file, p.line);
        sym = nullptr;
        for (const orv::dbg::Symbol& d : m->dbg.symbols)
            if (d.name == name && d.kind == orv::dbg::SymKind::local && d.file >= 0 &&
                std::size_t(d.file) < m->dbg.files.size() && m->dbg.files[std::size_t(d.file)].name == p.file &&
                int(d.line) - 1 > scope && (!sym || d.line < sym->line))
                sym = &d;
    }
    if (sym && sym->kind != orv::dbg::SymKind::import) return {m, sym};
    for (const auto& [mname, other] : s.modules)
        if (other.exports.count(name)) return {&other, module_symbol(other, name)};
    return {m, sym};
}

std::optional<std::string> name_hover(const Server& s, const Place& p, const std::string& name) {
    auto [m, sym] = find_symbol(s, p, name);
    if (!sym) return std::nullopt;
    std::string out = "**" + sym->name + "**: " + sym_kind_text(sym->kind);
    bool label = sym->kind == orv::dbg::SymKind::label || sym->kind == orv::dbg::SymKind::local ||
                 sym->kind == orv::dbg::SymKind::export_label;
    if (sym->kind == orv::dbg::SymKind::import) {
        out += ", defined by no module of the workspace";
    } else if (label) {
        out += " at offset " + hex(unsigned(sym->value) & 0xFFFF, 4) + " of " + m->name + "'s segment";
    } else {
        out += " = " + hex(unsigned(sym->value) & 0xFFFFFFFFu, sym->value > 0xFFFF || sym->value < 0 ? 8 : 4) + " (" +
               std::to_string(sym->value) + ")";
    }
    if (sym->file >= 0 && std::size_t(sym->file) < m->dbg.files.size())
        out += "\n\nDefined at " + m->dbg.files[std::size_t(sym->file)].name + ":" + std::to_string(sym->line);
    if (s.has_image && label && sym->kind != orv::dbg::SymKind::local)
        for (const orv::dbg::Symbol& i : s.image.symbols)
            if (i.name == sym->name && i.kind != orv::dbg::SymKind::import && i.kind != orv::dbg::SymKind::local) {
                out += "\n\nIn the linked image at " + hex(unsigned(i.value) & 0xFFFF, 4);
                break;
            }
    return out;
}

// The number under column col: its text, found where the expression
// evaluator would read a quantity.
std::optional<std::string> number_hover(const Place& p) {
    const std::string& t = p.text;
    if (p.col >= int(t.size())) return std::nullopt;
    std::size_t from = std::size_t(p.col), to = from;
    if (t[from] == '\'' || (from > 0 && t[from - 1] == '\'')) {
        if (t[from] != '\'') --from;
        to = std::min(t.size(), from + 2);
    } else {
        auto part = [](char c) { return orva::id_char_p(c) || c == '$' || c == '%' || c == '@' || c == '^'; };
        while (from > 0 && part(t[from - 1])) --from;
        while (to < t.size() && part(t[to])) ++to;
        if (from < t.size() && t[from] == '@' && from + 1 < t.size() && orva::id_start_p(t[from + 1])) return std::nullopt;
    }
    std::string token = t.substr(from, to - from);
    if (token.empty() || !(token[0] == '$' || token[0] == '%' || token[0] == '@' || token[0] == '^' || token[0] == '\'' ||
                           (token[0] >= '0' && token[0] <= '9')))
        return std::nullopt;
    auto a = std::make_unique<orva::State>();
    std::FILE* null_out = std::fopen("/dev/null", "w");
    if (!null_out) return std::nullopt;
    a->out = a->diag.err = null_out;
    orva::expr e = orva::eval(*a, token);
    std::fclose(null_out);
    if (!a->diag.messages.empty() || e.flags != 0 || !e.names.empty()) return std::nullopt;
    std::uint32_t v = std::uint32_t(e.value);
    std::string bin;
    for (int k = (v > 0xFFFF ? 31 : v > 0xFF ? 15 : 7); k >= 0; --k) bin += (v >> k) & 1 ? '1' : '0';
    std::string out = "`" + token + "` = " + hex(v, v > 0xFFFF ? 8 : v > 0xFF ? 4 : 2) + " = " + std::to_string(e.value) +
                      " = %" + bin;
    if (v >= 0x20 && v < 0x7F) out += std::string(" = '") + char(v) + "'";
    return out;
}

}  // namespace

json hover(const Server& s, const json& params) {
    Place p = request_place(s, params);
    orva::parsed_line fields;
    orva::parse_fields(p.text, fields);
    std::optional<std::string> text;
    std::optional<Occurrence> o = name_at(s, p.file, p.line, p.col);
    if (o && o->col <= p.col && p.col < o->col + o->len) {
        std::string name = upper(std::string_view(p.text).substr(std::size_t(o->col), std::size_t(o->len)));
        if (o->kind == Occurrence::macro_call || o->kind == Occurrence::macro_definition) text = macro_hover(s, p, name);
        else text = name_hover(s, p, name);
        if (text) return {{"contents", {{"kind", "markdown"}, {"value", *text}}},
                          {"range", range(p.text, p.line, o->col, o->col + o->len)}};
    }
    if ((text = number_hover(p))) return {{"contents", {{"kind", "markdown"}, {"value", *text}}}};
    if (fields.opcode && p.col >= fields.opcode_col - 1 && p.col < fields.opcode_col - 1 + int(fields.opcode->size())) {
        if ((text = instruction_hover(s, p, fields)))
            return {{"contents", {{"kind", "markdown"}, {"value", *text}}},
                    {"range", range(p.text, p.line, fields.opcode_col - 1, fields.opcode_col - 1 + int(fields.opcode->size()))}};
    }
    return nullptr;
}

}  // namespace orvls
