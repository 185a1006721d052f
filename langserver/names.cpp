#include "names.h"

#include <algorithm>

#include "assembler_state.h"
#include "documents.h"
#include "instruction_set.h"
#include "line_parser.h"
#include "pseudo_ops.h"

namespace orvls {

namespace {

std::size_t offset_in(const orva::parsed_line& p, std::string_view field) {
    return std::size_t(field.data() - p.text.data());
}

bool register_name(std::string_view s) {
    return s.size() == 1 && (s[0] == 'x' || s[0] == 'X' || s[0] == 'y' || s[0] == 'Y' || s[0] == 'a' || s[0] == 'A');
}

// The names of an operand's text from column base: every name that is not
// part of a number, a string or a character constant.
void operand_names(std::string_view text, int base, Occurrence proto, std::vector<Occurrence>& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = orva::find_string_end(text, i, '"') + 1;
            continue;
        }
        if (c == '\'') {  // a character constant: the character, and a closing quote
            i += i + 2 < text.size() && text[i + 2] == '\'' ? 3 : 2;
            continue;
        }
        bool local = c == '@' && i + 1 < text.size() && orva::id_start_p(text[i + 1]);
        if (orva::id_start_p(c) || local) {
            std::size_t end = i + 1;
            while (end < text.size() && orva::id_char_p(text[end])) ++end;
            std::string_view name = text.substr(i, end - i);
            bool number_prefix = i > 0 && (text[i - 1] == '^' || text[i - 1] == '$');
            if (!number_prefix && name != ".") {
                Occurrence o = proto;
                o.col = base + int(i);
                o.len = int(name.size());
                out.push_back(o);
            }
            i = end;
            continue;
        }
        if (c == '$' || c == '%' || (c >= '0' && c <= '9') || c == '@' || c == '^') {
            std::size_t end = i + 1;
            while (end < text.size() && orva::id_char_p(text[end])) ++end;
            i = end;
            continue;
        }
        ++i;
    }
}

bool is_directive(std::string_view op) { return orva::directive_p(op); }

}  // namespace

std::string upper(std::string_view name) {
    std::string s(name);
    orva::string_upcase(s);
    return s;
}

std::vector<Occurrence> names_in_line(std::string_view line, const std::string& file, int line_nbr) {
    std::vector<Occurrence> out;
    orva::parsed_line p;
    orva::parse_fields(line, p);
    Occurrence proto;
    proto.file = file;
    proto.line = line_nbr;
    std::optional<std::string_view> op = p.opcode;
    std::string opu = op ? upper(*op) : std::string();
    if (p.label && !p.label->empty() && orva::id_start_p((*p.label)[p.label->size() > 1 && (*p.label)[0] == '@' ? 1 : 0])) {
        Occurrence o = proto;
        o.col = int(offset_in(p, *p.label));
        o.len = int(p.label->size());
        o.kind = Occurrence::definition;
        out.push_back(o);
    }
    if (!op) return out;
    if (opu == ".MACRO") {
        // The name and parameters follow the operation as written.
        std::size_t i = p.operation_end;
        while (i < line.size() && orva::white_p(line[i])) ++i;
        std::size_t end = i;
        while (end < line.size() && orva::id_char_p(line[end])) ++end;
        if (end > i) {
            Occurrence o = proto;
            o.col = int(i);
            o.len = int(end - i);
            o.kind = Occurrence::macro_definition;
            out.push_back(o);
        }
        return out;
    }
    bool mnemonic = orva::any_cpu_op(*op);
    if (!mnemonic && !is_directive(*op) && !op->empty() && orva::id_start_p((*op)[0])) {
        Occurrence o = proto;
        o.col = p.opcode_col - 1;
        o.len = int(op->size());
        o.kind = Occurrence::macro_call;
        out.push_back(o);
    }
    if (opu == ".INCLUDE" || opu == ".INCBIN" || opu == ".ERROR" || opu == ".WARNING") return out;
    proto.kind = opu == ".GLOBL" ? Occurrence::declaration : Occurrence::use;
    for (std::size_t k = 0; k < p.operand.size() && k < p.operand_col.size(); ++k) {
        std::string_view text = p.operand[k];
        if (mnemonic && register_name(text)) continue;
        if (opu == ".ASSERT" && k > 0) break;  // the message
        operand_names(text, p.operand_col[k] - 1, proto, out);
    }
    return out;
}

std::vector<std::string> known_files(const Server& s) {
    std::set<std::string> files(s.workspace_files.begin(), s.workspace_files.end());
    for (const auto& [name, text] : s.buffers) files.insert(name);
    for (const auto& [name, m] : s.modules) files.insert(m.files.begin(), m.files.end());
    return std::vector<std::string>(files.begin(), files.end());
}

const ModuleResult* module_of(const Server& s, const std::string& file) {
    auto own = s.modules.find(file);
    if (own != s.modules.end()) return &own->second;
    for (const auto& [name, m] : s.modules)
        if (m.files.count(file)) return &m;
    return nullptr;
}

const orv::dbg::Symbol* module_symbol(const ModuleResult& m, std::string_view upper_name) {
    for (const orv::dbg::Symbol& sym : m.dbg.symbols)
        if (sym.name == upper_name) return &sym;
    return nullptr;
}

const MacroFacts* find_macro(const Server& s, std::string_view upper_name) {
    for (const auto& [name, m] : s.modules)
        for (const MacroFacts& f : m.macros)
            if (upper(f.name) == upper_name) return &f;
    return nullptr;
}

int local_scope(const Server& s, const std::string& file, int line) {
    const std::vector<std::string>& lines = file_lines(s, file);
    for (int k = std::min(line, int(lines.size()) - 1); k >= 0; --k) {
        orva::parsed_line p;
        orva::parse_fields(lines[std::size_t(k)], p);
        if (p.label && !p.label->empty() && (*p.label)[0] != '@' && orva::id_start_p((*p.label)[0]) &&
            !(p.opcode && *p.opcode == "="))
            return k;
    }
    return -1;
}

std::string symbol_key(const Server& s, const Occurrence& o) {
    for (const KeyedOccurrence& k : file_names(s, o.file))
        if (k.at.line == o.line && k.at.col == o.col) return k.key;
    return "";
}

std::optional<Occurrence> name_at(const Server& s, const std::string& file, int line, int col) {
    std::string text = file_line(s, file, line);
    for (const Occurrence& o : names_in_line(text, file, line))
        if (col >= o.col && col <= o.col + o.len) return o;
    return std::nullopt;
}

std::vector<KeyedOccurrence> file_names(const Server& s, const std::string& file) {
    std::vector<KeyedOccurrence> out;
    const std::vector<std::string>& lines = file_lines(s, file);
    // Keys of @ labels need the span, found once for the whole file.
    int scope = -1;
    const ModuleResult* m = module_of(s, file);
    std::set<std::string> globals;
    for (const auto& [mname, mod] : s.modules) {
        globals.insert(mod.exports.begin(), mod.exports.end());
        globals.insert(mod.imports.begin(), mod.imports.end());
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::vector<Occurrence> names = names_in_line(lines[k], file, int(k));
        for (const Occurrence& o : names) {
            std::string name = upper(std::string_view(lines[k]).substr(std::size_t(o.col), std::size_t(o.len)));
            if (o.kind == Occurrence::definition && name[0] != '@') {
                orva::parsed_line p;
                orva::parse_fields(lines[k], p);
                if (!(p.opcode && *p.opcode == "=")) scope = int(k);
            }
        }
        for (const Occurrence& o : names) {
            std::string name = upper(std::string_view(lines[k]).substr(std::size_t(o.col), std::size_t(o.len)));
            std::string key;
            if (o.kind == Occurrence::macro_call || o.kind == Occurrence::macro_definition) key = "macro:" + name;
            else if (name[0] == '@') key = "@" + file + ":" + std::to_string(scope) + ":" + name;
            else if (globals.count(name)) key = "G:" + name;
            else key = "M:" + (m ? m->name : file) + ":" + name;
            out.push_back({o, key});
        }
    }
    return out;
}

std::vector<KeyedOccurrence> workspace_names(const Server& s) {
    std::vector<KeyedOccurrence> out;
    for (const std::string& f : known_files(s)) {
        std::vector<KeyedOccurrence> names = file_names(s, f);
        out.insert(out.end(), names.begin(), names.end());
    }
    return out;
}

}  // namespace orvls
