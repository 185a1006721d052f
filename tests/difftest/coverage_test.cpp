// The random programs reach every documented 6502 opcode: each mnemonic in
// each of its modes, as 64tass is given them to assemble.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "feature_table.h"
#include "generate.h"
#include "render.h"

namespace {

// "lda imm", "sta zpx", "bne rel"... for a 64tass instruction line, or "".
std::string form_of(const std::string& line) {
    if (line.size() < 4 || line[0] != '\t' || !std::islower(static_cast<unsigned char>(line[1]))) return "";
    std::string m = line.substr(1, 3);
    std::string op = line.size() > 5 ? line.substr(5) : "";
    auto ends = [&](const char* s) {
        std::string t = s;
        return op.size() >= t.size() && op.compare(op.size() - t.size(), t.size(), t) == 0;
    };
    std::string mode;
    if (op.empty()) mode = "imp";
    else if (op == "a") mode = "acc";
    else if (op[0] == '#') mode = "imm";
    else if (op.rfind("@b ", 0) == 0) mode = ends(",x") ? "zpx" : ends(",y") ? "zpy" : "zp";
    else if (op.rfind("@w ", 0) == 0) mode = ends(",x") ? "absx" : ends(",y") ? "absy" : "abs";
    else if (op[0] == '(') mode = ends(",x)") ? "indx" : ends("),y") ? "indy" : "ind";
    else mode = "rel";
    return m + " " + mode;
}

TEST(DifftestGenerator, ProgramsReachEveryDocumentedOpcode) {
    difftest::Features f = difftest::default_features();
    f[difftest::F_CPU_6502X] = f[difftest::F_CPU_65C02] = false;  // the 6502 alone
    std::set<std::string> seen;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        difftest::Rendered r = difftest::render(difftest::generate(seed, f), {});
        std::stringstream in(r.tass);
        for (std::string line; std::getline(in, line);)
            if (std::string f = form_of(line); !f.empty()) seen.insert(f);
    }
    std::string all;
    for (const std::string& f : seen) all += f + "\n";
    EXPECT_EQ(seen.size(), 151u) << all;  // the documented opcodes of the 6502
}

// The memory layout's lines reach the programs: zero-page variables reserved
// in one module and imported in another, used in the zero-page forms that
// 64tass is given with their fixed addresses, and fixed blocks above the
// program.
TEST(DifftestGenerator, ProgramsUseZeroPageImportsAndFixedBlocks) {
    const difftest::Features f = difftest::default_features();
    int reserved = 0, imported = 0, indirect = 0, blocks = 0;
    for (std::uint64_t seed = 1; seed <= 100; ++seed) {
        difftest::Rendered r = difftest::render(difftest::generate(seed, f), {});
        for (const auto& [name, text] : r.files) {
            std::string lower = text;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            reserved += lower.find(".zp") != std::string::npos;
            imported += lower.find(".globlzp") != std::string::npos;
            blocks += lower.find(".at\t$") != std::string::npos;
        }
        indirect += r.tass.find("($ff & (Z") != std::string::npos || r.tass.find("($ff & Z") != std::string::npos;
    }
    EXPECT_GT(reserved, 10);
    EXPECT_GT(imported, 10);
    EXPECT_GT(indirect, 10);
    EXPECT_GT(blocks, 10);
}

}  // namespace
