// The executable image: header, every code stream item, and the refusal of
// damaged inputs and of outputs that would destroy an input.
#include <sys/stat.h>
#include <unistd.h>

#include "link_fixture.h"

using namespace linktest;

namespace {

// Takes the code stream as raw bytes and the produced length as a number, so tests can write each
// item by hand and give a header that disagrees with its code.
Bytes with_max_pc(const std::vector<Symbol>& syms, const Bytes& code, unsigned max_pc) {
    return orv::obj::encode_module(syms, code, max_pc);
}

// Offsets are added before a half is chosen, so a carry counts: 0x2001 + 0xFF = 0x2100 gives high
// 21 and low 00. Short items hold an index up to 31. From 32 on, the long form splits it over two
// bytes: 0x61 0x02 is index 0x102, worth 258 * 3 = 0x306, and with offset 0x1000 the word is
// 0x1306.
TEST(LinkImage, EveryItemKind) {
    std::vector<Symbol> many;  // 0x103 constants, entry i worth i * 3
    for (unsigned i = 0; i < 0x103; ++i) many.push_back({"S" + std::to_string(i), i * 3, CONST});
    // A literal with count 0 stands for 32 bytes. The values 1 to 32 all differ, so a byte lost,
    // repeated or moved shows in the comparison.
    Bytes thirty_two(32);
    for (unsigned i = 0; i < 32; ++i) thirty_two[i] = std::uint8_t(i + 1);
    struct Case {
        const char* what;
        unsigned base;
        std::vector<Symbol> syms;
        Bytes code, produced;
    } cases[] = {
        {"literal 01", 0x400, {}, {0x01, 0xEA}, {0xEA}},
        {"literal 00 is 32 bytes", 0x400, {}, cat({{0x00}, thirty_two}), thirty_two},
        {"literal 1F", 0x400, {}, cat({{0x1F}, Bytes(31, 0x5A)}), Bytes(31, 0x5A)},
        {"segment word", 0x2000, {}, {0x20, 0x05, 0x00}, {0x05, 0x20}},
        {"segment word wraps", 0xFFF0, {}, {0x20, 0x20, 0x00}, {0x10, 0x00}},
        {"segment high", 0x2001, {}, {0x21, 0xFF, 0x00}, {0x21}},
        {"segment low", 0x2001, {}, {0x22, 0xFF, 0x00}, {0x00}},
        {"symbol word wraps", 0x400, {{"S", 2, CONST}}, {0x40, 0xFF, 0xFF}, {0x01, 0x00}},
        {"symbol high", 0x400, {{"S", 1, CONST}}, {0x80, 0xFF, 0x00}, {0x01}},
        {"symbol low", 0x400, {{"S", 0x1234, CONST}}, {0xC0, 0x01, 0x00}, {0x35}},
        {"short index 31", 0x400, many, {0x5F, 0x00, 0x00}, {93, 0x00}},
        {"long word 0x61 0x02", 0x400, many, {0x61, 0x02, 0x00, 0x10}, {0x06, 0x13}},
        {"long high", 0x400, many, {0xA1, 0x02, 0x00, 0x10}, {0x13}},
        {"long low", 0x400, many, {0xE1, 0x00, 0x01, 0x00}, {0x01}},
        {"long index 32", 0x400, many, {0x60, 0x20, 0x00, 0x00}, {96, 0x00}},
        {"items 23 to 3F produce nothing", 0x400, {}, {0x23, 0x01, 0x77, 0x2A, 0x3F}, {0x77}},
        {"relocatable label referred by symbol", 0x1000, {{"L", 0x0010, LABEL}}, {0x40, 0x02, 0x00}, {0x12, 0x10}},
    };
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", with_max_pc(c.syms, c.code, unsigned(c.produced.size())));
        char base[16];
        std::snprintf(base, sizeof base, "-b%x", c.base);
        RunResult r = d.link({"-r", base, "a.obj"});
        EXPECT_EQ(r.status, 0) << c.what << r.out << r.err;
        // A link without trouble and without -v or -d must be silent on both streams.
        EXPECT_EQ(r.out + r.err, "") << c.what;
        Bytes expect = cat({image_header(c.base, unsigned(10 + c.produced.size())), c.produced});
        EXPECT_EQ(orvtest::hex(d.bytes("foo.com")), orvtest::hex(expect)) << c.what;
    }
}

// The items 22 08 00 and 21 08 00 take the low and high halves of 0x2000 + 8 = 0x2008 and become
// 08 and 20. The item 40 00 00 refers to PUTC and becomes 00 30, since its constant 0x3000 is not
// moved by the base.
TEST(LinkImage, WorkedExampleModule) {
    LinkDir d;
    d.put("hello.obj", orvtest::unhex("FD FD 15 00 0B 00 15 00 02 00"
                                      "04 50 55 54 43 00 00 04 00"
                                      "05 53 54 41 52 54 00 00 07 00"
                                      "01 A9 22 08 00 01 A2 21 08 00 01 20 40 00 00 01 60 03 48 49 00"));
    // 0x118 bytes follow the 11 that hello.obj produces, 0x123 in all, and the ten of the header
    // make the 0x12D that the header must give.
    d.put("putc.obj", filler(0x118, 0xEA, {{"PUTC", 0x3000, CONST}}));
    RunResult r = d.link({"-r", "-b2000", "hello.obj", "putc.obj"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Bytes img = d.bytes("foo.com");
    // The next check copies the first 21 bytes through iterators, which needs an image at least
    // that long.
    ASSERT_EQ(img.size(), 10u + 0x123);
    // 0x2000 and 0x123 modules: 80 08 20 00 01 2D "QK47".
    EXPECT_EQ(orvtest::hex(Bytes(img.begin(), img.begin() + 21)),
              orvtest::hex(cat({image_header(0x2000, 0x12D), orvtest::unhex("A9 08 A2 20 20 00 30 60 48 49 00")})));
    EXPECT_EQ(img.back(), 0xEA);
    // The output must be created with the execute bit for its owner, while others may read it.
    EXPECT_EQ(orvtest::file_mode(d.path("foo.com")), 0744);
}

// The image must end at or below $10000, and its length, header included,
// must fit the header's 16 bits.
TEST(LinkImage, ImageMustFitTheAddressSpaceAndItsHeader) {
    // Two limits meet here. From base 0 the header's length gives out first: 0xFFF5 + 10 = 65535
    // fits and one byte more does not. From higher bases the address space decides, and an end at
    // exactly $10000 is allowed, as 0x400 + 0xFC00 shows.
    struct Case {
        const char* base;
        unsigned size;
        std::string err;  // empty: linked
    } cases[] = {
        {"-b0", 0xFFF5, ""},
        {"-b0", 0xFFF6, "image foo.com too long: 65536 bytes do not fit the 16-bit length of its header"},
        {"-b400", 0xFC00, ""},
        {"-b400", 0xFC01, "image foo.com does not fit below $10000: 64513 bytes from base $0400 end at $10001"},
        {"-bFFF0", 0x10, ""},
        {"-bFFF0", 0x12, "image foo.com does not fit below $10000: 18 bytes from base $fff0 end at $10002"},
        {"-bFF00", 0x200, "image foo.com does not fit below $10000: 512 bytes from base $ff00 end at $10100"},
    };
    for (const Case& c : cases) {
        LinkDir d;
        // Two modules share the size, and the second takes what integer division leaves over:
        // 65525 becomes 32762 + 32763, so the total is exact for odd sizes as well.
        d.put("a.obj", filler(c.size / 2, 0x01));
        d.put("b.obj", filler(c.size - c.size / 2, 0x02));
        d.put("foo.com", std::string("old image"));
        RunResult r = d.link({"-r", c.base, "a.obj", "b.obj"});
        std::string what = std::string(c.base) + " " + std::to_string(c.size);
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << what << r.err;
            Bytes img = d.bytes("foo.com");
            EXPECT_EQ(img.size(), 10u + c.size) << what;
            // The last byte belongs to b.obj, so the image was written to its end and in the order
            // of the inputs.
            EXPECT_EQ(img.back(), 0x02) << what;
        } else {
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, c.err + "\n\n") << what;
            EXPECT_FALSE(d.exists("foo.com")) << what;  // the older image went too
        }
    }
}

// A link with undefined names fails and leaves no image, nor an older one
// of that name; -k keeps the complete image. The map is written either way,
// and no temporary file stays behind.
TEST(LinkImage, UndefinedNamesLeaveNoImageUnlessKept) {
    CodeStream c;
    // An undefined name counts as 0, so the high half of 0 + 0x0102 is 01, the first byte of the
    // image that -k keeps.
    c.symbol(Select::high, 0, 0x0102);
    c.literal({0x60});
    const Bytes a = module({{"MISSING", 0, EXT}}, c);
    // Status, messages and map must be the same with and without -k. The option changes whether
    // the image stays, not whether the link counts as failed.
    for (bool keep : {false, true}) {
        LinkDir d;
        d.put("a.obj", a);
        d.put("out.bin", std::string("old image"));
        std::vector<std::string> args = {"-r", "-m", "-o", "out.bin", "a.obj"};
        if (keep) args.push_back("-k");
        RunResult r = d.link(args);
        EXPECT_EQ(r.status, 1) << keep;
        EXPECT_EQ(r.out, "Undefined symbol MISSING referenced in module a.obj\n") << keep;
        EXPECT_EQ(r.err, "") << keep;
        if (keep)
            EXPECT_EQ(d.bytes("out.bin"), cat({image_header(0x400, 12), {0x01, 0x60}}));
        else
            EXPECT_FALSE(d.exists("out.bin"));
        // The two bytes of a.obj end at 0x0402, where __FREEMEM lies, and the default stack of
        // 4096 puts __STACKTOP at 0x1402. MISSING is listed with the value 0000 and the mark U.
        EXPECT_EQ(d.text("out.map"),
                  "Base address 0400\n"
                  " a.obj                        data from 0400 to 0402:     2. bytes\n\n"
                  "MISSING    0000 U  __STACKTOP 1402 A  __FREEMEM  0402 A  ")
            << keep;
        // The folder's whole list is compared in sorted order, so a kept out.bin has to be
        // inserted between a.obj and out.map.
        std::vector<std::string> expect = {"a.obj", "out.map"};
        if (keep) expect.insert(expect.begin() + 1, "out.bin");
        EXPECT_EQ(d.names(), expect) << keep;
    }
}

// A fatal error once the link has begun takes away an older image of the
// output's name, but never a file that is one of the inputs.
TEST(LinkImage, FatalErrorRemovesAnOlderImage) {
    // In the last two rows the output is in.bin, itself an input, so it must stay, and out.bin is
    // an unrelated file that stays too. The fourth row fails on bad.obj before in.bin has its
    // turn, so inputs still waiting need the same protection.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> left;
    } cases[] = {
        {{"-o", "out.bin", "a.obj", "bad.obj"}, {"a.obj", "bad.obj", "in.bin"}},
        {{"-o", "out.bin", "a.obj", "missing.obj"}, {"a.obj", "bad.obj", "in.bin"}},
        {{"-o", "in.bin", "a.obj", "in.bin"}, {"a.obj", "bad.obj", "in.bin", "out.bin"}},
        {{"-o", "in.bin", "a.obj", "bad.obj", "in.bin"}, {"a.obj", "bad.obj", "in.bin", "out.bin"}},
    };
    Bytes bad = filler(4, 0xB);
    // Twelve bytes leave the ten-byte header whole and cut the module two bytes behind it.
    bad.resize(12);
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", filler(1, 0xA));
        d.put("bad.obj", bad);
        d.put("in.bin", filler(1, 0xC));
        d.put("out.bin", std::string("old image"));
        std::vector<std::string> args = {"-r"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = d.link(args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(d.names(), c.left) << what << r.err;
        EXPECT_EQ(d.bytes("in.bin"), filler(1, 0xC)) << what;
    }
}

// A module with two symbols and a 9-byte code stream.
Bytes good_module() {
    // The literal takes a count and two bytes, and the two word items take three bytes each, so
    // nine bytes of code produce six bytes of image. Index 1 is the external E.
    CodeStream c;
    c.literal({1, 2});
    c.symbol(Select::word, 1, 0);
    c.segment(Select::word, 0);
    return module({{"A", 0, LABEL}, {"E", 0, EXT}}, c);
}

// Works on a copy, so the caller's module stays whole. n must not exceed the present size, because
// resize() would then add zero bytes instead of cutting.
Bytes cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// Stores the low 16 bits of w, low byte first, in a copy. Both bytes must already exist, since the
// index is not checked.
Bytes patch_word(Bytes b, std::size_t at, unsigned w) {
    b[at] = std::uint8_t(w);
    b[at + 1] = std::uint8_t(w >> 8);
    return b;
}

TEST(LinkDamaged, ObjectModulesAreRefusedBeforeTheImage) {
    const Bytes good = good_module();  // 10 header + 12 table + 9 code
    // The cuts and patches below rely on this layout: 5 falls in the header, 14 in the table,
    // which runs from 10 to 22, and 30 drops the last byte of the code.
    ASSERT_EQ(good.size(), 31u);
    // The last item needs two bytes and the stream has one left. The produced length of 3 is what
    // the code would make if it were read on into the extra byte, so the overrun is the sole
    // error, and items must be held to the stream's end, not the file's.
    Bytes past = with_max_pc({}, {0x01, 0xAA, 0x20, 0x05}, 3);
    past.push_back(0x00);  // the file goes on, the code stream does not
    struct Case {
        const char* what;
        Bytes file;
        std::string detail;
    } cases[] = {
        {"cut in header", cut(good, 5), "it ends inside its header"},
        {"one byte", {0xFD}, "it ends inside its header"},
        {"cut in symbol table", cut(good, 14), "it ends inside its symbol table"},
        {"cut in code stream", cut(good, 30), "it ends inside its code stream"},
        {"index beyond symbols", with_max_pc({{"A", 0, LABEL}, {"E", 0, EXT}}, {0x42, 0, 0}, 2),
         "symbol index 2 is beyond its 2 symbols"},
        {"long index beyond symbols", with_max_pc({{"A", 0, LABEL}}, {0x7F, 0xFF, 0, 0}, 2),
         "symbol index 8191 is beyond its 1 symbols"},
        {"item runs past the stream", past, "an item runs past the end of its code stream"},
        {"produces more", with_max_pc({}, {0x02, 1, 2}, 1), "its code stream produces 2 bytes, not the 1 its header gives"},
        {"produces fewer", with_max_pc({}, {0x02, 1, 2}, 5), "its code stream produces 2 bytes, not the 5 its header gives"},
        {"fewer entries than table bytes", patch_word(good, 8, 1), "its symbol table length does not match its 1 entries"},
        {"more entries than table bytes", patch_word(good, 8, 3), "its symbol table length does not match its 3 entries"},
        {"table length below 2", patch_word(good, 2, 1), "its header gives a symbol table length below 2"},
    };
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", c.file);
        RunResult r = d.link({"-r", "a.obj"});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "a.obj is damaged: " + c.detail + "\n\n") << c.what;
        // The whole file is checked before output starts, so a refused module leaves no messages
        // on standard output and no image.
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_FALSE(d.exists("foo.com")) << c.what;
    }
}

TEST(LinkDamaged, LibrariesAreRefusedNamingTheMember) {
    const Bytes good = good_module();
    CodeStream bad_code;
    // The module has two symbols, so index 5 is out of range although the file itself is complete
    // and its lengths agree.
    bad_code.symbol(Select::word, 5, 0);
    Bytes lib_ok = library({{"M.OBJ", good}});
    // The library begins with 8 bytes and the first directory entry with a name of 12, so the
    // member's size is the word at offset 20. It is raised from 31 to 32 to disagree with the
    // member's own header.
    Bytes lib_wrong_size = patch_word(lib_ok, 8 + 12, unsigned(good.size() + 1));
    Bytes bad_member = module({{"A", 0, LABEL}, {"E", 0, EXT}}, bad_code);
    // The row with a missing member is cut after 8 header bytes, two entries of 14, the first
    // member of 31 and 4 bytes of the next. It must be refused although M.OBJ alone gives the name
    // main.obj needs. The message shows LONGERNAME12 because the directory keeps 12 characters.
    struct Case {
        const char* what;
        Bytes lib;
        std::string err;
    } cases[] = {
        {"cut in header", cut(lib_ok, 6), "lib.olb is damaged: it ends inside its header"},
        {"cut in directory", cut(lib_ok, 13), "lib.olb is damaged: it ends inside its library directory"},
        {"directory size disagrees", lib_wrong_size,
         "lib.olb(M.OBJ) is damaged: its directory size 32 does not match its header (31 bytes)"},
        {"member cut short", cut(lib_ok, lib_ok.size() - 1), "lib.olb(M.OBJ) is damaged: it ends inside its code stream"},
        {"member missing", cut(library({{"M.OBJ", good}, {"LONGERNAME12.OBJ", good}}), 8 + 28 + 31 + 4),
         "lib.olb(LONGERNAME12) is damaged: it ends inside its header"},
        {"loaded member with a bad index", library({{"M.OBJ", bad_member}}),
         "lib.olb(M.OBJ) is damaged: symbol index 5 is beyond its 2 symbols"},
    };
    CodeStream main_code;
    // The reference to A is what makes the linker load M.OBJ, so the bad index in that member's
    // code is reached.
    main_code.symbol(Select::word, 0, 0);
    for (const Case& c : cases) {
        LinkDir d;
        d.put("main.obj", module({{"A", 0, EXT}}, main_code));
        d.put("lib.olb", c.lib);
        RunResult r = d.link({"-r", "main.obj", "lib.olb"});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err + "\n\n") << c.what;
        EXPECT_FALSE(d.exists("foo.com")) << c.what;
    }
}

// Outputs are compared with inputs as files, not as text, so ./a.obj counts as a.obj. An output
// already called x.map collides with its own map, and with no -o the map is foo.map, which one row
// also names as an input.
TEST(LinkOutputSafety, OutputsNeverOverwriteInputs) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-o", "a.obj", "a.obj"}, "output file 'a.obj' is also an input\n\n"},
        {{"-o", "./a.obj", "a.obj"}, "output file './a.obj' is also an input\n\n"},
        {{"-o", "lib.olb", "a.obj", "lib.olb"}, "output file 'lib.olb' is also an input\n\n"},
        {{"-m", "-o", "x.map", "a.obj"}, "map file 'x.map' would overwrite the output file\n\n"},
        {{"-m", "a.obj", "foo.map"}, "map file 'foo.map' is also an input\n\n"},
        {{"-o", "", "a.obj"}, "Can't open '': No such file or directory\n\n"},
    };
    for (const Case& c : cases) {
        LinkDir d;
        Bytes a = filler(1, 0xA);
        // A library without members is still a proper input, so the row that names it as output
        // fails for the clash and not for damage.
        Bytes lib = library({});
        d.put("a.obj", a);
        // Being a valid module, foo.map can stand as an input in the row that asks for a map of
        // that name.
        d.put("foo.map", filler(1, 0xB));
        d.put("lib.olb", lib);
        std::vector<std::string> args = {"-r"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = d.link(args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(d.bytes("a.obj"), a) << what;
        EXPECT_EQ(d.bytes("lib.olb"), lib) << what;
        // Nothing new, not even a temporary file.
        EXPECT_EQ(d.names(), (std::vector<std::string>{"a.obj", "foo.map", "lib.olb"})) << what;
    }
}

// An indirect file is an input as well, at any depth and under any name:
// an image or map that is one is refused before anything is written.
TEST(LinkOutputSafety, IndirectFilesAreNeverOverwritten) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-o", "list", "@list"}, "output file 'list' is also an input\n\n"},
        {{"-m", "-o", "files.bin", "@files.map"}, "map file 'files.map' is also an input\n\n"},
        {{"-o", "sub/../list", "@outer"}, "output file 'sub/../list' is also an input\n\n"},
        {{"-o", "link", "@outer"}, "output file 'link' is also an input\n\n"},
        {{"-m", "-o", "list.com", "@outer"}, "map file 'list.map' is also an input\n\n"},
    };
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", filler(1, 0xA));
        d.put("list", std::string("a.obj\n"));
        d.put("files.map", std::string("a.obj\n"));
        d.put("list.map", std::string("a.obj\n"));
        // The lists nest: outer names inner, and inner names list.map and list, so rows starting
        // from @outer must remember inputs two levels down.
        d.put("outer", std::string("@sub/../inner\n"));
        // The folder has to exist, because the system walks into sub before it follows the two
        // dots back out.
        ASSERT_EQ(::mkdir(d.path("sub").c_str(), 0755), 0);
        d.put("inner", std::string("@list.map @list\n"));
        // The link points at list, so writing to it would overwrite that input under a name no
        // list mentions.
        ASSERT_EQ(::symlink("list", d.path("link").c_str()), 0);
        std::vector<std::string> before = d.names();
        std::vector<std::string> args = {"-r"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = d.link(args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        // A refusal that came after the file was opened for writing could leave it empty, so the
        // contents are compared as well as the names.
        for (const char* name : {"list", "files.map", "list.map", "inner"})
            EXPECT_EQ(d.text(name), name == std::string("inner") ? "@list.map @list\n" : "a.obj\n") << what << name;
        EXPECT_EQ(d.names(), before) << what;
    }
}

// Each input is read once, so a pipe or a FIFO works as an input, and a
// file that does not end (a device) is read only as far as its header goes.
TEST(LinkInputs, PipesFifosAndDevices) {
    if (!orvtest::file_exists("/bin/sh")) GTEST_SKIP();
    CodeStream call;
    call.symbol(Select::word, 0, 0);
    // In every script orvbind is the last command to run, so the shell's status is its own. The
    // FIFO is filled by a background command, because opening one for writing waits until somebody
    // opens it for reading.
    struct Case {
        std::string script;
        int status;
        std::string err;
        Bytes image;  // empty: none
    } cases[] = {
        {"cat b.obj | $BIND -r a.obj /dev/stdin", 0, "", cat({image_header(0x400, 14), {0xA, 0xA, 0xA, 0xB}})},
        {"cat lib.olb | $BIND -r use.obj /dev/stdin", 0, "", cat({image_header(0x400, 14), {0x02, 0x04, 0xF0, 0xF0}})},
        {"mkfifo p && { cat b.obj > p & } && $BIND -r a.obj p", 0, "",
         cat({image_header(0x400, 14), {0xA, 0xA, 0xA, 0xB}})},
        {"$BIND -r a.obj /dev/zero", 1, "/dev/zero is not an object file or library: header word 0000\n\n", {}},
        {"$BIND -r a.obj /dev/null", 1, "/dev/null is damaged: it ends inside its header\n\n", {}},
        {"mkdir sub && $BIND -r a.obj sub", 1, "Can't read 'sub': Is a directory\n\n", {}},
    };
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", filler(3, 0xA));
        d.put("b.obj", filler(1, 0xB));
        // The word at 0x400 refers to F, and the member that defines it follows at 0x402, which
        // gives 02 04 and then the member's two bytes.
        d.put("use.obj", module({{"F", 0, EXT}}, call));
        d.put("lib.olb", library({{"F.OBJ", filler(2, 0xF0, {{"F", 0, LABEL}})}}));
        orvtest::RunOptions o;
        o.cwd = d.dir.path();
        o.close_input = true;
        o.unset_env = {"ORVCLIB"};
        // The scripts find the program through this variable and use it without quotes, so its
        // path must hold no blanks.
        o.set_env = {{"BIND", ORVBIND_BIN}};
        RunResult r = orvtest::run("/bin/sh", {"-c", c.script}, o);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_EQ(r.err, c.err) << c.script;
        if (c.image.empty())
            EXPECT_FALSE(d.exists("foo.com")) << c.script;
        else
            EXPECT_EQ(d.bytes("foo.com"), c.image) << c.script;
    }
}

TEST(LinkOutputSafety, OutputThatCannotBeCreated) {
    LinkDir d;
    d.put("a.obj", filler(1, 0xA));
    RunResult r = d.link({"-v", "-r", "-o", "nodir/x.com", "a.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Orvbind v 2.2\nCan't open 'nodir/x.com': No such file or directory\n\n");
    // The trace line for the output is expected even when opening fails. The check stops at the
    // arrow, leaving the number behind it open.
    EXPECT_NE(r.out.find("open('nodir/x.com', 901)->"), std::string::npos) << r.out;
}


TEST(LinkOutputSafety, WriteFailureIsFatal) {
    if (!orvtest::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    LinkDir d;
    d.put("a.obj", filler(1, 0xA));
    // The device can be opened but refuses every write, so the error has to be noticed when the
    // image's bytes are written out and not on opening.
    RunResult r = d.link({"-r", "-o", "/dev/full", "a.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't write '/dev/full': No space left on device\n\n");
}

}  // namespace
