// orvls: help while editing: completion, macro signatures, rename, fixes
// for the habit warnings, folding, semantic tokens and cycle hints.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "assembler_state.h"
#include "documents.h"
#include "instruction_facts.h"
#include "instruction_set.h"
#include "line_parser.h"
#include "names.h"
#include "pseudo_ops.h"
#include "requests.h"

namespace orvls {

namespace {

using nlohmann::json;

// Which field of the line the column is in.
enum class Field { label, operation, operand, comment };

Field field_at(std::string_view line, int col) {
    std::string_view before = line.substr(0, std::size_t(std::min<int>(col, int(line.size()))));
    if (before.find(';') != std::string_view::npos) return Field::comment;
    orva::parsed_line p;
    orva::parse_fields(before, p);
    bool ends_blank = !before.empty() && orva::white_p(before.back());
    if (before.empty() || (!orva::white_p(before[0]) && !p.opcode && !ends_blank)) return Field::label;
    if (!p.opcode) return Field::operation;
    if (p.operand.empty() && !ends_blank) return Field::operation;
    return Field::operand;
}

json item(const std::string& label, int kind, const std::string& detail) {
    return {{"label", label}, {"kind", kind}, {"detail", detail}};
}

// LSP CompletionItemKind numbers.
constexpr int ck_function = 3, ck_variable = 6, ck_keyword = 14, ck_file = 17, ck_constant = 21, ck_operator = 24;

void complete_include(const Server& s, const std::string& file, json& out) {
    namespace fs = std::filesystem;
    std::vector<std::string> dirs = {fs::path(absolute_path(s, file)).parent_path().string()};
    for (const std::string& d : s.settings.include_dirs) dirs.push_back(absolute_path(s, d));
    std::set<std::string> seen;
    for (const std::string& d : dirs) {
        std::error_code ec;
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            std::string leaf = it->path().filename().string();
            if (it->is_regular_file(ec) && (leaf.ends_with(".inc") || leaf.ends_with(".s")) && seen.insert(leaf).second)
                out.push_back(item(leaf, ck_file, d));
        }
    }
}

void complete_names(const Server& s, const Place& p, json& out) {
    std::set<std::string> seen;
    int scope = local_scope(s, p.file, p.line);
    const ModuleResult* m = module_of(s, p.file);
    for (const KeyedOccurrence& k : file_names(s, p.file)) {
        if (k.at.kind != Occurrence::definition) continue;
        std::string name = file_line(s, k.at.file, k.at.line).substr(std::size_t(k.at.col), std::size_t(k.at.len));
        // An @ label's key names its span: "@FILE:SPAN:NAME".
        if (name[0] == '@' && k.key.substr(0, k.key.rfind(':')) != "@" + p.file + ":" + std::to_string(scope)) continue;
        if (seen.insert(upper(name)).second) out.push_back(item(name, name[0] == '@' ? ck_variable : ck_function, "label"));
    }
    if (m)
        for (const orv::dbg::Symbol& sym : m->dbg.symbols) {
            if (sym.kind == orv::dbg::SymKind::local || !seen.insert(sym.name).second) continue;
            bool constant = sym.kind == orv::dbg::SymKind::constant || sym.kind == orv::dbg::SymKind::export_constant;
            out.push_back(item(sym.name, constant ? ck_constant : ck_function, constant ? "constant" : "label"));
        }
    for (const auto& [name, mod] : s.modules)
        for (const std::string& e : mod.exports)
            if (seen.insert(e).second) out.push_back(item(e, ck_function, "exported by " + name));
}

bool valid_name(std::string_view n) {
    std::size_t start = !n.empty() && n[0] == '@' ? 1 : 0;
    if (n.size() <= start || !orva::id_start_p(n[start])) return false;
    for (std::size_t k = start + 1; k < n.size(); ++k)
        if (!orva::id_char_p(n[k])) return false;
    return true;
}

struct RenameTarget {
    Occurrence at;
    std::string key, name;
};

RenameTarget rename_target(const Server& s, const json& params) {
    Place p = request_place(s, params);
    std::optional<Occurrence> o = name_at(s, p.file, p.line, p.col);
    if (!o) throw Refusal("there is no name here to rename");
    RenameTarget t{*o, symbol_key(s, *o), p.text.substr(std::size_t(o->col), std::size_t(o->len))};
    return t;
}

// LSP SemanticTokenTypes and modifiers of the legend, in order.
const std::vector<std::string> token_types = {"label", "variable", "macro", "enumMember", "keyword",
                                              "function", "number", "string", "comment"};
enum TokenType { t_label, t_local, t_macro, t_constant, t_directive, t_mnemonic, t_number, t_string, t_comment };
const std::vector<std::string> token_modifiers = {"declaration", "cpu6502x", "cpu65c02"};

struct Token {
    int line, col, len, type, mods;
};

void operand_tokens(const std::string& text, int base, int line, std::vector<Token>& out) {
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"') {
            std::size_t end = std::min(text.size(), orva::find_string_end(text, i, '"') + 1);
            out.push_back({line, base + int(i), int(end - i), t_string, 0});
            i = end;
        } else if (c == '\'') {
            std::size_t end = std::min(text.size(), i + (i + 2 < text.size() && text[i + 2] == '\'' ? 3 : 2));
            out.push_back({line, base + int(i), int(end - i), t_number, 0});
            i = end;
        } else if ((c >= '0' && c <= '9') || c == '$' || c == '%' || (c == '@' && i + 1 < text.size() && !orva::id_start_p(text[i + 1])) ||
                   (c == '^' && i + 1 < text.size() && std::string_view("odxODX").find(text[i + 1]) != std::string_view::npos &&
                    (i == 0 || !orva::id_char_p(text[i - 1])))) {
            std::size_t end = i + 1;
            while (end < text.size() && orva::id_char_p(text[end])) ++end;
            out.push_back({line, base + int(i), int(end - i), t_number, 0});
            i = end;
        } else {
            ++i;
        }
    }
}

// The mnemonic's modifier: the CPU that adds it to the 6502's.
int mnemonic_mods(std::string_view op) {
    if (orva::find_op(orv::CpuKind::mos6502, op)) return 0;
    if (orva::find_op(orv::CpuKind::wdc65c02, op)) return 4;
    return 2;
}

}  // namespace

json completion(const Server& s, const json& params) {
    Place p = request_place(s, params);
    json out = json::array();
    orva::parsed_line fields;
    orva::parse_fields(p.text, fields);
    const std::vector<std::string>& lines = file_lines(s, p.file);
    orv::CpuKind cpu = line_cpu(lines, p.line, settings_cpu(s.settings.cpu));
    switch (field_at(p.text, p.col)) {
    case Field::comment: break;
    case Field::operation:
        for (std::string m : mnemonics_of(cpu)) {
            for (char& c : m) c = char(std::tolower((unsigned char)c));
            out.push_back(item(m, ck_keyword, std::string(orv::cpu_kind_name(cpu)) + " instruction"));
        }
        for (const std::string& d : directive_names()) out.push_back(item(d, ck_keyword, "directive"));
        for (const auto& [name, m] : s.modules)
            for (const MacroFacts& f : m.macros) out.push_back(item(f.name, ck_operator, "macro"));
        break;
    case Field::operand:
        if (fields.opcode && orva::string_equal(*fields.opcode, ".include")) complete_include(s, p.file, out);
        else complete_names(s, p, out);
        break;
    case Field::label: complete_names(s, p, out); break;
    }
    return {{"isIncomplete", false}, {"items", out}};
}

json signature_help(const Server& s, const json& params) {
    Place p = request_place(s, params);
    orva::parsed_line fields;
    orva::parse_fields(p.text, fields);
    if (!fields.opcode || p.col < fields.opcode_col - 1 + int(fields.opcode->size())) return nullptr;
    const MacroFacts* f = find_macro(s, upper(*fields.opcode));
    if (!f) return nullptr;
    std::string label = f->name;
    json parameters = json::array();
    for (std::size_t k = 0; k < f->params.size(); ++k) {
        label += k ? "," : " ";
        int from = int(label.size());
        label += f->params[k];
        parameters.push_back({{"label", json::array({from, int(label.size())})}});
    }
    std::size_t start = std::size_t(std::min<int>(int(fields.operation_end), int(p.text.size())));
    int active = 0;
    for (std::size_t k = start; k < std::size_t(p.col) && k < p.text.size(); ++k) active += p.text[k] == ',';
    return {{"signatures", json::array({{{"label", label}, {"parameters", parameters}}})},
            {"activeSignature", 0},
            {"activeParameter", active}};
}

json prepare_rename(const Server& s, const json& params) {
    RenameTarget t = rename_target(s, params);
    return {{"range", range(file_line(s, t.at.file, t.at.line), t.at.line, t.at.col, t.at.col + t.at.len)},
            {"placeholder", t.name}};
}

json rename(const Server& s, const json& params) {
    RenameTarget t = rename_target(s, params);
    std::string to = params.at("newName").get<std::string>();
    if (!valid_name(to)) throw Refusal("'" + to + "' is not a name");
    if ((to[0] == '@') != (t.name[0] == '@'))
        throw Refusal(t.name[0] == '@' ? "a local label's new name must begin with @" : "only a local label's name begins with @");
    if (orva::any_cpu_op(to)) throw Refusal("'" + to + "' is a mnemonic");
    if (orva::directive_p(to)) throw Refusal("'" + to + "' is a directive");
    std::vector<KeyedOccurrence> names = workspace_names(s);
    // The new name must not be a symbol already seen by any line the old one is.
    std::set<std::string> files;
    for (const KeyedOccurrence& k : names)
        if (k.key == t.key) files.insert(k.at.file);
    std::string new_upper = upper(to);
    for (const KeyedOccurrence& k : names) {
        if (k.key == t.key || !files.count(k.at.file)) continue;
        std::string name = upper(file_line(s, k.at.file, k.at.line).substr(std::size_t(k.at.col), std::size_t(k.at.len)));
        if (name != new_upper) continue;
        bool same_span = name[0] != '@' || k.key.substr(0, k.key.rfind(':')) == t.key.substr(0, t.key.rfind(':'));
        if (same_span) throw Refusal("'" + to + "' is already a name at " + k.at.file + ":" + std::to_string(k.at.line + 1));
    }
    if (t.key.starts_with("G:"))
        for (const auto& [name, m] : s.modules)
            if (m.exports.count(new_upper) || m.imports.count(new_upper))
                throw Refusal("'" + to + "' is already a name of module " + name);
    json changes = json::object();
    for (const KeyedOccurrence& k : names) {
        if (k.key != t.key) continue;
        std::string text = file_line(s, k.at.file, k.at.line);
        changes[name_uri(s, k.at.file)].push_back({{"range", range(text, k.at.line, k.at.col, k.at.col + k.at.len)}, {"newText", to}});
    }
    return {{"changes", changes}};
}

json code_actions(const Server& s, const json& params) {
    std::string file = request_file(s, params);
    json out = json::array();
    const json& diags = params.at("context").at("diagnostics");
    for (const json& d : diags) {
        std::string msg = d.value("message", "");
        int line = d.at("range").at("start").at("line").get<int>();
        std::string text = file_line(s, file, line);
        int col = byte_column(text, d.at("range").at("start").at("character").get<int>());
        std::string uri = name_uri(s, file);
        auto action = [&](const std::string& title, int from, int to, const std::string& new_text) {
            out.push_back({{"title", title},
                           {"kind", "quickfix"},
                           {"diagnostics", json::array({d})},
                           {"edit", {{"changes", {{uri, json::array({{{"range", range(text, line, from, to)}, {"newText", new_text}}})}}}}}});
        };
        const std::string blank = "the blank ends the operand, so '";
        if (msg.starts_with(blank)) {
            std::size_t q = msg.find("' is a comment", blank.size());
            if (q == std::string::npos) continue;
            std::string shown = msg.substr(blank.size(), q - blank.size());
            int from = col;
            while (from > 0 && orva::white_p(text[std::size_t(from - 1)])) --from;
            std::string joined;
            for (char c : shown)
                if (!orva::white_p(c)) joined += c;
            action("Join '" + shown + "' to the operand", from, col + int(shown.size()), joined);
        } else if (msg.find("in column 1 is a label; indent it") != std::string::npos) {
            action("Indent the instruction", 0, 0, "\t");
        } else if (std::size_t said = msg.find(": orva's byte selectors are "); said != std::string::npos) {
            // Another assembler's <v or >v: v\ or v^ in its place, first the
            // byte it meant there, then the other.
            std::string shown = msg.substr(0, said);
            std::size_t at = text.find(shown, std::size_t(std::max(col, 0)));
            if (at == std::string::npos) at = text.find(shown);
            if (shown.size() < 2 || at == std::string::npos) continue;
            std::string lead = at > 0 && text[at - 1] == '#' ? "#" : "";
            int from = int(at - lead.size()), to = int(at + shown.size());
            std::string low = lead + shown.substr(1) + "\\", high = lead + shown.substr(1) + "^";
            bool meant_low = shown[0] == '<';
            for (bool first : {true, false}) {
                bool as_low = first == meant_low;
                action("Write " + (as_low ? low : high) + (as_low ? " (the low byte)" : " (the high byte)"), from, to,
                       as_low ? low : high);
            }
        }
    }
    return out;
}

json folding_ranges(const Server& s, const json& params) {
    std::string file = request_file(s, params);
    const std::vector<std::string>& lines = file_lines(s, file);
    json out = json::array();
    std::vector<std::pair<std::string, int>> open;
    orva::parsed_line p;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        orva::parse_fields(lines[k], p);
        if (!p.opcode) continue;
        std::string op = upper(*p.opcode);
        std::string closes = op == ".ENDC" ? "if" : op == ".ENDM" ? "macro" : op == ".ENDR" ? "rept" : "";
        if (op.starts_with(".IF")) open.push_back({"if", int(k)});
        else if (op == ".MACRO") open.push_back({"macro", int(k)});
        else if (op == ".REPT") open.push_back({"rept", int(k)});
        else if (!closes.empty()) {
            for (std::size_t j = open.size(); j-- > 0;)
                if (open[j].first == closes) {
                    if (int(k) > open[j].second) out.push_back({{"startLine", open[j].second}, {"endLine", int(k)}, {"kind", "region"}});
                    open.resize(j);
                    break;
                }
        }
    }
    return out;
}

json semantic_legend() { return {{"tokenTypes", token_types}, {"tokenModifiers", token_modifiers}}; }

json semantic_tokens(const Server& s, const json& params) {
    std::string file = request_file(s, params);
    const std::vector<std::string>& lines = file_lines(s, file);
    std::map<std::pair<int, int>, KeyedOccurrence> names;
    for (const KeyedOccurrence& k : file_names(s, file)) names[{k.at.line, k.at.col}] = k;
    const ModuleResult* m = module_of(s, file);
    std::vector<Token> tokens;
    orva::parsed_line p;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& text = lines[k];
        int line = int(k);
        orva::parse_fields(text, p);
        std::vector<Token> here;
        for (auto it = names.lower_bound({line, 0}); it != names.end() && it->first.first == line; ++it) {
            const Occurrence& o = it->second.at;
            std::string name = upper(std::string_view(text).substr(std::size_t(o.col), std::size_t(o.len)));
            int type = t_label;
            if (o.kind == Occurrence::macro_call || o.kind == Occurrence::macro_definition) type = t_macro;
            else if (name[0] == '@') type = t_local;
            else if (const orv::dbg::Symbol* sym = m ? module_symbol(*m, name) : nullptr)
                type = sym->kind == orv::dbg::SymKind::constant || sym->kind == orv::dbg::SymKind::export_constant ? t_constant : t_label;
            bool decl = o.kind == Occurrence::definition || o.kind == Occurrence::macro_definition;
            here.push_back({line, o.col, o.len, type, decl ? 1 : 0});
        }
        if (p.opcode && !p.opcode->empty()) {
            if (orva::any_cpu_op(*p.opcode)) here.push_back({line, p.opcode_col - 1, int(p.opcode->size()), t_mnemonic, mnemonic_mods(*p.opcode)});
            else if (orva::directive_p(*p.opcode)) here.push_back({line, p.opcode_col - 1, int(p.opcode->size()), t_directive, 0});
        }
        for (std::size_t j = 0; j < p.operand.size() && j < p.operand_col.size(); ++j)
            operand_tokens(std::string(p.operand[j]), p.operand_col[j] - 1, line, here);
        if (p.comment) {
            int at = int(p.comment->data() - p.text.data());
            here.push_back({line, at, int(text.size()) - at, t_comment, 0});
        }
        std::sort(here.begin(), here.end(), [](const Token& a, const Token& b) { return a.col < b.col; });
        int end = -1;
        for (const Token& t : here)
            if (t.col >= end && t.len > 0) {
                tokens.push_back(t);
                end = t.col + t.len;
            }
    }
    json data = json::array();
    int last_line = 0, last_col = 0;
    for (const Token& t : tokens) {
        const std::string& text = lines[std::size_t(t.line)];
        int col = utf16_column(text, t.col), len = utf16_column(text, t.col + t.len) - col;
        data.push_back(t.line - last_line);
        data.push_back(t.line == last_line ? col - last_col : col);
        data.push_back(len);
        data.push_back(t.type);
        data.push_back(t.mods);
        last_line = t.line;
        last_col = col;
    }
    return {{"data", data}};
}

json inlay_hints(const Server& s, const json& params) {
    json out = json::array();
    if (!s.settings.inlay_hints) return out;
    std::string file = request_file(s, params);
    const ModuleResult* m = module_of(s, file);
    if (!m) return out;
    int first = params.at("range").at("start").at("line").get<int>(), last = params.at("range").at("end").at("line").get<int>();
    const std::vector<std::string>& lines = file_lines(s, file);
    orv::CpuKind cpu0 = settings_cpu(s.settings.cpu);
    orva::parsed_line p;
    std::set<int> hinted;
    for (const orv::dbg::Line& l : m->dbg.lines) {
        // A line .rept repeats is its own line of the file: hinted once.
        if ((!l.macro.empty() && l.macro != ".rept") || l.file < 0 || std::size_t(l.file) >= m->dbg.files.size() || m->dbg.files[std::size_t(l.file)].name != file)
            continue;
        int line = int(l.line) - 1;
        if (line < first || line > last || std::size_t(line) >= lines.size() || l.addr >= m->cells.size() ||
            !hinted.insert(line).second)
            continue;
        orva::parse_fields(lines[std::size_t(line)], p);
        orv::CpuKind cpu = line_cpu(lines, line, cpu0);
        if (!p.opcode || !orva::find_op(cpu, *p.opcode) || m->cells[l.addr].mark != ' ') continue;
        Cycles c = cycles_of(cpu, m->cells[l.addr].value);
        if (!c.known) continue;
        const std::string& text = lines[std::size_t(line)];
        out.push_back({{"position", position(text, line, int(text.size()))},
                       {"label", " " + cycles_text(c) + " cycles"},
                       {"paddingLeft", true}});
    }
    return out;
}

}  // namespace orvls
