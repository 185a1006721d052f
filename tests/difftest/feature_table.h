// The features the random programs use, each switched on or off by name.
//
// A feature that the assembler does not do right yet stays off by default
// until it is mended; `orvdifftest --features +name` switches it on for a
// run, `-name` off.
#pragma once

#include <array>
#include <string>

namespace difftest {

enum Feature {
    F_SELECTOR_CONST,  // selectors on constants inside relocatable operands
    F_STAR,            // '*' as the line's location outside branches
    F_DBYT_LABEL,      // .dbyt with labels
    F_LONG_BRANCH,     // lbeq ... lbmi, near and far
    F_MACRO,           // .macro with parameters and @ labels
    F_INCLUDE,         // .include
    F_COND,            // nested .if/.else/.endc
    F_LOCAL,           // @ labels
    F_LIBRARY,         // library members pulled in by orvbind
    F_ROUNDTRIP,       // orvdump -a of every object reassembles and relinks
    F_CPU_6502X,       // modules for the 6502x: every undocumented mnemonic in every mode
    F_CPU_65C02,       // modules for the 65c02: every addition in every mode
    F_FILL,            // .fill N[,VALUE]
    F_NULL,            // .null and .asciiz
    F_REPT,            // .rept N[,NAME] ... .endr, nested
    F_INCBIN,          // .incbin "FILE"[,OFFSET[,LENGTH]]
    F_RELATION,        // relations (== != < <= > >=) in .if conditions
    F_ZP,              // zero page reserved with .zp and imported with .globlzp
    F_AT,              // fixed blocks .at ADDR ... .endat above the program
    F_COUNT
};

struct FeatureInfo {
    const char* name;
    bool on;  // by default
    const char* what;
};

extern const std::array<FeatureInfo, F_COUNT> feature_table;

using Features = std::array<bool, F_COUNT>;

Features default_features();
// Applies "+name,-name,..." to features; returns an error text or "".
std::string apply_features(Features& features, const std::string& wanted);
std::string describe(const Features& features);

}  // namespace difftest
