// Reading link maps back: as orvbind writes them, names of every length,
// and text that is no map.
#include <gtest/gtest.h>

#include <string>

#include "map_reader.h"
#include "test_support.h"

using namespace orv::map;

namespace {

// In the symbol part a name is padded to 11 columns and its value follows at once, so longer names
// touch the value. The value is the last four digits, not the longest run of hex digits:
// INDEED2030 ends in DEED2030, yet the value is 2030. A module's end can take five digits, as 2030
// plus 65536 bytes is 10030.
const std::string sample =
    "Base address 2000\n"
    " runtime.run                  data from 2000 to 200f:    15. bytes\n"
    " my prog.obj                  data from 200f to 2030:    33. bytes\n"
    " /lib/c.olb(PRINTF.OBJ)       data from 2030 to 10030: 65536. bytes\n"
    "\n"
    "__STACKTOP 3030 A  __FREEMEM  2030 A  ELEVENCHARS2020 R  START      200f R  \n"
    "AVERYLONGNAMEINDEED2030 R  MISSING    0000 U  ZERO       200f A  ABCD       2030 A  ";

// Flattens a map into one string, with numbers in decimal, so that one comparison covers the base,
// the order of the entries and their fields. Hex 2000 shows as 8192.
std::string text_of(const LinkMap& m) {
    std::string t = std::to_string(m.base) + "|";
    for (const MapModule& mod : m.modules) t += mod.name + ":" + std::to_string(mod.from) + "-" + std::to_string(mod.to) + "|";
    for (const MapSymbol& s : m.symbols) t += s.name + "=" + std::to_string(s.value) + s.kind + " ";
    return t;
}

}  // namespace

TEST(MapReader, ReadsBaseModulesAndSymbolsOfEveryLength) {
    const LinkMap m = read_map(sample);
    EXPECT_EQ(m.problem, "");
    EXPECT_EQ(text_of(m),
              "8192|runtime.run:8192-8207|my prog.obj:8207-8240|/lib/c.olb(PRINTF.OBJ):8240-65584|"
              "__STACKTOP=12336A __FREEMEM=8240A ELEVENCHARS=8224R START=8207R "
              "AVERYLONGNAMEINDEED=8240R MISSING=0U ZERO=8207A ABCD=8240A ");
    // A label names its address before an absolute name; undefined names
    // name nothing.
    const auto names = names_by_value(m);
    EXPECT_EQ(names.at(0x200F), "START");
    // Three symbols share 2030, and __FREEMEM comes first in the text; the kind R decides, not the
    // order.
    EXPECT_EQ(names.at(0x2030), "AVERYLONGNAMEINDEED");
    EXPECT_EQ(names.at(0x3030), "__STACKTOP");
    EXPECT_EQ(names.count(0), 0u);
    // Eight symbols give four names, since 200F and 2030 are shared and MISSING is left out.
    EXPECT_EQ(names.size(), 4u);
}

TEST(MapReader, MapsWithoutSymbolsOrModulesAndCarriageReturns) {
    EXPECT_EQ(text_of(read_map("Base address 0400\n")), "1024|");
    EXPECT_EQ(text_of(read_map("Base address 0400\r\n r.run  data from 0400 to 0400:     0. bytes\r\n")),
              "1024|r.run:1024-1024|");
    EXPECT_EQ(text_of(read_map("Base address 0400\n\nA          0400 R  ")), "1024|A=1024R ");
}

TEST(MapReader, TextThatIsNoMap) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"", "empty, not a link map"},
        {"\x80\x08\x04\x00", "line 1 is not part of a link map"},
        {"Base address\n", "line 1 is not part of a link map"},
        {"Base address 123456789abcdef01\n", "line 1 is not part of a link map"},
        {"Base address 0400\n x data from 123456789 to 0400:     0. bytes\n", "line 2 is not part of a link map"},
        {"Base address 0400\nhello\n", "line 2 is not part of a link map"},
        {"Base address 0400\n\nSTART      0400 R  \n\n", "line 4 is not part of a link map"},
        {"Base address 0400\n\nSTART      0400 Q  ", "line 3 is not part of a link map"},
        {"Base address 0400\n\nSTART      04 R  ", "line 3 is not part of a link map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_map(c.text).problem, c.problem);
    }
    // What came before the bad line is kept.
    EXPECT_EQ(read_map("Base address 0400\n\nA          0400 R  \nJUNK").symbols.size(), 1u);
}

// The map that orvbind writes for names of 4, 11 and more characters reads
// back with the values the linker gave them.
TEST(MapReader, ReadsWhatOrvbindWrites) {
    orvtest::TempDir dir;
    // Assembles to a module of no bytes, so p.obj still begins at the base address.
    orvtest::write_file(dir.file("rt.s"), "");
    orvtest::write_file(dir.file("p.s"),
                        "\t.globl\tstart,elevenchars,averyveryverylongname\n"
                        "start\tjsr averyveryverylongname\n\trts\n"
                        "averyveryverylongname\tinx\nelevenchars\trts\n");
    orvtest::RunOptions o;
    o.cwd = dir.path();
    ASSERT_EQ(orvtest::run(ORVA_BIN, {"-o", "runtime", "rt.s"}, o).status, 0);
    ASSERT_EQ(std::rename(dir.file("runtime.obj").c_str(), dir.file("runtime.run").c_str()), 0);
    ASSERT_EQ(orvtest::run(ORVA_BIN, {"p.s"}, o).status, 0);
    // p.obj is the one object named here, yet the map lists two modules: the linker takes in
    // runtime.run by itself, so the rename has to come first.
    const orvtest::RunResult link = orvtest::run(ORVBIND_BIN, {"-m", "-b1000", "-o", "p.bin", "p.obj"}, o);
    ASSERT_EQ(link.status, 0) << link.out << link.err;
    const LinkMap m = read_map(orvtest::read_text(dir.file("p.map")));
    EXPECT_EQ(m.problem, "");
    EXPECT_EQ(m.base, 0x1000u);
    ASSERT_EQ(m.modules.size(), 2u);
    EXPECT_EQ(m.modules[1].name, "p.obj");
    // JSR takes 3 bytes and RTS, INX and RTS one each, 6 in all. That puts the long name at 1004
    // and ELEVENCHARS at 1005.
    EXPECT_EQ(m.modules[1].to, 0x1006u);
    const auto names = names_by_value(m);
    EXPECT_EQ(names.at(0x1000), "START");
    EXPECT_EQ(names.at(0x1004), "AVERYVERYVERYLONGNAME");
    EXPECT_EQ(names.at(0x1005), "ELEVENCHARS");
}
