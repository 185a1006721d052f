// A random program: modules of units, each unit written in both syntaxes.
//
// A unit is what one generator step made: a line or a few lines with their
// size in bytes, or a long branch whose form the layout decides, or an
// include, a conditional, a macro definition or call holding units of
// their own. Units have ids so that a failing program can be shrunk by
// leaving some out.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace difftest {

struct Unit {
    enum Kind { Code, LongBranch, Include, Cond, MacroDef, MacroCall, Block } kind = Code;
    int id = 0;
    std::string label;              // 64tass name of the label this unit defines first, if any
    std::vector<std::string> orva;  // orva's lines (Code, LongBranch, Cond's directives, MacroDef, MacroCall)
    std::vector<std::string> tass;  // 64tass's lines (Code)
    int size = 0;                   // Code: bytes
    std::vector<std::string> refs;  // labels and imports named (64tass names)
    std::string tass_mark;          // a 64tass label at the unit, for '*' in its data

    // LongBranch: the branch opcode and the target
    int opcode = 0;
    enum Target { ToLabel, ToOutside, ToConstant, ToNumber } target_kind = ToLabel;
    std::string target;       // ToLabel, ToOutside: 64tass name; ToConstant: 64tass expression
    std::int64_t offset = 0;  // beside the target name; ToNumber: the displacement operand

    // Include: the file; Cond: the directive lines, then .else, then .endc
    std::string file;       // Include: the file; Code: a data file .incbin reads
    std::string data;       // Code: the bytes of that data file
    std::string tass_cond;  // Cond: 64tass condition
    bool taken = true;      // Cond: the condition holds
    bool has_else = false;
    std::vector<Unit> body;  // Include, Cond (then), MacroCall (expansion), Block (its data)
    std::vector<Unit> other; // Cond (else)
};

struct Module {
    std::string name;  // file name without extension, e.g. "m0"
    bool member = false;
    // Its CPU: 0 the 6502, 1 the 6502x, 2 the 65c02; named by the orva line
    // cpu_line at its top, or else (for another CPU) by --cpu cpu_option.
    int cpu = 0;
    std::string cpu_line, cpu_option;
    std::vector<std::string> exports;  // labels it offers (64tass names)
    std::vector<std::string> prelude;  // orva lines before its units (.zp, .globlzp), never left out
    std::vector<Unit> units;
};

// A zero-page variable: reserved by one object module, imported by others.
struct ZeroPageVar {
    std::string name;  // 64tass spelling
    int size = 1;
    int owner = 0;     // index in Program::modules
};

struct Program {
    std::uint64_t seed = 0;
    unsigned base = 0x400;
    std::vector<Module> modules;  // object modules first, then library members
    std::vector<ZeroPageVar> zp_vars;  // at most one owned by each module
};

// Ids of units left out while shrinking.
using Dropped = std::set<int>;

}  // namespace difftest
