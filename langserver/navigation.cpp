// orvls: definition, declaration, references and highlights of a name
// across the modules and their included files; the symbols of a file and
// of the workspace.
#include <algorithm>

#include "documents.h"
#include "line_parser.h"
#include "names.h"
#include "requests.h"

namespace orvls {

namespace {

using nlohmann::json;

struct Target {
    Occurrence at;
    std::string key;
};

std::optional<Target> target_at(const Server& s, const json& params) {
    Place p = request_place(s, params);
    std::optional<Occurrence> o = name_at(s, p.file, p.line, p.col);
    if (!o) return std::nullopt;
    return Target{*o, symbol_key(s, *o)};
}

json locations_of(const Server& s, const std::string& key, bool (*wanted)(const Occurrence&)) {
    json out = json::array();
    for (const KeyedOccurrence& k : workspace_names(s))
        if (k.key == key && wanted(k.at)) out.push_back(location(s, k.at.file, k.at.line, k.at.col, k.at.col + k.at.len));
    return out;
}

bool is_definition(const Occurrence& o) {
    return o.kind == Occurrence::definition || o.kind == Occurrence::macro_definition;
}
bool is_declaration(const Occurrence& o) { return o.kind == Occurrence::declaration; }

// LSP SymbolKind numbers.
constexpr int sk_function = 12, sk_variable = 13, sk_constant = 14, sk_field = 8, sk_operator = 25;

struct FileSymbol {
    std::string name;
    int kind = sk_function;
    int line = 0, col = 0, len = 0, end_line = 0;
    std::string detail;
};

// The definitions of a file in order: labels as routines, @ labels,
// constants ("="), reservations (.blkb, .fill) and macros.
std::vector<FileSymbol> definitions_in(const Server& s, const std::string& file) {
    std::vector<FileSymbol> out;
    const std::vector<std::string>& lines = file_lines(s, file);
    orva::parsed_line p;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        for (const Occurrence& o : names_in_line(lines[k], file, int(k))) {
            if (!is_definition(o)) continue;
            orva::parse_fields(lines[k], p);
            std::string op = p.opcode ? upper(*p.opcode) : std::string();
            FileSymbol f{lines[k].substr(std::size_t(o.col), std::size_t(o.len)), sk_function, int(k), o.col, o.len, int(k), ""};
            if (o.kind == Occurrence::macro_definition) f.kind = sk_operator, f.detail = "macro";
            else if (op == "=") f.kind = sk_constant, f.detail = "constant";
            else if (op == ".BLKB" || op == ".FILL") f.kind = sk_variable, f.detail = "reservation";
            else if (f.name[0] == '@') f.kind = sk_field, f.detail = "local label";
            else f.detail = "label";
            out.push_back(std::move(f));
        }
    }
    return out;
}

json symbol_json(const Server& s, const std::string& file, const FileSymbol& f, int end_line) {
    std::string first = file_line(s, file, f.line), last = file_line(s, file, end_line);
    return {{"name", f.name},
            {"detail", f.detail},
            {"kind", f.kind},
            {"range", {{"start", position(first, f.line, 0)}, {"end", position(last, end_line, int(last.size()))}}},
            {"selectionRange", range(first, f.line, f.col, f.col + f.len)}};
}

}  // namespace

json definition(const Server& s, const json& params) {
    std::optional<Target> t = target_at(s, params);
    if (!t) return nullptr;
    json out = locations_of(s, t->key, is_definition);
    return out.empty() ? json(nullptr) : out;
}

json declaration(const Server& s, const json& params) {
    std::optional<Target> t = target_at(s, params);
    if (!t) return nullptr;
    json out = locations_of(s, t->key, is_declaration);
    return out.empty() ? definition(s, params) : out;
}

json references(const Server& s, const json& params) {
    std::optional<Target> t = target_at(s, params);
    if (!t) return json::array();
    bool with_declaration = params.contains("context") && params["context"].value("includeDeclaration", false);
    json out = json::array();
    for (const KeyedOccurrence& k : workspace_names(s))
        if (k.key == t->key && (with_declaration || !(is_definition(k.at) || is_declaration(k.at))))
            out.push_back(location(s, k.at.file, k.at.line, k.at.col, k.at.col + k.at.len));
    return out;
}

json document_highlight(const Server& s, const json& params) {
    std::optional<Target> t = target_at(s, params);
    json out = json::array();
    if (!t) return out;
    for (const KeyedOccurrence& k : file_names(s, t->at.file)) {
        if (k.key != t->key) continue;
        std::string text = file_line(s, k.at.file, k.at.line);
        int kind = is_definition(k.at) ? 3 : 2;  // write, read
        out.push_back({{"range", range(text, k.at.line, k.at.col, k.at.col + k.at.len)}, {"kind", kind}});
    }
    return out;
}

json document_symbols(const Server& s, const json& params) {
    std::string file = request_file(s, params);
    std::vector<FileSymbol> defs = definitions_in(s, file);
    int last_line = std::max(0, int(file_lines(s, file).size()) - 1);
    json out = json::array();
    // A routine runs up to the next routine; its @ labels are its children.
    for (std::size_t k = 0; k < defs.size(); ++k) {
        const FileSymbol& f = defs[k];
        if (f.kind == sk_field && !out.empty() && out.back()["kind"] == sk_function) continue;
        if (f.kind != sk_function) {
            out.push_back(symbol_json(s, file, f, f.line));
            continue;
        }
        std::size_t next = k + 1;
        json children = json::array();
        for (; next < defs.size() && defs[next].kind != sk_function; ++next)
            if (defs[next].kind == sk_field) children.push_back(symbol_json(s, file, defs[next], defs[next].line));
        int end = next < defs.size() ? std::max(f.line, defs[next].line - 1) : last_line;
        json sym = symbol_json(s, file, f, end);
        sym["children"] = children;
        out.push_back(sym);
    }
    return out;
}

json workspace_symbols(const Server& s, const json& params) {
    std::string query = upper(params.value("query", ""));
    json out = json::array();
    for (const std::string& file : known_files(s))
        for (const FileSymbol& f : definitions_in(s, file)) {
            if (!query.empty() && upper(f.name).find(query) == std::string::npos) continue;
            out.push_back({{"name", f.name}, {"kind", f.kind}, {"location", location(s, file, f.line, f.col, f.col + f.len)}});
            if (out.size() >= 1000) return out;
        }
    return out;
}

}  // namespace orvls
