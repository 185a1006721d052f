// Placement, the global symbol table, the two names the linker defines, and
// the messages about multiple definitions and undefined references.
#include "link_fixture.h"

using namespace linktest;

namespace {

// Reads a 16-bit word stored low byte first, so the bytes 05 04 give 0x405.
unsigned word_at(const Bytes& b, std::size_t i) { return b.at(i) | (b.at(i + 1) << 8); }

TEST(LinkPlacement, LinkerSymbolsAndVerboseTrace) {
    LinkDir d;
    CodeStream a;
    a.symbol(Select::word, 0, 0);
    a.symbol(Select::word, 1, 0);
    // Two words and 0xFC literal bytes make a.obj 0x100 bytes long. With the 0x100 bytes of b.obj
    // it fills the space from 0xFE00 up to 0x10000.
    a.literal(Bytes(0xFC, 0xAA));
    d.put("a.obj", module({{"__FREEMEM", 0, EXT}, {"__STACKTOP", 0, EXT}}, a));
    d.put("b.obj", filler(0x100, 0xBB));
    // The image ends at 0x10000 exactly: __FREEMEM wraps to 0.
    RunResult r = d.link_alone({"-v", "-r", "-bFE00", "a.obj", "b.obj"});
    // The high water is traced as 10000, but the stack top is worked out from the wrapped value: 0
    // plus the stack size 1000 gives 1000 and not 11000.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Orvbind v 2.2\n");
    EXPECT_EQ(hide_fds(r.out),
              "open('a.obj', 0)->#\nopen('b.obj', 0)->#\n"
              "setting high water to 10000 sym ffffffff\n"
              "setting stack size to: 4096 (1000) at 4096 (1000)\n"
              "open('foo.com', 901)->#\n");
    Bytes img = d.bytes("foo.com");
    // The size 0x20A is the 10 header bytes plus 0x200 bytes of code, and the header holds this
    // same total.
    ASSERT_EQ(img.size(), 0x20Au);
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 14), cat({image_header(0xFE00, 0x20A), {0x00, 0x00, 0x00, 0x10}}));
    // Offset 14 is the first literal byte of a.obj, after the header and its two words. Offset
    // 0x10A is the first byte of b.obj, so the two checks show that the modules follow each other
    // without a gap.
    EXPECT_EQ(img[14], 0xAA);
    EXPECT_EQ(img[0x10A], 0xBB);
    // The image is written with execute permission for its owner.
    EXPECT_EQ(orvtest::file_mode(d.path("foo.com")), 0744);
}

// Names that differ only in case are separate symbols. Defining NAME in b.obj does nothing for
// Name, and __freemem does not get the value of __FREEMEM. Both are reported, in the order in
// which a.obj refers to them, and their words stay 0.
TEST(LinkPlacement, NamesAreExactAndLinkerNamesAreUpperCase) {
    LinkDir d;
    CodeStream a;
    a.symbol(Select::word, 0, 0);  // __freemem: not the linker's name
    a.symbol(Select::word, 1, 0);  // Name
    a.symbol(Select::word, 2, 0);  // NAME
    d.put("a.obj", module({{"__freemem", 0, EXT}, {"Name", 0, EXT}, {"NAME", 0, EXT}}, a));
    d.put("b.obj", filler(2, 0xEE, {{"NAME", 1, LABEL}}));
    RunResult r = d.link({"-r", "-k", "a.obj", "b.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Undefined symbol __freemem referenced in module a.obj\n"
              "Undefined symbol Name referenced in module a.obj\n");
    // A refers forward to B's NAME, defined at B's base 0x406 plus 1.
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 18), {0, 0, 0, 0, 0x07, 0x04, 0xEE, 0xEE}}));
}

TEST(LinkPlacement, ModuleMayDefineTheLinkerNames) {
    LinkDir d;
    CodeStream a;
    a.symbol(Select::word, 0, 0);
    a.symbol(Select::word, 1, 0);
    // Taken as ordinary symbols these would be 0400 and 0010, so neither could be confused with
    // the linker's values expected below.
    d.put("a.obj", module({{"__FREEMEM", 0, LABEL}, {"__STACKTOP", 0x10, CONST}}, a));
    d.put("z.obj", filler(0, 0));  // takes no room
    d.put("b.obj", filler(1, 0x99, {{"B", 0, LABEL}}));
    // The stack size is read as decimal: 16 bytes above the end at 0405 gives __STACKTOP 0415. The
    // base in -bFE00, by contrast, is read as hexadecimal.
    RunResult r = d.link({"-v", "-r", "-s16", "a.obj", "z.obj", "b.obj", "-m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("multiply defined"), std::string::npos) << r.out;
    // The trace ends in "sym 1" here, where a link whose modules do not define these names prints
    // ffffffff.
    EXPECT_NE(r.out.find("setting high water to 405 sym 1\n"), std::string::npos) << r.out;
    // The values are the linker's whatever the module said.
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 15), {0x05, 0x04, 0x15, 0x04, 0x99}}));
    std::string map = d.text("foo.map");
    // The empty module starts and ends at 0404, and b.obj starts at that same address.
    EXPECT_NE(map.find(" z.obj                        data from 0404 to 0404:     0. bytes\n"), std::string::npos)
        << map;
    EXPECT_NE(map.find(" b.obj                        data from 0404 to 0405:     1. bytes\n"), std::string::npos)
        << map;
    // Only the value is replaced: __FREEMEM keeps the relocatable mark from the module's
    // definition, while a link in which no module defines it lists it with A.
    EXPECT_NE(map.find("__FREEMEM  0405 R  "), std::string::npos) << map;
    EXPECT_NE(map.find("__STACKTOP 0415 A  "), std::string::npos) << map;
}

TEST(LinkDefinitions, LastDefinitionWinsForEveryReference) {
    LinkDir d;
    // Each module both defines X and K and refers to them, so the image shows which definition a
    // module's own references end up with.
    auto def = [](unsigned offset, unsigned absval) {
        CodeStream c;
        c.symbol(Select::word, 0, 0);
        c.symbol(Select::word, 1, 0);
        return module({{"X", offset, LABEL}, {"K", absval, CONST}}, c);
    };
    d.put("a.obj", def(1, 5));
    d.put("b.obj", def(2, 6));
    // Kept with -k: the failed link's image shows who won.
    RunResult r = d.link({"-r", "-k", "a.obj", "b.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "X multiply defined in a.obj and b.obj\n");  // K is absolute: no message
    Bytes img = d.bytes("foo.com");
    ASSERT_EQ(img.size(), 18u);
    // The modules' words start at offsets 10 and 14, with X first and K two bytes later. Even
    // a.obj's references to its own names get the values from b.obj, so references must be filled
    // in after all the definitions have been read.
    for (std::size_t at : {10, 14}) {
        EXPECT_EQ(word_at(img, at), 0x406u) << at;  // b's base 0x404 plus 2
        EXPECT_EQ(word_at(img, at + 2), 6u) << at;
    }
}

// Every module that defines a name again is named with the one whose
// definition it replaces; members as LIB(MEMBER). The link fails.
TEST(LinkDefinitions, MultiplyDefinedNamesBothModules) {
    // A single word for symbol 0, used for both uses.obj and usesg.obj, since in each of them the
    // wanted name is the first symbol.
    CodeStream call;
    call.symbol(Select::word, 0, 0);
    const Bytes uses_f = module({{"F", 0, EXT}}, call), uses_fg = [] {
        CodeStream c;
        c.symbol(Select::word, 0, 0);
        c.symbol(Select::word, 1, 0);
        return module({{"F", 0, EXT}, {"G", 0, EXT}}, c);
    }();
    const Bytes def_f = filler(1, 0xF0, {{"F", 0, LABEL}});
    // A library member conflicts only if it is loaded. With uses.obj alone, F.OBJ satisfies F and
    // G.OBJ is left out, so there is no message. Once G is needed too, G.OBJ comes in and defines
    // F again. In the last case an absolute F replaces a relocatable one and is reported, unlike a
    // name that is absolute in both modules.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"a.obj", "b.obj", "c.obj"},
         "F multiply defined in a.obj and b.obj\nF multiply defined in b.obj and c.obj\n"},
        {{"a.obj", "lib.olb", "usesg.obj"}, "F multiply defined in a.obj and lib.olb(G.OBJ)\n"},
        {{"uses.obj", "lib.olb"}, ""},
        {{"usesfg.obj", "lib.olb"}, "F multiply defined in lib.olb(F.OBJ) and lib.olb(G.OBJ)\n"},
        {{"a.obj", "k.obj"}, "F multiply defined in a.obj and k.obj\n"},
    };
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", def_f);
        d.put("b.obj", def_f);
        d.put("c.obj", def_f);
        d.put("k.obj", filler(1, 0xF1, {{"F", 7, CONST}}));
        d.put("uses.obj", uses_f);
        d.put("usesg.obj", module({{"G", 0, EXT}}, call));
        d.put("usesfg.obj", uses_fg);
        // F.OBJ has to come before G.OBJ: both offer F, and the search takes the first that does.
        d.put("lib.olb", library({{"F.OBJ", def_f}, {"G.OBJ", filler(1, 0xF2, {{"G", 0, LABEL}, {"F", 0, LABEL}})}}));
        // An image from an earlier link is already there. A failed link must remove it, or a stale
        // program could pass for the new one.
        d.put("foo.com", std::string("old image"));
        std::vector<std::string> args = {"-r", "-m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = d.link(args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, c.out.empty() ? 0 : 1) << what;
        // The image remains only when no message is expected, while the map is written in either
        // case.
        EXPECT_EQ(d.exists("foo.com"), c.out.empty()) << what;
        EXPECT_TRUE(d.exists("foo.map")) << what;
    }
}

// An undefined reference still gets the symbol's stored value plus the offset in the reference:
// 0x1234 + 1 gives 0x1235 and 0x1234 + 0x10 gives 0x1244. Each reference has its own message, so Y
// is reported twice.
TEST(LinkDefinitions, UndefinedReferencesUseTheStoredValue) {
    LinkDir d;
    CodeStream c;
    c.symbol(Select::word, 0, 1);
    c.symbol(Select::word, 0, 0x10);
    c.symbol(Select::low, 1, 0);
    // Q has no flags at all, not even the one for a global name, and a reference to it is still
    // reported as undefined.
    d.put("a.obj", module({{"Y", 0x1234, EXT}, {"Q", 0, 0}}, c));
    RunResult r = d.link({"-r", "-k", "a.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Undefined symbol Y referenced in module a.obj\n"
              "Undefined symbol Y referenced in module a.obj\n"
              "Undefined symbol Q referenced in module a.obj\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 15), {0x35, 0x12, 0x44, 0x12, 0x00}}));
}

TEST(LinkDefinitions, RelocatableFlagAloneMakesADefinition) {
    LinkDir d;
    // The four filler bytes put the base of b.obj at 0x404, so an added base can be told apart
    // from the plain values 5 and 0x100.
    d.put("a.obj", filler(4, 0, {{"Q", 0x100, CONST}}));
    CodeStream c;
    c.symbol(Select::word, 0, 0);
    c.symbol(Select::word, 1, 0);
    // P is new: its value 5 is placed at b's base 0x404. Q exists: the
    // base is added to the value it already has.
    d.put("b.obj", module({{"P", 5, 0x2}, {"Q", 0, 0x2}}, c));
    RunResult r = d.link({"-r", "a.obj", "b.obj"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The second Q shifts the value already there and is not reported as a multiple definition,
    // even though the symbol existed before.
    EXPECT_EQ(r.out, "");
    Bytes img = d.bytes("foo.com");
    ASSERT_EQ(img.size(), 18u);
    // The words of b.obj start at offset 14, after the 10 header bytes and the 4 of a.obj. P is
    // 0x404 + 5 = 0x409 and Q is 0x100 + 0x404 = 0x504.
    EXPECT_EQ(word_at(img, 14), 0x409u);
    EXPECT_EQ(word_at(img, 16), 0x504u);
}

}  // namespace
