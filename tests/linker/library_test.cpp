// The library search: which members are pulled in, in which order they are
// placed, and the default library.
#include "link_fixture.h"

using namespace linktest;

namespace {

// A module that refers to each name with a symbol word, then carries tag.
Bytes refs(const std::vector<std::string>& names, std::uint8_t tag, const std::vector<Symbol>& defs = {}) {
    // Symbol numbers follow the order of names, so word i refers to names[i]; each word takes two
    // bytes, and the tag byte after them marks the module in the image.
    CodeStream c;
    std::vector<Symbol> syms;
    for (std::size_t i = 0; i < names.size(); ++i) {
        syms.push_back({names[i], 0, EXT});
        c.symbol(Select::word, unsigned(i), 0);
    }
    // The definitions go in after the references, so the numbers already used by the symbol words
    // stay right.
    syms.insert(syms.end(), defs.begin(), defs.end());
    c.literal({tag});
    return module(syms, c);
}

// A member of one byte, tag, defining each name at its start.
Bytes offers(const std::vector<std::string>& names, std::uint8_t tag) {
    std::vector<Symbol> syms;
    // The value 0 puts each name at the member's first byte, so a resolved word in the image shows
    // the address where the member was placed.
    for (const std::string& n : names) syms.push_back({n, 0, LABEL});
    return filler(1, tag, syms);
}

// One pass over the library is not enough here. A.OBJ is passed by while nothing needs AFN, then
// B.OBJ is taken for BFN and brings in the reference to AFN. C.OBJ is taken in the same pass, and
// A.OBJ only on the next, so the order is B, C, A. X.OBJ is never needed and its 0xF0 must not
// appear.
TEST(LinkSearch, LaterPassPlacesEarlierMemberAfterwards) {
    LinkDir d;
    d.put("lib.olb", library({{"A.OBJ", offers({"AFN"}, 0xA0)},
                              {"X.OBJ", offers({"XFN"}, 0xF0)},
                              {"B.OBJ", refs({"AFN"}, 0xB0, {{"BFN", 0, LABEL}})},
                              {"C.OBJ", offers({"CFN"}, 0xC0)}}));
    d.put("main.obj", refs({"BFN", "CFN"}, 0x11));
    RunResult r = d.link({"-v", "-r", "-m", "main.obj", "lib.olb"});
    // Image words are stored low byte first: 05 04 is BFN at 0405, 08 04 is CFN at 0408, and B's
    // 09 04 is AFN at 0409. The length 20 is the 10 header bytes plus 5 + 3 + 1 + 1. In the trace
    // below, the high water 40a is 0400 plus those ten bytes, and the stack top 140A lies 1000 hex
    // above it.
    EXPECT_EQ(r.status, 0) << r.err;
    // main at 0400 (5 bytes), B at 0405 (3), C at 0408 (1), A at 0409 (1).
    EXPECT_EQ(d.bytes("foo.com"),
              cat({image_header(0x400, 20), {0x05, 0x04, 0x08, 0x04, 0x11}, {0x09, 0x04, 0xB0}, {0xC0}, {0xA0}}));
    // Each input is read once; the passes and the image work from memory.
    EXPECT_EQ(hide_fds(r.out),
              "open('main.obj', 0)->#\nopen('lib.olb', 0)->#\n"
              "setting high water to 40a sym ffffffff\n"
              "setting stack size to: 4096 (1000) at 5130 (140A)\n"
              "open('foo.com', 901)->#\n");
    std::string map = d.text("foo.map");
    // The cut keeps the text up to the newline before the blank line, so only the module list is
    // compared and not the symbols after it.
    EXPECT_EQ(map.substr(0, map.find("\n\n") + 1),
              "Base address 0400\n"
              " main.obj                     data from 0400 to 0405:     5. bytes\n"
              " lib.olb(B.OBJ)               data from 0405 to 0408:     3. bytes\n"
              " lib.olb(C.OBJ)               data from 0408 to 0409:     1. bytes\n"
              " lib.olb(A.OBJ)               data from 0409 to 040a:     1. bytes\n");
}

// Each member that offers F carries its own tag byte, so the last byte of the image tells which
// one the search chose.
TEST(LinkSearch, FirstLibraryAndFirstMemberWin) {
    LinkDir d;
    d.put("one.olb", library({{"NONE.OBJ", offers({"OTHER"}, 0x00)},
                              {"P1.OBJ", offers({"F", "G"}, 0x11)},
                              {"P3.OBJ", offers({"F"}, 0x33)}}));
    d.put("two.olb", library({{"P2.OBJ", offers({"F"}, 0x22)}}));
    d.put("mainf.obj", refs({"F"}, 0x99));
    d.put("main.obj", refs({"F", "G"}, 0x99));
    // A library named before the object modules serves them the same.
    RunResult r = d.link({"-r", "two.olb", "one.olb", "mainf.obj"});
    // Undefined symbols are reported on standard output, so r.out is what explains a failed
    // status.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 14), {0x03, 0x04, 0x99, 0x22}}));

    // one.olb first: its first offering member, loaded once for both names.
    r = d.link({"-r", "main.obj", "one.olb", "two.olb"});
    // P1.OBJ gives both F and G from its first byte, so both words hold 0405, just past main's
    // five bytes. A second copy, or P3.OBJ as well, would make the image longer than 16.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 16), {0x05, 0x04, 0x05, 0x04, 0x99, 0x11}}));
}

// K is in the library, but only as an absolute symbol, and that does not cause its member to be
// loaded. The reference stays undefined, its word keeps the value 0, and the tag 0x77 is absent
// from the image. The -k option keeps the image of the failed link so that it can be compared.
TEST(LinkSearch, AbsoluteDefinitionsAreNotOffered) {
    LinkDir d;
    d.put("lib.olb", library({{"K.OBJ", filler(1, 0x77, {{"K", 0x1234, CONST}})}}));
    d.put("main.obj", refs({"K"}, 0x99));
    RunResult r = d.link({"-r", "-k", "main.obj", "lib.olb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Undefined symbol K referenced in module main.obj\n");
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 13), {0x00, 0x00, 0x99}}));
}

TEST(LinkSearch, NothingNeededNothingPlaced) {
    LinkDir d;
    d.put("empty.olb", library({}));
    d.put("lib.olb", library({{"A.OBJ", offers({"A"}, 0xA0)}, {"B.OBJ", offers({"B"}, 0xB0)}}));
    // main.obj defines A itself and refers to nothing, so A.OBJ, which offers the same name, is
    // not loaded and causes no multiple definition.
    d.put("main.obj", filler(1, 0x99, {{"A", 0, LABEL}}));
    RunResult r = d.link({"-r", "-d", "empty.olb", "main.obj", "lib.olb"});
    EXPECT_EQ(r.status, 0);
    // The count after "Modules" stays at 1 although lib.olb holds two members, since neither of
    // them is placed.
    EXPECT_EQ(r.out,
              "add_file('empty.olb')\nadd_file('main.obj')\nadd_file('lib.olb')\n"
              "lib contains 0 modules\nlib contains 2 modules\nModules :1\n");
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 11), {0x99}}));
}

TEST(LinkSearch, UndefinedInMemberNamesTheLibrary) {
    LinkDir d;
    // A.OBJ is loaded to satisfy main and has an undefined reference of its own. The message must
    // name the library with the member in brackets, as the member name alone would not tell which
    // library it came from.
    d.put("lib.olb", library({{"A.OBJ", refs({"NOWHERE"}, 0xA0, {{"A", 0, LABEL}})}}));
    d.put("main.obj", refs({"A"}, 0x99));
    RunResult r = d.link({"-r", "-k", "main.obj", "lib.olb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Undefined symbol NOWHERE referenced in module lib.olb(A.OBJ)\n");
    // Main's word is resolved to 0403, the start of A.OBJ, while the word for NOWHERE inside the
    // member stays 0.
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 16), {0x03, 0x04, 0x99, 0x00, 0x00, 0xA0}}));
}

TEST(LinkDefaultLibrary, UsedOnlyWhenNoLibraryIsNamed) {
    LinkDir d;
    // The tag 0xCC shows that the c.olb in the link's own folder was the one used.
    d.put("c.olb", library({{"PRINTF.OBJ", offers({"PRINTF"}, 0xCC)}}));
    d.put("other.olb", library({}));
    d.put("main.obj", refs({"PRINTF"}, 0x99));
    RunResult r = d.link({"-r", "-d", "main.obj"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "Tmp: c.olb\n");
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 14), {0x03, 0x04, 0x99, 0xCC}}));

    // Naming a library, even an empty one, turns the default off: PRINTF stays undefined although
    // c.olb is still in the folder, and the "Tmp:" line is gone. Here -d follows the file names,
    // and the output has no add_file lines.
    r = d.link({"-r", "main.obj", "other.olb", "-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "lib contains 0 modules\nModules :1\nUndefined symbol PRINTF referenced in module main.obj\n");
}

TEST(LinkDefaultLibrary, NotALibraryContributesNothing) {
    LinkDir d;
    d.put("c.olb", offers({"PRINTF"}, 0xCC));  // an object module under the library's name
    d.put("main.obj", refs({"PRINTF"}, 0x99));
    // The object module in c.olb counts as a library of 0 modules and is not linked as a module
    // either. The link fails only through the undefined PRINTF.
    RunResult r = d.link({"-r", "-k", "main.obj", "-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "lib contains 0 modules\nModules :1\nUndefined symbol PRINTF referenced in module main.obj\n");
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 13), {0x00, 0x00, 0x99}}));
}

TEST(LinkHeaders, WrongHeaderWordsAreFatal) {
    LinkDir d;
    // The header word is read low byte first, so the bytes 34 12 are reported as 1234.
    d.put("x.obj", Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0});
    RunResult r = d.link({"-r", "x.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "x.obj is not an object file or library: header word 1234\n\n");
    EXPECT_FALSE(d.exists("foo.com"));

    // Nothing refers to either member, yet the wrong header of BAD.OBJ stops the link, and the
    // message names the member together with its library.
    d.put("bad.olb", library({{"GOOD.OBJ", offers({"A"}, 1)}, {"BAD.OBJ", Bytes{0x41, 0x42, 0, 0, 0, 0}}}));
    r = d.link({"-r", "bad.olb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bad.olb(BAD.OBJ) is not an object module\n\n");
    EXPECT_FALSE(d.exists("foo.com"));
}

}  // namespace
