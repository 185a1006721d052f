/*
 * Reads a link map from top to bottom: the base address line, module lines up to the first blank
 * line, then symbol lines to the end. Matching is strict to the column because the map is printed
 * with fixed formats, and the first line that does not fit ends the reading. What was read before
 * that line stays in the map, so the returned text must be looked at before the map is used.
 */
#include "link_map.h"

#include <cstdio>
#include <sstream>

namespace orvdump {

namespace {

// Takes exactly four digits of either case: "02a0" gives 672. v is overwritten even when a later
// character fails, so it counts only after true.
bool hex4(const std::string& s, std::size_t at, unsigned& v) {
    if (at + 4 > s.size()) return false;
    v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    return true;
}

// " %-28s data from %04x to %04x: %5d. bytes"
bool module_line(const std::string& line, MapModule& m) {
    const std::string from = " data from ";
    // The last match is taken, so a module name that itself holds " data from " is still split at
    // the right place.
    std::size_t at = line.rfind(from);
    if (line.empty() || line[0] != ' ' || at == std::string::npos) return false;
    std::size_t p = at + from.size();
    // Each hex4 that succeeds proves the line goes on for four characters, so the compare after it
    // cannot start past the end and throw.
    if (!hex4(line, p, m.start) || line.compare(p + 4, 4, " to ") != 0 || !hex4(line, p + 8, m.end)) return false;
    if (line.compare(p + 12, 2, ": ") != 0 || line.size() < p + 14 + 7 ||
        line.compare(line.size() - 7, 7, ". bytes") != 0)
        return false;
    std::size_t name_end = at;
    while (name_end > 1 && line[name_end - 1] == ' ') --name_end;
    m.name = line.substr(1, name_end - 1);
    return true;
}

// Records "%-11s%04x %c  ": a name padded to 11 characters (a longer name
// runs straight into the value), four hex digits, a blank and the kind.
bool symbol_line(const std::string& line, std::vector<MapSymbol>& out) {
    std::size_t p = 0;
    while (p < line.size()) {
        std::size_t run = line.find(' ', p);
        if (run == std::string::npos) return false;
        std::size_t len = run - p;
        MapSymbol s;
        std::size_t value_at;
        // A name of 11 or more characters forms one word with its value: 12 characters and "1234"
        // give len 16, and the last four are cut off as the value. A shorter name ends before
        // column 11. Lengths 11 to 14 fit neither form.
        if (len >= 15) {
            s.name = line.substr(p, len - 4);
            value_at = run - 4;
        } else if (len > 0 && len < 11) {
            s.name = line.substr(p, len);
            for (std::size_t i = run; i < p + 11; ++i)
                if (line[i] != ' ') return false;
            value_at = p + 11;
        } else {
            return false;
        }
        if (!hex4(line, value_at, s.value) || value_at + 6 > line.size() || line[value_at + 4] != ' ') return false;
        s.kind = line[value_at + 5];
        if (s.kind != 'U' && s.kind != 'A' && s.kind != 'R') return false;
        p = value_at + 6;
        // Two blanks end every record; the file's last one may be cut at
        // the end of the text by an editor.
        if (line.compare(p, 2, "  ") == 0)
            p += 2;
        else if (p != line.size())
            return false;
        out.push_back(std::move(s));
    }
    return true;
}

}  // namespace

std::string parse_link_map(const std::string& text, LinkMap& map) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    auto bad = [&] { return "line " + std::to_string(n) + " is not a link map line"; };
    // n is raised only after a line was read, so 0 means an empty text. The length 17 is the 13
    // characters of the prefix and four digits.
    if (!std::getline(in, line) || (++n, line.compare(0, 13, "Base address ") != 0) ||
        !hex4(line, 13, map.base) || line.size() != 17)
        return n == 0 ? std::string("no base address line") : bad();
    bool symbols = false;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!symbols) {
            MapModule m;
            if (line.empty()) {
                symbols = true;
                continue;
            }
            if (!module_line(line, m)) return bad();
            map.modules.push_back(std::move(m));
        } else if (!symbol_line(line, map.symbols)) {
            return bad();
        }
    }
    return "";
}

}  // namespace orvdump
