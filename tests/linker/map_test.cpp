// The link map: its name, its exact text, and a map that cannot be written.
#include <sys/stat.h>

#include "link_fixture.h"

using namespace linktest;

namespace {

// Relocatable values are shown with the module's base added: START is 0400 + 4 and BA is 0410 + 8.
// AB and K are absolute and keep their values. R, A and U mark relocatable, absolute and undefined
// symbols.
TEST(LinkMap, ExactText) {
    LinkDir d;
    d.put("a.obj", filler(0x10, 0, {{"START", 4, LABEL}, {"A", 0, LABEL}}));
    d.put("b.obj", filler(0x20, 0, {{"AB", 0x1234, CONST}, {"BA", 8, LABEL}, {"K", 5, CONST}}));
    // This module has no bytes but still gets a line in the map. UNDEF is declared and never
    // referred to, so it is listed with U while the link succeeds.
    d.put("c.obj", filler(0, 0, {{"UNDEF", 0, EXT}, {"A_VERY_LONG_NAME", 0xBEEF, CONST}}));
    RunResult r = d.link({"-r", "-m", "a.obj", "b.obj", "c.obj"});
    // A stands before __STACKTOP in their shared bucket, so the linker's own name was entered
    // before those of the modules. The list breaks after four symbols, a name longer than its
    // column is printed in full, and no newline follows the last entry.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Symbols by bucket (byte sum modulo 53), each chain newest first: A and
    // __STACKTOP share bucket 12, BA and AB bucket 25.
    EXPECT_EQ(d.text("foo.map"),
              "Base address 0400\n"
              " a.obj                        data from 0400 to 0410:    16. bytes\n"
              " b.obj                        data from 0410 to 0430:    32. bytes\n"
              " c.obj                        data from 0430 to 0430:     0. bytes\n"
              "\n"
              "A          0400 R  __STACKTOP 1430 A  __FREEMEM  0430 A  K          0005 A  \n"
              "BA         0418 R  AB         1234 A  START      0404 R  A_VERY_LONG_NAMEbeef A  \n"
              "UNDEF      0000 U  ");
}

// The map takes the image's name with everything from the first dot of the last path part replaced
// by .map. So game.v2.bin gives game.map, while the dots in "./" and "a.b/" are left alone and a
// name with no dot just gains the ending.
TEST(LinkMap, Names) {
    struct Case {
        std::vector<std::string> args;
        std::string image, map;
    } cases[] = {
        {{}, "foo.com", "foo.map"},
        {{"-o", "out"}, "out", "out.map"},
        {{"-o", "prog"}, "prog", "prog.map"},
        {{"-o", "./foo.com"}, "foo.com", "foo.map"},
        {{"-o", "sub/game.v2.bin"}, "sub/game.v2.bin", "sub/game.map"},
        {{"-o", "a.b/c"}, "a.b/c", "a.b/c.map"},
    };
    for (const Case& c : cases) {
        LinkDir d;
        // Both folders are made for every case, though only two of the cases write into them.
        ASSERT_EQ(mkdir(d.path("sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(d.path("a.b").c_str(), 0755), 0);
        d.put("a.obj", filler(1, 0xA));
        std::vector<std::string> args = {"-r", "-m", "a.obj"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = d.link(args);
        EXPECT_EQ(r.status, 0) << c.map << r.err;
        EXPECT_TRUE(d.exists(c.image)) << c.image;
        // The name given with -o has no effect on the text, so one expected map serves all the
        // cases.
        EXPECT_EQ(d.text(c.map),
                  "Base address 0400\n"
                  " a.obj                        data from 0400 to 0401:     1. bytes\n"
                  "\n"
                  "__STACKTOP 1401 A  __FREEMEM  0401 A  ")
            << c.map;
    }
}

TEST(LinkMap, MemberNames) {
    LinkDir d;
    ASSERT_EQ(mkdir(d.path("lib").c_str(), 0755), 0);
    d.put("c.olb", library({{"PRINTF.OBJ", filler(1, 0xC1, {{"PRINTF", 0, LABEL}})}}));
    d.put("lib/long.olb", library({{"abcdefgh.obj", filler(2, 0xC2, {{"X", 0, LABEL}})}}));
    d.put("a_library_with_a_long_path_name.olb", library({{"abcdefgh.obj", filler(3, 0xC3, {{"Y", 0, LABEL}})}}));
    // Each low reference takes one byte, so main.obj is three bytes long and the first member
    // placed after it starts at 0403.
    CodeStream c;
    c.symbol(Select::low, 0, 0);
    c.symbol(Select::low, 1, 0);
    c.symbol(Select::low, 2, 0);
    d.put("main.obj", module({{"PRINTF", 0, EXT}, {"X", 0, EXT}, {"Y", 0, EXT}}, c));

    // No library is named, so c.olb is searched and provides PRINTF. X and Y stay undefined and
    // the link fails, but the map is still written.
    RunResult r = d.link({"-r", "-m", "-d", "main.obj"});  // the default library
    EXPECT_EQ(r.status, 1) << r.err;
    std::string map = d.text("foo.map");
    EXPECT_NE(map.find("\n c.olb(PRINTF.OBJ)            data from 0403 to 0404:     1. bytes\n"), std::string::npos)
        << map;
    EXPECT_NE(r.out.find("map 'foo.map'->"), std::string::npos) << r.out;

    // With libraries named, c.olb is no longer searched and PRINTF becomes the undefined one. The
    // longer library name overruns its column without being cut, and one space still separates it
    // from the text that follows.
    r = d.link({"-r", "-m", "main.obj", "lib/long.olb", "a_library_with_a_long_path_name.olb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Undefined symbol PRINTF referenced in module main.obj\n");
    map = d.text("foo.map");
    EXPECT_NE(map.find("\n lib/long.olb(abcdefgh.obj)   data from 0403 to 0405:     2. bytes\n"
                       " a_library_with_a_long_path_name.olb(abcdefgh.obj) data from 0405 to 0408:     3. bytes\n"),
              std::string::npos)
        << map;
    // An undefined symbol keeps its entry in the map, with the value 0000.
    EXPECT_NE(map.find("PRINTF     0000 U  "), std::string::npos) << map;

    // A name field padded with zero bytes rather than spaces ends at the
    // first of them, in the map and in messages alike.
    CodeStream z;
    // Symbol 1 is NOWHERE, left undefined on purpose so that a message has to print the member's
    // name.
    z.symbol(Select::word, 1, 0);
    Bytes zlib = library({{"Z.OBJ", module({{"Z", 0, LABEL}, {"NOWHERE", 0, EXT}}, z)}});
    // The name field starts at byte 8 and Z.OBJ fills five bytes of it, so the seven bytes from 13
    // to 19 are set to zero.
    std::fill(zlib.begin() + 8 + 5, zlib.begin() + 8 + 12, 0);
    d.put("z.olb", zlib);
    // A fresh stream is needed, as the old one still holds the three low references.
    c = CodeStream();
    c.symbol(Select::word, 0, 0);
    d.put("main.obj", module({{"Z", 0, EXT}}, c));
    r = d.link({"-r", "-m", "main.obj", "z.olb"});
    EXPECT_EQ(r.out, "Undefined symbol NOWHERE referenced in module z.olb(Z.OBJ)\n");
    map = d.text("foo.map");
    EXPECT_NE(map.find("\n z.olb(Z.OBJ)                 data from 0402 to 0404:     2. bytes\n"), std::string::npos)
        << map;
}

TEST(LinkMap, MapThatCannotBeCreatedIsFatal) {
    LinkDir d;
    d.put("a.obj", filler(1, 0xA));
    // A folder with the map's name makes opening the map for writing fail.
    ASSERT_EQ(mkdir(d.path("foo.map").c_str(), 0755), 0);
    RunResult r = d.link({"-r", "-m", "a.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open 'foo.map': Is a directory\n\n");
    EXPECT_FALSE(d.exists("foo.com"));  // the link failed
}

}  // namespace
