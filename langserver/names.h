// orvls: the names of the workspace's lines, split by orva's own line
// parser, and the one symbol each stands for across the modules: a .globl
// name is the same symbol in every module, a local name is its module's,
// an @ label its routine's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server_state.h"

namespace orvls {

// The names of one line, in order.
std::vector<Occurrence> names_in_line(std::string_view line, const std::string& file, int line_nbr);

// The upper-case form of a name, as orva stores it.
std::string upper(std::string_view name);

// What the requests need to know of every name: the symbol's key, unique
// across the workspace.
std::string symbol_key(const Server& s, const Occurrence& o);

// The name under a byte column of a line; nullopt when none is there.
std::optional<Occurrence> name_at(const Server& s, const std::string& file, int line, int col);

// Every name of the file, or of every workspace file, with its key.
struct KeyedOccurrence {
    Occurrence at;
    std::string key;
};
std::vector<KeyedOccurrence> file_names(const Server& s, const std::string& file);
std::vector<KeyedOccurrence> workspace_names(const Server& s);

// The files a request looks through: the workspace's, the open ones and
// every one a module read.
std::vector<std::string> known_files(const Server& s);

// The module that reads file (its own module first); null for none.
const ModuleResult* module_of(const Server& s, const std::string& file);
// The debug record of a name in a module; null for none.
const orv::dbg::Symbol* module_symbol(const ModuleResult& m, std::string_view upper_name);
// The macro named so (upper case) in the modules; null for none.
const MacroFacts* find_macro(const Server& s, std::string_view upper_name);

// The line that opens the span of @ labels around line of file: the
// nearest line above it with an ordinary label (-1 for the file's start).
int local_scope(const Server& s, const std::string& file, int line);

}  // namespace orvls
