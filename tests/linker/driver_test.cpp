// orvbind's command line, indirect files and the search under ORVCLIB.
#include <sys/stat.h>

#include "link_fixture.h"
#include "notice.h"

using namespace linktest;

namespace {

const std::string prog = ORVBIND_BIN;

std::string usage_text() {
    return prog + " 2.2\n" + "Usage: " + prog + " [-vbord] [<runtime>] <object-file(s)> [<lib(s)>]\n" +
           "\t-v\t   verbose\n"
           "\t-b<addr>   set base address (hex, no space)\n"
           "\t-s<addr>   set stack size (decimal, no space)\n"
           "\t-o output  output name\n"
           "\t-r\t   don't use standard runtime (runtime.run)\n"
           "\t-c         print copyright notice\n";
}

std::string help_text() {
    return usage_text() +
           "\t-t target  link for a machine: c64, nes, rom (-t help describes them)\n"
           "\t--chr file the CHR-ROM of a NES cartridge (8192 bytes)\n"
           "\t--mirror h|v  a NES cartridge's nametable mirroring (horizontal, the default, or vertical)\n"
           "\t-m         also write the link map (the output name with .map)\n"
           "\t-k         keep the image even when names are undefined or multiply defined\n"
           "\t-f format  the output's format: image (the default), raw, prg, ihex, srec, xex or ines\n"
           "\t--crlf     end the lines of ihex and srec output with CR LF\n"
           "\t--fill hh  the byte between the pieces of an image with holes (default 00)\n"
           "\t-z lo-hi   the zero page .zp reserves from (hex, default 10-FF)\n"
           "\t-g         also write the debug information (the output name with .dbg)\n"
           "\t-L file    also write VICE monitor labels into file\n"
           "\t-d         debug trace\n"
           "\t-n         accepted, no effect\n"
           "\t-h, -?     the usage text above, on standard error\n"
           "\t--help     this text\n"
           "\t--version  the version\n"
           "\t@file      read more input names from file\n"
           "-b and -s take their value attached or as the next argument (-b0801 or -b 0801).\n"
           "The base address is 1 to 4 hex digits, with an optional leading $ or trailing h.\n"
           "Inputs not found as named are looked for in the folder named by ORVCLIB.\n"
           "runtime.run and c.olb, when found in neither place, are taken from the\n"
           "toolchain's library folder, " + std::filesystem::path(prog).parent_path().parent_path().string() + "/lib/orv.\n";
}

TEST(LinkOptions, RunsThatStopBeforeLinking) {
    const std::string none = prog + ": No input files specified\n";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{}, "", none},
        {{"-h"}, "", usage_text()},
        {{"-?"}, "", usage_text()},
        {{"-m", "-h", "a.obj"}, "", usage_text()},
        {{"-v"}, "", "Orvbind v 2.2\n" + none},
        {{"-v", "-V"}, "", "Orvbind v 2.2\n" + none},
        {{"-D", "-C", "-H", "-x", "-"}, "don't grok arg -D\ndon't grok arg -C\ndon't grok arg -H\n"
                                       "don't grok arg -x\ndon't grok arg -\n", none},
        {{"-n", "-N", "-m", "-M", "-r", "-R", "-d", "-b10", "-s5", "-o", "x.com"}, "base string '10'\n", none},
        {{"-d", "-bff"}, "base string 'ff'\n", none},
        {{"--help", "a.obj"}, help_text(), ""},
        {{"-v", "--version", "a.obj"}, "Orvbind v 2.2\n", ""},
        {{"--verbose"}, "don't grok arg --verbose\n", none},
        {{"-k"}, "", none},
    };
    for (const Case& c : cases) {
        LinkDir d;
        RunResult r = d.link(c.args);
        std::string what = ::testing::PrintToString(c.args);
        // Nothing to link is an error; the usage, help and version are not.
        EXPECT_EQ(r.status, c.err == none || c.err.ends_with(none) ? 1 : 0) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_FALSE(d.exists("foo.com")) << what;
        EXPECT_FALSE(d.exists("x.com")) << what;
    }
}

// Standard output that cannot be written fails the run.
TEST(LinkOptions, StandardOutputOnAFullDevice) {
    if (!orvtest::file_exists("/dev/full") || !orvtest::file_exists("/bin/sh")) GTEST_SKIP();
    LinkDir d;
    d.put("a.obj", filler(1, 0xA));
    for (const char* args : {"--help", "-v -r a.obj"}) {
        orvtest::RunOptions o;
        o.cwd = d.dir.path();
        o.close_input = true;
        RunResult r = orvtest::run("/bin/sh", {"-c", std::string("exec '" ORVBIND_BIN "' ") + args + " >/dev/full"}, o);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find("orvbind: can't write standard output: No space left on device\n"), std::string::npos)
            << args << r.err;
    }
}

TEST(LinkOptions, CopyingNoticeEndsTheRun) {
    LinkDir d;
    RunResult r = d.link({"-c", "missing.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, orv::notice_page1(orv::NoticeLayout::linker) + "\n[PRESS RETURN TO CONTINUE]" +
                         orv::notice_page2(orv::NoticeLayout::linker));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(d.exists("foo.com"));
}

TEST(LinkOptions, BaseAddressIsOneToFourHexDigits) {
    struct Case {
        std::string arg;
        unsigned base;
    } cases[] = {
        {"-b20", 0x20},     {"-b20h", 0x20},   {"-b20H", 0x20}, {"-b$20", 0x20}, {"-bff", 0xff},
        {"-BFF00", 0xff00}, {"-bC000", 0xc000}, {"-b0", 0},       {"-b$0000", 0}, {"-bfC0h", 0xfc0},
    };
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", filler(2, 0xEA));
        RunResult r = d.link({"-r", c.arg, "a.obj"});
        ASSERT_EQ(r.status, 0) << c.arg << r.err;
        EXPECT_EQ(d.bytes("foo.com"), cat({image_header(c.base, 12), {0xEA, 0xEA}})) << c.arg;
    }
    // A letter standing alone takes the next argument as its value.
    LinkDir d;
    d.put("a.obj", filler(2, 0xEA));
    RunResult r = d.link({"-r", "-b", "2000", "a.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x2000, 12), {0xEA, 0xEA}}));
}

TEST(LinkOptions, BadBaseAddressIsFatal) {
    for (std::string text : {"", "0x10", "12345", "20g", "$", "h", "$20h", "-1", " 20", "2 0", "$$20", "20hh"}) {
        LinkDir d;
        d.put("a.obj", filler(2, 0xEA));
        d.put("foo.com", std::string("old image"));
        // -b alone takes the next argument.
        RunResult r = d.link({"-r", "-m", "-b" + text, "a.obj"});
        if (text.empty()) text = "a.obj";
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_EQ(r.err, "bad base address '" + text +
                             "': give 1 to 4 hex digits, as in -b2000, -b$2000 or -b2000h\n\n")
            << text;
        EXPECT_EQ(r.out, "") << text;
        EXPECT_FALSE(d.exists("foo.map")) << text;
        EXPECT_EQ(d.text("foo.com"), "old image") << text;  // no link was attempted
    }
}

// -s standing alone before a file name takes no name for a size of 0,
// leaving the file out (attached, -sabc is 0, as StackSizeDecimal shows).
TEST(LinkOptions, BadStackSizeIsFatal) {
    for (std::string text : {"a.obj", "x", "-", "+-5", "k100"}) {
        LinkDir d;
        d.put("a.obj", filler(2, 0xEA));
        d.put("b.obj", filler(2, 0xEA));
        std::vector<std::string> args = {"-r", "-s", text, "b.obj"};
        if (text == "a.obj") args.pop_back();
        RunResult r = d.link(args);
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_EQ(r.err, "bad stack size '" + text + "': give a decimal number, as in -s4096 or -s 4096\n\n") << text;
        EXPECT_FALSE(d.exists("foo.com")) << text;
    }
}

TEST(LinkOptions, StackSizeDecimal) {
    // A word holding __STACKTOP; the module sits at 0x1000 and is 2 bytes long.
    CodeStream code;
    code.symbol(Select::word, 0, 0);
    Bytes obj = module({{"__STACKTOP", 0, EXT}}, code);
    struct Case {
        std::string arg;
        unsigned stacktop;
    } cases[] = {
        {"", 0x1002 + 4096}, {"-s100", 0x1002 + 100}, {"-S+16", 0x1002 + 16}, {"-s12x4", 0x1002 + 12},
        {"-sabc", 0x1002},   {"-s-2", 0x1000},         {"-s61438", 0x10000}, {"-s 100", 0x1002 + 100},
        {"-S 16", 0x1002 + 16},
    };
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", obj);
        std::vector<std::string> args = {"-r", "-b1000", "a.obj"};
        // "-s 100": the letter alone, the value as the next argument.
        if (!c.arg.empty()) args.push_back(c.arg.substr(0, c.arg.find(' ')));
        if (c.arg.find(' ') != std::string::npos) args.push_back(c.arg.substr(c.arg.find(' ') + 1));
        RunResult r = d.link(args);
        ASSERT_EQ(r.status, 0) << c.arg << r.err;
        Bytes img = d.bytes("foo.com");
        ASSERT_EQ(img.size(), 12u);
        EXPECT_EQ(img[10] | (img[11] << 8), int(c.stacktop & 0xFFFF)) << c.arg;
    }
}

TEST(LinkOptions, OutputNameIsTheNextArgument) {
    LinkDir d;
    d.put("a.obj", filler(1, 0x60));
    RunResult r = d.link({"-r", "-ox", "out.bin", "a.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("out.bin"), cat({image_header(0x400, 11), {0x60}}));
    EXPECT_FALSE(d.exists("x"));
    EXPECT_FALSE(d.exists("foo.com"));
}

TEST(LinkOptions, OutputOptionLastIsFatal) {
    LinkDir d;
    d.put("a.obj", filler(1, 0x60));
    RunResult r = d.link({"-r", "a.obj", "-o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "-o must be followed by the output file name\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(d.exists("foo.com"));
}

// -L last, or with an empty name, is fatal: no image without its labels.
TEST(LinkOptions, LabelFileOptionWithoutANameIsFatal) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "a.obj", "-L"}, std::vector<std::string>{"-r", "-L", "", "a.obj"}}) {
        LinkDir d;
        d.put("a.obj", filler(1, 0x60));
        RunResult r = d.link(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "-L must be followed by the label file name\n");
        EXPECT_FALSE(d.exists("foo.com"));
    }
}

TEST(LinkOptions, StartupModuleFirstUnlessRemovedAnywhere) {
    LinkDir d;
    d.put("a.obj", filler(1, 0xA1));
    RunResult r = d.link_alone({"a.obj"});
    EXPECT_EQ(r.status, 1);
    const std::string own = std::filesystem::path(orvbind_alone()).parent_path().parent_path().string() + "/lib/orv";
    EXPECT_EQ(r.err, "Can't open 'runtime.run': No such file or directory\nlooked for as 'runtime.run', in ORVCLIB "
                     "(not set) and as '" + own + "/runtime.run'\n\n");
    EXPECT_FALSE(d.exists("foo.com"));

    r = d.link({"a.obj", "-r"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 11), {0xA1}}));

    d.put("runtime.run", filler(2, 0xB2));
    r = d.link({"a.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 13), {0xB2, 0xB2, 0xA1}}));
}

TEST(LinkIndirectFiles, NestedListsKeepTheirPlace) {
    LinkDir d;
    d.put("a.obj", filler(1, 0xA));
    d.put("b.obj", filler(1, 0xB));
    d.put("c.obj", filler(1, 0xC));
    d.put("e.obj", filler(1, 0xE));
    d.put("-m", filler(1, 0xD));  // a token beginning with '-' is a file
    d.put("outer", std::string("a.obj\t@inner\r\n  -m\n"));
    d.put("inner", std::string("b.obj c.obj"));
    RunResult r = d.link_alone({"-r", "-d", "@outer", "e.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "add_file('@outer')\nadd_file('a.obj')\nadd_file('@inner')\nadd_file('b.obj')\n"
              "add_file('c.obj')\nadd_file('-m')\nadd_file('e.obj')\nModules :5\n");
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 15), {0xA, 0xB, 0xC, 0xD, 0xE}}));
    EXPECT_FALSE(d.exists("foo.map"));
}

TEST(LinkIndirectFiles, ZeroBytesEndTokensAndReading) {
    LinkDir d;
    d.put("a.obj", filler(1, 0xA));
    d.put("b.obj", filler(1, 0xB));
    d.put("list1", std::string("a.obj\0junk b.obj", 16));
    d.put("list2", std::string("a.obj \0b.obj b.obj", 18));
    RunResult r = d.link({"-r", "@list1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 12), {0xA, 0xB}}));
    r = d.link({"-r", "@list2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 11), {0xA}}));
}

// An indirect file that names nothing leaves nothing to link: an error, and
// no image, with or without the start-up module.
TEST(LinkIndirectFiles, EmptyListIsNothingToLink) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"@empty"}, {"-r", "@empty", "@empty2"}}) {
        LinkDir d;
        d.put("runtime.run", filler(3, 0x11));
        d.put("empty", std::string(" \n"));
        d.put("empty2", std::string(""));
        RunResult r = d.link(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, prog + ": No input files specified\n") << args[0];
        EXPECT_FALSE(d.exists("foo.com")) << args[0];
    }
}

TEST(LinkIndirectFiles, Failures) {
    struct Case {
        std::map<std::string, std::string> files;
        std::string arg, err;
    } cases[] = {
        {{}, "@nofile", "can't open indirect file nofile: No such file or directory\n\n"},
        {{}, "@.", "can't open indirect file .: Is a directory\n\n"},
        {{{"list", "a.obj @."}}, "@list", "can't open indirect file .: Is a directory\n\n"},
        {{{"self", "a.obj @self"}}, "@self", "indirect file self includes itself\n\n"},
        {{{"one", "@two"}, {"two", "a.obj\n@./one"}}, "@one", "indirect file ./one includes itself\n\n"},
        // A device may never end; a name over 4096 bytes is no file name.
        {{}, "@/dev/zero", "can't open indirect file /dev/zero: not a regular file or pipe\n\n"},
        {{{"long", "a.obj " + std::string(4097, 'x')}}, "@long", "indirect file long holds a name longer than 4096 bytes\n\n"},
        {{{"edge", std::string(4096, 'x')}}, "@edge", "Can't open '" + std::string(4096, 'x') + "': File name too long\n\n"},
    };
    for (const Case& c : cases) {
        LinkDir d;
        d.put("a.obj", filler(1, 0xA));
        for (const auto& [name, text] : c.files) d.put(name, text);
        RunResult r = d.link({"-r", c.arg});
        EXPECT_EQ(r.status, 1) << c.arg;
        EXPECT_EQ(r.err, c.err) << c.arg;
        EXPECT_FALSE(d.exists("foo.com")) << c.arg;
    }
}

// Each indirect file is read and closed before its names are expanded, so
// nesting deeper than the open-file limit works.
TEST(LinkIndirectFiles, NestingBeyondTheOpenFileLimit) {
    LinkDir d;
    d.put("a.obj", filler(1, 0xA));
    d.put("b.obj", filler(1, 0xB));
    const int depth = 300;
    for (int i = 0; i < depth; ++i)
        d.put("l" + std::to_string(i), i + 1 < depth ? "a.obj @l" + std::to_string(i + 1) + " b.obj" : std::string("a.obj"));
    orvtest::RunOptions o;
    o.cwd = d.dir.path();
    o.close_input = true;
    o.unset_env = {"ORVCLIB"};
    RunResult r = orvtest::run("/bin/sh", {"-c", "ulimit -n 64 && exec '" ORVBIND_BIN "' -r @l0"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes body(depth, 0xA);
    body.insert(body.end(), depth - 1, 0xB);
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, unsigned(10 + body.size())), body}));
}

TEST(LinkIndirectFiles, SameListTwiceIsNoLoop) {
    LinkDir d;
    d.put("a.obj", filler(1, 0xA));
    d.put("list", std::string("a.obj"));
    d.put("both", std::string("@list @list"));
    RunResult r = d.link({"-r", "@both"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 12), {0xA, 0xA}}));
}

TEST(LinkLimits, ManyLongNamesLibrariesAndLongOutputName) {
    LinkDir d;
    std::string list;
    Bytes expect;
    for (int i = 0; i < 300; ++i) {
        std::string name = "module_with_a_rather_long_name_to_pass_eighty_characters_in_one_token_" +
                           std::to_string(1000 + i) + ".obj";
        d.put(name, filler(1, std::uint8_t(i)));
        list += name + "\n";
        expect.push_back(std::uint8_t(i));
    }
    // Six libraries, each giving one name the last module needs.
    CodeStream code;
    std::vector<Symbol> syms;
    for (unsigned k = 0; k < 6; ++k) {
        std::string lib = "lib" + std::to_string(k) + ".olb", fn = "F" + std::to_string(k);
        d.put(lib, library({{"M.OBJ", filler(1, std::uint8_t(0xF0 + k), {{fn, 0, LABEL}})}}));
        list += lib + " ";
        syms.push_back({fn, 0, EXT});
        code.symbol(Select::low, k, 0);
    }
    d.put("last.obj", module(syms, code));
    d.put("list", list);
    std::string out = "an_output_name_far_longer_than_thirty_one_characters.bin";
    RunResult r = d.link({"-r", "-m", "-o", out, "@list", "last.obj"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The members follow last.obj (0x400 + 300 + 6 = 0x532) in library order.
    Bytes tail = {0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5};
    EXPECT_EQ(d.bytes(out), cat({image_header(0x400, 10 + 300 + 12), expect, tail}));
    EXPECT_TRUE(d.exists("an_output_name_far_longer_than_thirty_one_characters.map"));
}

// ORVCLIB names the folder searched for inputs not found as named.
TEST(LinkLibraryPath, InputsFoundUnderOrvclib) {
    LinkDir lib;
    lib.put("runtime.run", filler(1, 0x52));
    lib.put("c.olb", library({{"PUTC.OBJ", filler(1, 0x50, {{"PUTC", 0, LABEL}})}}));
    CodeStream code;
    code.symbol(Select::word, 0, 0);
    Bytes main_obj = module({{"PUTC", 0, EXT}}, code);
    for (const std::string& value : {lib.dir.path(), lib.dir.path() + "/"}) {
        LinkDir d;
        d.put("main.obj", main_obj);
        RunResult r = d.link({"-d", "-m", "main.obj"}, {{"ORVCLIB", value}});
        EXPECT_EQ(r.status, 0) << value << r.err;
        std::string clib = lib.dir.path() + "/c.olb";
        EXPECT_EQ(r.err, "Tmp: " + clib + "\n") << value;
        EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 14), {0x52, 0x03, 0x04, 0x50}})) << value;
        std::string map = d.text("foo.map");
        EXPECT_NE(map.find(" " + lib.dir.path() + "/runtime.run "), std::string::npos) << map;
        EXPECT_NE(map.find(" " + clib + "(PUTC.OBJ) "), std::string::npos) << map;
    }
}

// Every trace line of a run that finds the start-up module and the default
// library under ORVCLIB, each on its stream and in its place.
TEST(LinkLibraryPath, FullTraceWithTheDefaultLibrary) {
    LinkDir lib, d;
    lib.put("runtime.run", filler(1, 0x52));
    lib.put("c.olb", library({{"PUTC.OBJ", filler(1, 0x50, {{"PUTC", 0, LABEL}})}}));
    CodeStream code;
    code.symbol(Select::word, 0, 0);
    d.put("main.obj", module({{"PUTC", 0, EXT}}, code));
    const std::string run = lib.dir.path() + "/runtime.run", clib = lib.dir.path() + "/c.olb";
    RunResult r = d.link({"-m", "-v", "main.obj", "-d"}, {{"ORVCLIB", lib.dir.path()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Orvbind v 2.2\nTmp: " + clib + "\n");
    // Each input is opened and read once.
    EXPECT_EQ(hide_fds(r.out), "open('" + run + "', 0)->#\nopen('main.obj', 0)->#\nopen('" + clib +
                                   "', 0)->#\nlib contains 1 modules\n"
                                   "setting high water to 404 sym ffffffff\n"
                                   "setting stack size to: 4096 (1000) at 5124 (1404)\n"
                                   "open('foo.com', 901)->#\nModules :3\nmap 'foo.map'->#\n");
}

TEST(LinkLibraryPath, BackslashAtTheEndStillGetsASlash) {
    LinkDir d;
    ASSERT_EQ(mkdir(d.path("dir\\").c_str(), 0755), 0);
    d.put("dir\\/a.obj", filler(1, 0x0A));
    RunResult r = d.link({"-r", "-m", "a.obj"}, {{"ORVCLIB", d.path("dir\\")}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 11), {0x0A}}));
    EXPECT_NE(d.text("foo.map").find(" " + d.path("dir\\/a.obj") + " "), std::string::npos);
}

TEST(LinkLibraryPath, NameFoundAsGivenIsNotLookedUp) {
    LinkDir lib, d;
    lib.put("a.obj", filler(1, 0x01));
    d.put("a.obj", filler(1, 0x02));
    RunResult r = d.link({"-r", "a.obj"}, {{"ORVCLIB", lib.dir.path()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 11), {0x02}}));
}

TEST(LinkLibraryPath, EmptyValueSearchesFromTheRoot) {
    // With ORVCLIB empty, a name is looked for as "/" + name: a relative
    // name naming a file from the root is found that way.
    LinkDir where, d;
    where.put("a.obj", filler(1, 0x0A));
    std::string rel = where.dir.path().substr(1) + "/a.obj";
    ASSERT_FALSE(orvtest::file_exists(d.path(rel)));
    RunResult r = d.link({"-r", "-m", rel}, {{"ORVCLIB", ""}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("foo.com"), cat({image_header(0x400, 11), {0x0A}}));
    EXPECT_NE(d.text("foo.map").find(" /" + rel + " "), std::string::npos);

    r = d.link({"-r", rel});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open '" + rel + "': No such file or directory\n\n");
}

TEST(LinkLibraryPath, MissingEverywhereIsOpenedAsNamed) {
    LinkDir lib, d;
    RunResult r = d.link({"-r", "gone.obj"}, {{"ORVCLIB", lib.dir.path()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open 'gone.obj': No such file or directory\n\n");
}

}  // namespace
