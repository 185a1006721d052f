// Reading a link map back: the base address, the module lines and the
// symbols with their values and kinds, so that tools can show names where a
// program has only addresses.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv::map {

struct MapModule {
    std::string name;  // as the map shows it: a path, or LIBRARY(MEMBER)
    unsigned from = 0, to = 0;  // its addresses; to is the one after its last byte
};

struct MapSymbol {
    std::string name;
    unsigned value = 0;
    char kind = 'R';  // 'R' relocatable, 'A' absolute, 'U' undefined
};

// The names of the sections that may follow the module lines, and the
// lines of one: a fixed block by its module, a reservation by its name.
inline constexpr const char* map_sections[] = {"Fixed blocks", "Zero page", "Uninitialised data"};
struct MapSection {
    std::string title;
    std::vector<MapModule> lines;
};

struct LinkMap {
    unsigned base = 0;
    std::vector<MapModule> modules;
    std::vector<MapSection> sections;  // in the map's order
    std::vector<MapSymbol> symbols;  // in the map's order
    std::string problem;  // empty when the text read as a map throughout
};

// Parses the text of a map as orvbind writes it. Reading stops at the first
// line that does not fit, with problem naming it; what came before is kept.
LinkMap read_map(std::string_view text);

// For each value that a defined symbol has, the name that best stands for
// it: a relocatable symbol (a label) before an absolute one, the first in
// the map among equals. Undefined symbols name nothing.
std::unordered_map<unsigned, std::string> names_by_value(const LinkMap& map);

}  // namespace orv::map
