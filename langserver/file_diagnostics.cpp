// orvls: the messages of each file, as orva gives them, and the names a
// link of the workspace's modules would leave undefined.
#include <set>
#include <tuple>

#include "documents.h"
#include "line_parser.h"
#include "names.h"
#include "requests.h"

namespace orvls {

namespace {

using nlohmann::json;

// The range of a message: from its column to the end of the word there, or
// the whole line when it names no column.
json message_range(const Server& s, const std::string& file, int line, int col) {
    int l = line > 0 ? line - 1 : 0;
    std::string text = file_line(s, file, l);
    if (col <= 0) return range(text, l, 0, int(text.size()));
    int from = std::min(col - 1, int(text.size())), to = from;
    while (std::size_t(to) < text.size() && !orva::white_p(text[std::size_t(to)]) && text[std::size_t(to)] != ',' &&
           text[std::size_t(to)] != ';')
        ++to;
    if (to == from) to = std::min(from + 1, int(text.size()));
    return range(text, l, from, to);
}

std::set<std::string> exported_names(const Server& s) {
    std::set<std::string> names;
    for (const auto& [name, m] : s.modules) names.insert(m.exports.begin(), m.exports.end());
    return names;
}

}  // namespace

json file_diagnostics(const Server& s, const std::string& file) {
    json out = json::array();
    std::set<std::tuple<int, int, std::string>> seen;
    auto add = [&](int line, int col, int severity, const std::string& text) {
        if (!seen.insert({line, col, text}).second) return;
        out.push_back({{"range", message_range(s, file, line, col)},
                       {"severity", severity},
                       {"source", "orva"},
                       {"message", text}});
    };
    std::set<std::string> defined = exported_names(s);
    for (const auto& [name, m] : s.modules) {
        if (!m.files.count(file)) continue;
        for (const orva::diagnostic& d : m.messages) {
            bool here = d.loc.file == file || (d.loc.file.empty() && file == m.name);
            if (!here) continue;
            add(d.loc.line, d.loc.col, d.level == orva::severity::error ? 1 : 2, d.text + d.loc.context);
        }
        // A name the module imports that no module of the workspace defines:
        // the link would leave it undefined.
        std::set<std::string> undefined;
        for (const std::string& name : m.imports)
            if (!defined.count(name)) undefined.insert(name);
        if (undefined.empty()) continue;
        for (const KeyedOccurrence& k : file_names(s, file)) {
            if (k.at.kind != Occurrence::use || !k.key.starts_with("G:") || !undefined.count(k.key.substr(2))) continue;
            add(k.at.line + 1, k.at.col + 1, 2,
                "undefined name '" + k.key.substr(2) + "': no module of the workspace defines it");
        }
    }
    return out;
}

}  // namespace orvls
