// The one rule for the name of an address: the module whose bytes are
// there, then an ordinary label, then a global one, then the first defined.
#include "address_names.h"

#include <gtest/gtest.h>

using orv::names::Label;
using orv::names::Labels;

namespace {

// a.obj $0400-$040A ends with TABEND; b.obj $040A-$0410 begins with SUB
// and OWN, its own label, defined before it; ORPHAN stands past them.
Labels two_modules() {
    Labels l;
    l.modules = {{0x0400, 0x040A}, {0x040A, 0x0410}};
    l.labels = {
        {"START", 0x0400, false, 0, 1, 0, true},
        {"START@LOOP", 0x0402, true, 0, 2, 0, false},
        {"TABEND", 0x040A, false, 0, 9, 0, true},
        {"OWN", 0x040A, false, 1, 1, 1, false},
        {"SUB", 0x040A, false, 1, 2, 1, true},
        {"SUB@X", 0x040A, true, 1, 2, 1, false},
        {"LATE", 0x040A, false, 1, 3, 1, true},
        {"ORPHAN", 0x0420, false, -1, 0, -1, true},
    };
    orv::names::sort_labels(l.labels);
    return l;
}

}  // namespace

TEST(AddressNames, TheRuleAmongLabelsOfAnAddress) {
    const Labels l = two_modules();
    const struct {
        unsigned addr;
        bool locals;
        std::string text;
    } cases[] = {
        {0x03FF, true, ""},
        {0x0400, true, "START"},
        {0x0403, true, "START@LOOP+1"},
        {0x0403, false, "START+3"},
        {0x0409, true, "START@LOOP+7"},
        // b's SUB: its module first, global before own, first defined of the
        // globals; an @ label never before an ordinary one.
        {0x040A, true, "SUB"},
        {0x040F, false, "SUB+5"},
        // Outside every module, a label of none.
        {0x0425, true, "ORPHAN+5"},
    };
    for (const auto& c : cases) EXPECT_EQ(orv::names::label_text(l, c.addr, c.locals), c.text) << std::hex << c.addr;
    EXPECT_EQ(orv::names::label_exactly_at(l, 0x040B), nullptr);
    ASSERT_NE(orv::names::label_exactly_at(l, 0x040A), nullptr);
    EXPECT_EQ(orv::names::label_exactly_at(l, 0x040A)->module, 1);
}

TEST(AddressNames, ALabelAtAModulesEndNamesNoByteOfTheNext) {
    Labels l = two_modules();
    std::erase_if(l.labels, [](const Label& x) { return x.module == 1; });
    EXPECT_EQ(orv::names::label_text(l, 0x040A), "");
    EXPECT_EQ(orv::names::label_text(l, 0x040C), "");
    EXPECT_EQ(orv::names::label_text(l, 0x0409), "START@LOOP+7");
}

// A map knows no module of its names: the debug information tells them.
TEST(AddressNames, MapNamesTakeTheirModulesFromTheDebugInformation) {
    orv::map::LinkMap map;
    map.modules = {{"a.obj", 0x0400, 0x040A}, {"b.obj", 0x040A, 0x0410}};
    map.symbols = {{"TABEND", 0x040A, 'R'}, {"SUB", 0x040A, 'R'}, {"PORT", 0x040A, 'A'}};
    Labels names = orv::names::from_map(map);
    ASSERT_EQ(names.labels.size(), 2u);  // absolute names are no labels
    EXPECT_EQ(orv::names::label_text(names, 0x040A), "TABEND");  // first in the map, without more
    orv::names::take_modules(names, two_modules());
    EXPECT_EQ(orv::names::label_text(names, 0x040A), "SUB");
    EXPECT_EQ(orv::names::label_text(names, 0x0409), "");
}
