#include "feature_table.h"

#include <sstream>

namespace difftest {

const std::array<FeatureInfo, F_COUNT> feature_table = {{
    {"selector-const", true, "a selector on a constant inside a relocatable operand (lab+<k^>\\)"},
    {"star", true, "'*' as the location of the line outside branches (jmp *, .word *, here = *)"},
    {"dbyt-label", true, ".dbyt with labels"},
    {"long-branch", true, "lbeq ... lbmi to labels near and far, imports, constants"},
    {"macro", true, ".macro with parameters and @ labels"},
    {"include", true, ".include, nested"},
    {"cond", true, "nested .if/.ifeq/.else/.endc"},
    {"local", true, "@ labels in spans"},
    {"library", true, "library members pulled in by the linker"},
    {"roundtrip", true, "orvdump -a of every object and of the image reassembles and relinks to the same image"},
    {"6502x", true, "modules for the 6502x (.cpu or --cpu): its undocumented opcodes in every mode"},
    {"65c02", true, "modules for the 65c02 (.cpu or --cpu): its additions in every mode, BBR/BBS too"},
    {"fill", true, ".fill N[,VALUE]"},
    {"null", true, ".null and .asciiz"},
    {"rept", true, ".rept N[,NAME] ... .endr, nested, with lines that use NAME"},
    {"incbin", true, ".incbin of a file of random bytes, with offset and length (64tass .binary)"},
    {"relation", true, "relations (== != < <= > >=) in .if conditions"},
    {"zp", true, "zero page reserved with .zp in one module, used in the zero-page forms there and through .globlzp elsewhere"},
    {"at", true, "fixed blocks (.at ADDR ... .endat) of data and relocated words, placed above the program"},
}};

Features default_features() {
    Features f{};
    for (int i = 0; i < F_COUNT; ++i) f[i] = feature_table[i].on;
    return f;
}

std::string apply_features(Features& features, const std::string& wanted) {
    std::stringstream in(wanted);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) continue;
        bool on = true;
        if (item[0] == '+' || item[0] == '-') {
            on = item[0] == '+';
            item.erase(0, 1);
        }
        bool found = false;
        for (int i = 0; i < F_COUNT; ++i)
            if (item == feature_table[i].name) {
                features[i] = on;
                found = true;
            }
        if (item == "all") {
            features.fill(on);
            found = true;
        }
        if (!found) return "unknown feature '" + item + "'";
    }
    return "";
}

std::string describe(const Features& features) {
    std::string s;
    for (int i = 0; i < F_COUNT; ++i) {
        if (!s.empty()) s += ',';
        s += (features[i] ? '+' : '-');
        s += feature_table[i].name;
    }
    return s;
}

}  // namespace difftest
