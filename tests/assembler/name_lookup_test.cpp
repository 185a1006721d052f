// Looking names up: the symbol table's index (folding only a-z, keeping
// every record where it is while the index grows, leaving the 53-bucket
// order alone) and the index of the mnemonic and pseudo-op tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "asm_test_support.h"
#include "instruction_set.h"
#include "instruction_table.h"
#include "line_parser.h"
#include "pseudo_ops.h"
#include "symbol_table.h"

using namespace asmtest;

namespace {

TEST(AsmSymbolIndex, FoldsOnlyAsciiLetters) {
    Session s;
    orva::init_sym(s.a);
    // Bytes above 127 and punctuation are never folded.
    const char* names[] = {"\xe9t\xe9", "\xc9T\xc9", "a_b", "A_B", "a.b", "a@b", "[", "{"};
    std::vector<orva::sym*> made;
    for (const char* n : names) made.push_back(orva::find_sym(s.a, n, true));
    EXPECT_EQ(made[0]->name, "\xe9T\xe9");
    EXPECT_NE(made[0], made[1]);
    EXPECT_EQ(made[2], made[3]);
    EXPECT_NE(made[4], made[5]);
    EXPECT_NE(made[6], made[7]);
    EXPECT_EQ(orva::find_sym(s.a, "\xe9T\xe9", false), made[0]);
    EXPECT_EQ(orva::find_sym(s.a, "\xc9t\xc9", false), made[1]);
    // A name is found only with its full length.
    EXPECT_EQ(orva::find_sym(s.a, "a_", false), nullptr);
    EXPECT_EQ(orva::find_sym(s.a, "a_bc", false), nullptr);
}

TEST(AsmSymbolIndex, RecordsStayPutAsTheIndexGrowsAndOrderHolds) {
    Session s;
    orva::init_sym(s.a);
    orva::sym* first = orva::find_sym(s.a, "first", true);
    orva::sym* empty = orva::find_sym(s.a, "", true);
    std::vector<orva::sym*> made;
    for (int k = 0; k < 20000; ++k) made.push_back(orva::find_sym(s.a, "n" + std::to_string(k), true));
    EXPECT_EQ(orva::find_sym(s.a, "FIRST", false), first);
    EXPECT_EQ(orva::find_sym(s.a, "", false), empty);
    for (int k = 0; k < 20000; k += 7) ASSERT_EQ(orva::find_sym(s.a, "N" + std::to_string(k), true), made[k]);
    // Table order: bucket by bucket, newest first within a bucket.
    std::vector<std::vector<orva::sym*>> buckets(orva::symtab_size);
    buckets[orva::hash("FIRST")].push_back(first);
    buckets[orva::hash("")].push_back(empty);
    for (int k = 0; k < 20000; ++k) buckets[orva::hash(made[k]->name)].push_back(made[k]);
    std::vector<orva::sym*> expected, order;
    for (auto& b : buckets) expected.insert(expected.end(), b.rbegin(), b.rend());
    orva::map_syms(s.a, [&](orva::sym& y) { order.push_back(&y); });
    EXPECT_EQ(order, expected);
    // A name added after a walk is in the next one, first in its bucket.
    orva::sym* late = orva::find_sym(s.a, "late", true);
    order.clear();
    orva::map_syms(s.a, [&](orva::sym& y) { order.push_back(&y); });
    auto& b = buckets[orva::hash("LATE")];
    b.push_back(late);
    expected.clear();
    for (auto& bk : buckets) expected.insert(expected.end(), bk.rbegin(), bk.rend());
    EXPECT_EQ(order, expected);
}

TEST(AsmNameIndex, FirstEqualNameWithoutRegardToCase) {
    const char* table[] = {"lda", ".byte", "=", "*=", ".BYTE", "ldax", "a\xe9", nullptr};
    orva::name_index index([&](std::size_t k) { return table[k]; });
    const std::pair<const char*, int> cases[] = {
        {"LDA", 0},   {"lDa", 0},    {".Byte", 1}, {".BYTE", 1}, {"=", 2},    {"*=", 3},
        {"ldax", 5},  {"LDAX", 5},   {"ld", -1},   {"ldaxx", -1}, {"", -1},   {"*", -1},
        {"A\xe9", 5 + 1}, {"A\xc9", -1}, {".byt", -1},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(index.find(name), want) << name;
    // A NUL inside the name is part of it.
    EXPECT_EQ(index.find(std::string_view("lda\0", 4)), -1);
}

TEST(AsmNameIndex, EveryMnemonicInAnyCase) {
    for (const orva::op_row* r = orva::optab; r->name; ++r) {
        std::string lower = r->name;
        for (char& c : lower) c = char(c - 'A' + 'a');
        for (const std::string& n : {std::string(r->name), lower}) {
            int opcode = -1, modes = -1;
            ASSERT_TRUE(orva::opcode_p(n, opcode, modes)) << n;
            EXPECT_EQ(opcode, r->opcode);
            EXPECT_EQ(modes, r->modes);
        }
    }
    int opcode = 0, modes = 0;
    for (const char* n : {"LD", "LDAA", "L.A", "LD\x01", "", "BYTE"}) EXPECT_FALSE(orva::opcode_p(n, opcode, modes)) << n;
}

// directive_p answers as a scan of the table would, for the names in any
// case and for near misses: the same first character or the same length,
// one character more or less, a character changed.
TEST(AsmNameIndex, DirectivesAsTheTableSays) {
    auto in_table = [](std::string_view name) {
        for (const orva::ps_entry* e = orva::ps; e->name; ++e)
            if (orva::string_equal(name, e->name)) return true;
        return false;
    };
    std::vector<std::string> names = {"", "l", "lb", "lbxx", "o", "orgx", ".", "..", "*", "=x", ".include1",
                                      "a", "E000054", "L00011", "énd", "lda"};
    for (const orva::ps_entry* e = orva::ps; e->name; ++e) {
        std::string n = e->name, upper = n, mixed = n;
        orva::string_upcase(upper);
        for (std::size_t k = 0; k < mixed.size(); k += 2) mixed[k] = char(std::tolower((unsigned char)mixed[k]));
        for (const std::string& v : {n, upper, mixed, n + "x", n.substr(0, n.size() - 1), "x" + n.substr(1),
                                     n.substr(0, 1) + "?" + n.substr(std::min<std::size_t>(2, n.size()))})
            names.push_back(v);
    }
    int found = 0;
    for (const std::string& n : names) {
        EXPECT_EQ(orva::directive_p(n), in_table(n)) << n;
        found += in_table(n);
    }
    EXPECT_GT(found, 3 * 40);  // every name in three spellings, at least
}

// One lookup finds a mnemonic on every CPU: each CPU's own, and the CPU
// that has a name another lacks.
TEST(AsmNameIndex, MnemonicsOfEachCpu) {
    using orv::CpuKind;
    struct Case {
        const char* name;
        bool on_6502, on_6502x, on_65c02;
    };
    const Case cases[] = {
        {"lda", true, true, true},    {"LDA", true, true, true},     {"stz", false, false, true},
        {"Slo", false, true, false},  {"rmb7", false, false, true},  {"BBS0", false, false, true},
        {"skw", false, true, false},  {"ldax", false, false, false}, {"ld", false, false, false},
        {"rmb8", false, false, false}, {"bbr", false, false, false}, {"lda ", false, false, false},
    };
    for (const Case& c : cases) {
        bool on[] = {c.on_6502, c.on_6502x, c.on_65c02};
        for (CpuKind k : orv::all_cpu_kinds) {
            const orva::cpu_op* op = orva::find_op(k, c.name);
            EXPECT_EQ(op != nullptr, on[int(k)]) << c.name << " " << int(k);
            if (op) {
                EXPECT_TRUE(orva::string_equal(c.name, op->name)) << c.name;
            }
        }
        EXPECT_EQ(orva::any_cpu_op(c.name), c.on_6502 || c.on_6502x || c.on_65c02) << c.name;
        std::optional<CpuKind> other = orva::other_cpu_with(CpuKind::mos6502, c.name);
        std::optional<CpuKind> want;
        if (c.on_6502x) want = CpuKind::mos6502x;
        else if (c.on_65c02) want = CpuKind::wdc65c02;
        EXPECT_EQ(other, want) << c.name;
    }
    // The 6502x's and the 65c02's sets keep the classic opcodes beside theirs.
    for (CpuKind k : orv::all_cpu_kinds) {
        const orva::cpu_op* lda = orva::find_op(k, "lda");
        ASSERT_NE(lda, nullptr);
        EXPECT_EQ(lda->opcode_of(orva::m_immediate), 0xA9);
        EXPECT_EQ(lda->opcode_of(orva::m_absolute_y), 0xB9);
    }
    EXPECT_EQ(orva::find_op(CpuKind::wdc65c02, "lda")->opcode_of(orva::m_zp_indirect), 0xB2);
    EXPECT_EQ(orva::find_op(CpuKind::mos6502x, "nop")->opcode_of(orva::m_immediate), 0x80);
    EXPECT_EQ(orva::find_op(CpuKind::mos6502, "nop")->implied, 0xEA);
}

// The names of an expression come back all and in order, however many.
TEST(AsmNameList, KeepsEveryNameInOrder) {
    for (int count : {0, 1, 4, 5, 9}) {
        orva::name_list names;
        std::vector<orva::name_ref> expected;
        for (int k = 0; k < count; ++k) {
            orva::name_ref n;
            n.value = k * 7;
            n.equate = k;
            n.constant = k % 2 == 1;
            names.push_back(n);
            expected.push_back(n);
        }
        EXPECT_EQ(names.size(), std::size_t(count));
        EXPECT_EQ(names.empty(), count == 0);
        std::vector<orva::name_ref> got = names.to_vector();
        ASSERT_EQ(got.size(), expected.size()) << count;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].value, expected[k].value) << count << " " << k;
            EXPECT_EQ(got[k].equate, expected[k].equate) << count << " " << k;
            EXPECT_EQ(got[k].constant, expected[k].constant) << count << " " << k;
        }
    }
}

}  // namespace
