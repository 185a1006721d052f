#include "instruction_facts.h"

#include <algorithm>
#include <map>
#include <set>

#include "assembler_state.h"
#include "disassembler.h"
#include "instruction_set.h"
#include "line_parser.h"
#include "pseudo_ops.h"

namespace orvls {

std::string flags_changed(std::string_view m, orv::CpuKind cpu) {
    static const std::map<std::string_view, std::string_view> table = {
        {"ADC", "NVZC"}, {"SBC", "NVZC"}, {"AND", "NZ"},   {"ORA", "NZ"},   {"EOR", "NZ"},   {"ASL", "NZC"},
        {"LSR", "NZC"},  {"ROL", "NZC"},  {"ROR", "NZC"},  {"BIT", "NVZ"},  {"CMP", "NZC"},  {"CPX", "NZC"},
        {"CPY", "NZC"},  {"DEC", "NZ"},   {"DEX", "NZ"},   {"DEY", "NZ"},   {"INC", "NZ"},   {"INX", "NZ"},
        {"INY", "NZ"},   {"LDA", "NZ"},   {"LDX", "NZ"},   {"LDY", "NZ"},   {"TAX", "NZ"},   {"TAY", "NZ"},
        {"TXA", "NZ"},   {"TYA", "NZ"},   {"TSX", "NZ"},   {"PLA", "NZ"},   {"PLP", "NVDIZC"}, {"RTI", "NVDIZC"},
        {"CLC", "C"},    {"SEC", "C"},    {"CLD", "D"},    {"SED", "D"},    {"CLI", "I"},    {"SEI", "I"},
        {"CLV", "V"},    {"BRK", "BI"},   {"PLX", "NZ"},   {"PLY", "NZ"},   {"TRB", "Z"},    {"TSB", "Z"},
        {"LAX", "NZ"},   {"DCP", "NZC"},  {"ISC", "NVZC"}, {"ISB", "NVZC"}, {"SLO", "NZC"},  {"RLA", "NZC"},
        {"SRE", "NZC"},  {"RRA", "NVZC"}, {"ANC", "NZC"},  {"ALR", "NZC"},  {"ASR", "NZC"},  {"ARR", "NVZC"},
        {"SBX", "NZC"},  {"AXS", "NZC"},  {"LAS", "NZ"},   {"LXA", "NZ"},   {"ANE", "NZ"},   {"XAA", "NZ"},
    };
    if (m == "BRK" && cpu == orv::CpuKind::wdc65c02) return "BDI";
    auto it = table.find(m);
    return it == table.end() ? "none" : std::string(it->second);
}

std::vector<std::string> mnemonics_of(orv::CpuKind cpu) {
    std::set<std::string> names;
    for (const orv::dis::Opcode& o : orv::dis::opcode_table_for(cpu))
        if (o.name && orva::find_op(cpu, o.name)) names.insert(o.name);
    // Mnemonics the assembler knows that no single opcode names (BBR0 ...).
    for (int n = 0; n < 8; ++n)
        for (const char* stem : {"BBR", "BBS", "RMB", "SMB"}) {
            std::string name = stem + std::to_string(n);
            if (orva::find_op(cpu, name)) names.insert(name);
        }
    return std::vector<std::string>(names.begin(), names.end());
}

std::vector<std::string> directive_names() {
    std::vector<std::string> names;
    for (const orva::ps_entry* e = orva::ps; e->name; ++e)
        if (e->name[0] == '.' || std::string_view(e->name).starts_with("l")) names.push_back(e->name);
    return names;
}

orv::CpuKind settings_cpu(const std::string& cpu) {
    std::optional<orv::CpuKind> k = orv::parse_cpu_kind(cpu);
    return k ? *k : orv::CpuKind::mos6502;
}

orv::CpuKind line_cpu(const std::vector<std::string>& lines, int line, orv::CpuKind run_cpu) {
    orv::CpuKind cpu = run_cpu;
    orva::parsed_line p;
    for (int k = 0; k < line && std::size_t(k) < lines.size(); ++k) {
        const std::string& l = lines[std::size_t(k)];
        if (l.find(".cpu") == std::string::npos && l.find(".CPU") == std::string::npos) continue;
        orva::parse_fields(l, p);
        if (p.opcode && orva::string_equal(*p.opcode, ".cpu") && !p.operand.empty())
            if (std::optional<orv::CpuKind> k2 = orv::parse_cpu_kind(p.operand[0])) cpu = *k2;
    }
    return cpu;
}

}  // namespace orvls
