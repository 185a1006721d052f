#include "map_reader.h"


namespace orv::map {

namespace {

// Up to eight hex digits: more would not fit a value.
bool hex_p(std::string_view s) {
    if (s.empty() || s.size() > 8) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

unsigned hex_value(std::string_view s) { return static_cast<unsigned>(std::stoul(std::string(s), nullptr, 16)); }

bool kind_p(std::string_view s) { return s == "R" || s == "A" || s == "U"; }

// The blank-separated words of a line.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// " NAME data from 0400 to 0410:    16. bytes"
bool module_line(std::string_view line, MapModule& m) {
    const std::size_t at = line.rfind(" data from ");
    if (line.empty() || line[0] != ' ' || at == std::string_view::npos) return false;
    const std::vector<std::string_view> w = words_of(line.substr(at));
    if (w.size() != 7 || w[0] != "data" || w[1] != "from" || w[3] != "to" || w[6] != "bytes" || !hex_p(w[2]) ||
        w[4].size() < 2 || w[4].back() != ':' || !hex_p(w[4].substr(0, w[4].size() - 1)))
        return false;
    std::string_view name = line.substr(1, at - 1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    m.name = std::string(name);
    m.from = hex_value(w[2]);
    m.to = hex_value(w[4].substr(0, w[4].size() - 1));
    return true;
}

// Records "NAME       0412 R  "; a name of 11 characters or more runs into
// its value, whose four digits then end the word.
bool symbol_line(std::string_view line, std::vector<MapSymbol>& out) {
    const std::vector<std::string_view> w = words_of(line);
    std::vector<MapSymbol> found;
    for (std::size_t i = 0; i < w.size();) {
        MapSymbol s;
        if (i + 2 < w.size() && w[i + 1].size() == 4 && hex_p(w[i + 1]) &&
            kind_p(w[i + 2])) {
            s.name = std::string(w[i]);
            s.value = hex_value(w[i + 1]);
            s.kind = w[i + 2][0];
            i += 3;
        } else if (i + 1 < w.size() && w[i].size() > 4 && hex_p(w[i].substr(w[i].size() - 4)) &&
                   kind_p(w[i + 1])) {
            s.name = std::string(w[i].substr(0, w[i].size() - 4));
            s.value = hex_value(w[i].substr(w[i].size() - 4));
            s.kind = w[i + 1][0];
            i += 2;
        } else {
            return false;
        }
        found.push_back(std::move(s));
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

}  // namespace

LinkMap read_map(std::string_view text) {
    LinkMap map;
    std::size_t line_no = 0;
    bool in_symbols = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++line_no;
        bool ok;
        if (line_no == 1) {
            ok = line.substr(0, 13) == "Base address " && hex_p(line.substr(13));
            if (ok) map.base = hex_value(line.substr(13));
        } else if (line.empty()) {
            ok = !in_symbols;
            in_symbols = true;
        } else if (!in_symbols && line[0] != ' ') {
            ok = false;
            for (const char* title : map_sections) ok = ok || line == title;
            if (ok) map.sections.push_back({std::string(line), {}});
        } else if (!in_symbols) {
            MapModule m;
            ok = module_line(line, m);
            if (ok) (map.sections.empty() ? map.modules : map.sections.back().lines).push_back(std::move(m));
        } else {
            ok = symbol_line(line, map.symbols);
        }
        if (!ok) {
            map.problem = "line " + std::to_string(line_no) + " is not part of a link map";
            return map;
        }
    }
    if (line_no == 0) map.problem = "empty, not a link map";
    return map;
}

std::unordered_map<unsigned, std::string> names_by_value(const LinkMap& map) {
    std::unordered_map<unsigned, std::string> names;
    std::unordered_map<unsigned, char> kinds;
    for (const MapSymbol& s : map.symbols) {
        if (s.kind == 'U') continue;
        auto [it, added] = kinds.emplace(s.value, s.kind);
        if (added || (it->second == 'A' && s.kind == 'R')) {
            it->second = s.kind;
            names[s.value] = s.name;
        }
    }
    return names;
}

}  // namespace orv::map
