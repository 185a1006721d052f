// Reading the link map that orvbind -m writes: the base address, one line per
// placed module and every global symbol with its value and kind.
#pragma once

#include <string>
#include <vector>

namespace orvdump {

struct MapModule {
    std::string name;  // display name: path, or library(member)
    unsigned start = 0, end = 0;
};

struct MapSymbol {
    std::string name;
    unsigned value = 0;
    char kind = 'U';  // 'R' relocatable, 'A' absolute, 'U' undefined
};

struct LinkMap {
    unsigned base = 0;
    std::vector<MapModule> modules;
    std::vector<MapSymbol> symbols;
};

// Parses the text of a map; returns the problem with the first line that
// does not read as a map line ("" when the whole text was read).
std::string parse_link_map(const std::string& text, LinkMap& map);

}  // namespace orvdump
