// orvls: the one state of the language server: the client's settings, the
// open buffers, and what the assembler found in each module of the
// workspace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "cpu_kind.h"
#include "debug_info.h"
#include "diagnostics.h"

namespace orvls {

// What the client's settings ask for (initializationOptions, or the
// "orv" section of workspace/didChangeConfiguration).
struct Settings {
    std::vector<std::string> include_dirs;  // -I
    std::vector<std::string> defines;       // -D NAME[=VALUE]
    std::string cpu;                        // --cpu; empty for the default
    bool strict = false;                    // --strict
    bool inlay_hints = true;                // the cycles of each line
    std::string debug_file;                 // an orvbind -g .dbg of the linked image
};

// One byte of a module's segment as its object carries it: final (mark
// ' '), an offset in the module's segment ('\''), or a constant added to an
// imported name ('*', name says which).
struct Cell {
    std::uint8_t value = 0;
    char mark = ' ';
    std::string name;
};

// A macro as the assembler defined it.
struct MacroFacts {
    std::string name;
    std::vector<std::string> params;
    std::string file;
    int line = 0;       // its .macro line
    int end_line = 0;   // its last body line
};

// One module: a .s file of the workspace assembled on its own, as orva
// would assemble it.
struct ModuleResult {
    std::string name;                        // the source as orva is given it
    std::vector<orva::diagnostic> messages;  // in the order reported
    orv::dbg::DebugInfo dbg;                 // lines and names (-g), when detailed
    std::vector<Cell> cells;                 // the segment, from the object, when detailed
    std::vector<MacroFacts> macros;
    std::set<std::string> files;             // every file read: the module and its includes
    std::set<std::string> exports, imports;  // upper-case names
    bool detailed = false;                   // dbg and cells are there
};

// Where a name stands in a source line (columns in bytes from 0).
struct Occurrence {
    std::string file;
    int line = 0;  // from 0
    int col = 0;
    int len = 0;
    enum Kind { use, definition, declaration, macro_definition, macro_call } kind = use;
};

struct Server {
    std::FILE* out = stdout;
    std::FILE* null_out = nullptr;  // the assembler's listing and message streams
    std::string root;               // the workspace folder ("" for none)
    std::string scratch;            // a private folder for the objects checked
    Settings settings;
    bool initialized = false, shutdown = false;
    int next_module_id = 0;
    // Open buffers by file name (as orva names it: relative to root), and
    // their texts as the assembler reads them in place of the files.
    std::unordered_map<std::string, int> versions;
    std::unordered_map<std::string, std::string> buffers;
    // Every .s and .inc file of the workspace.
    std::set<std::string> workspace_files;
    std::map<std::string, ModuleResult> modules;  // by module source name
    // The diagnostics last published for each file, so that only changed
    // ones are sent again and cleared ones are sent empty.
    std::map<std::string, nlohmann::json> published;
    // The lines of the files the message being handled looks at: read once
    // for it, whether they come from a buffer or the disk.
    mutable std::unordered_map<std::string, std::vector<std::string>> lines;
    // Names of the linked image's .dbg, when one is at hand.
    orv::dbg::DebugInfo image;
    bool has_image = false;
};

}  // namespace orvls
