// The memory layout through the real tools: fixed blocks (.at), images with
// holes in every format, and what the listing, the debug files, orvdump and
// the messages say of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using orvtest::Bytes;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

struct Dir {
    TempDir dir;
    RunOptions opts() const {
        RunOptions o;
        o.cwd = dir.path();
        o.unset_env = {"ORVCLIB"};
        return o;
    }
    void write(const std::string& name, const std::string& text) const { orvtest::write_file(dir.file(name), text); }
    Bytes bytes(const std::string& name) const { return orvtest::read_bytes(dir.file(name)); }
    std::string text(const std::string& name) const { return orvtest::read_text(dir.file(name)); }
    RunResult run(const std::string& tool, const std::vector<std::string>& args) const {
        return orvtest::run(tool, args, opts());
    }
    // Assembles NAME.s into NAME.obj, which must go without a message.
    void assemble(const std::string& name, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = extra;
        args.push_back(name + ".s");
        const RunResult r = run(ORVA_BIN, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    }
};

// A program at $8000 whose reset vector, in another module's fixed block,
// points at it; it prints OK and ends with status 0.
const char* const main_src =
    "\t.globl reset\n"
    "reset\tldx #0\n"
    "loop\tlda msg,x\n"
    "\tbeq done\n"
    "\tsta $f001\n"
    "\tinx\n"
    "\tbne loop\n"
    "done\tlda #0\n"
    "\tsta $f002\n"
    "msg\t.byte \"OK\",10,0\n";
const char* const vec_src =
    "\t.globl reset\n"
    "\t.at $fffa\n"
    "\t.assert *==$fffa\n"
    "vecs\t.word nmi,reset,nmi\n"
    "\t.endat\n"
    "nmi\trti\n";

void write_vector_program(const Dir& d) {
    d.write("main.s", main_src);
    d.write("vec.s", vec_src);
    d.assemble("main");
    d.assemble("vec");
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

TEST(FixedBlocks, ResetVectorPointsIntoARelocatedModuleAndRunsFromIt) {
    Dir d;
    write_vector_program(d);
    RunResult r = d.run(ORVBIND_BIN, {"-r", "-b", "8000", "-f", "raw", "--fill", "FF", "-o", "rom.bin", "-m",
                                      "main.obj", "vec.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Bytes rom = d.bytes("rom.bin");
    ASSERT_EQ(rom.size(), 0x8000u);
    // main.obj is 22 bytes at $8000, vec.obj's RTI at $8016; the gap is $FF.
    EXPECT_EQ(orvtest::hex(Bytes(rom.end() - 6, rom.end())), "16 80 00 80 16 80");
    EXPECT_EQ(rom[0x16], 0x40);
    for (std::size_t i = 0x17; i < 0x7FFA; ++i) ASSERT_EQ(rom[i], 0xFF) << i;
    EXPECT_NE(d.text("rom.map").find("Fixed blocks\n vec.obj                      data from fffa to 10000:     6. "
                                     "bytes\n"),
              std::string::npos)
        << d.text("rom.map");

    const unsigned reset = rom[0x7FFC] | rom[0x7FFD] << 8;
    r = d.run(ORVSIM_BIN, {"-b", "8000", "-g", hex4(reset), "rom.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK\n");
}

// Each format of an image with a hole: the one-run formats fill it, the
// record formats leave it out and start at the base; orvsim loads them all.
TEST(FixedBlocks, EveryFormatPlacesThePiecesAtTheirAddresses) {
    Dir d;
    d.write("a.s", "\t.globl start\nstart\tlda tab\n\tbrk\n\t.at $0300\ntab\t.byte 1,2\n\t.endat\n");
    d.assemble("a");
    auto link = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-r"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("a.obj");
        const RunResult r = d.run(ORVBIND_BIN, all);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    };
    // The design image starts at its lowest byte, here the segment's.
    link({"-b", "0200", "-o", "a.com"});
    Bytes img = d.bytes("a.com");
    ASSERT_EQ(img.size(), 10u + 0x102u);
    EXPECT_EQ(orvtest::hex(Bytes(img.begin(), img.begin() + 14)), "80 08 02 00 01 0C 51 4B 34 37 AD 00 03 00");
    for (std::size_t i = 14; i < 10 + 0x100; ++i) ASSERT_EQ(img[i], 0) << i;
    EXPECT_EQ(orvtest::hex(Bytes(img.end() - 2, img.end())), "01 02");
    // A block below the base: the PRG loads from the block, the gap filled.
    link({"-f", "prg", "--fill", "ea", "-o", "a.prg"});
    Bytes prg = d.bytes("a.prg");
    ASSERT_EQ(prg.size(), 2u + 0x104u);
    EXPECT_EQ(orvtest::hex(Bytes(prg.begin(), prg.begin() + 4)), "00 03 01 02");
    for (std::size_t i = 4; i < 2 + 0x100; ++i) ASSERT_EQ(prg[i], 0xEA) << i;
    EXPECT_EQ(orvtest::hex(Bytes(prg.end() - 4, prg.end())), "AD 00 03 00");
    link({"-f", "ihex", "-o", "a.hex"});
    EXPECT_EQ(d.text("a.hex"), ":020300000102F8\n:04040000AD00030048\n:0400000500000400F3\n:00000001FF\n");
    link({"-f", "srec", "-o", "a.s19"});
    EXPECT_EQ(d.text("a.s19"), "S0080000612E7331398B\nS10503000102F4\nS1070400AD00030044\nS5030002FA\nS9030400F8\n");
    link({"-f", "xex", "-o", "a.xex"});
    EXPECT_EQ(orvtest::hex(d.bytes("a.xex")), "FF FF 00 03 01 03 01 02 00 04 03 04 AD 00 03 00 E0 02 E1 02 00 04");
    for (auto [file, start] : {std::pair{"a.hex", "0400"}, {"a.s19", "0400"}, {"a.xex", "0400"}, {"a.com", "0200"}}) {
        const RunResult r = d.run(ORVSIM_BIN, {"-r", "-g", start, file});
        EXPECT_EQ(r.status, 0) << file << r.err;
        EXPECT_NE(r.err.find("A=01"), std::string::npos) << file << r.err;
    }
    // A --fill that is no byte is refused.
    for (const char* bad : {"100", "x", ""}) {
        const RunResult r = d.run(ORVBIND_BIN, {"-r", "--fill", bad, "a.obj"});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("--fill must be followed by a byte"), std::string::npos) << r.err;
    }
}

// The assembler's refusals, each on the line it concerns.
TEST(FixedBlocks, AssemblerErrors) {
    struct Case {
        const char* src;
        const char* message;
    } cases[] = {
        {"\t.endat\n", ".endat without .at"},
        // '*' and the labels in a block are its addresses.
        {"\t.at $300\nv\t.byte 0\n\t.assert *==$302\n\t.endat\n", "assertion failed: *==$302"},
        {"\t.at $300\n\t.byte 0\nv\n\t.assert v==$300\n\t.endat\n", "assertion failed: v==$300"},
        {"\t.at $300\n\tnop\n", ".at without .endat"},
        {"\t.at $300\n\t.at $400\n\t.endat\n", ".at inside the fixed block of the .at at a.s:1"},
        {"x\tnop\n\t.at x\n\t.endat\n", "relocatable value where a constant is required"},
        {"\t.at $10000\n\t.endat\n", "address 65536 is not in $0000-$FFFF"},
        {"\t.at $fffe\n\t.word 1,2\n\t.endat\n", "the fixed block at $FFFE runs past $FFFF: 4 bytes"},
        {"x\tnop\n\t.at $300\n\tbne x\n\t.endat\n", "branch to 'X' between a fixed block and the segment"},
        {"\t.at $300\nx\tnop\n\t.endat\n\tbne x\n", "branch to 'X' between a fixed block and the segment"},
    };
    for (const Case& c : cases) {
        Dir d;
        d.write("a.s", c.src);
        const RunResult r = d.run(ORVA_BIN, {"a.s"});
        EXPECT_EQ(r.status, 1) << c.src;
        EXPECT_NE(r.out.find(std::string("Error: ") + c.message), std::string::npos) << c.src << r.out;
        EXPECT_FALSE(orvtest::file_exists(d.dir.file("a.obj"))) << c.src;
    }
}

// The linker's: overlaps name both parties with their files.
TEST(FixedBlocks, OverlapsAreFatalAndNameBothParties) {
    struct Case {
        const char* a;
        const char* b;
        const char* message;
    } cases[] = {
        {"\t.at $fffa\n\t.word 0,0,0\n\t.endat\n", "\t.at $fffe\n\t.word 0\n\t.endat\n",
         "fixed block $FFFE-$FFFF of b.obj overlaps fixed block $FFFA-$FFFF of a.obj\n"},
        {"\tnop\n\tnop\n\tnop\n", "\t.at $0402\n\t.byte 0\n\t.endat\n",
         "fixed block $0402-$0402 of b.obj overlaps module a.obj at $0400-$0402\n"},
        {"\t.at $03ff\n\t.word 0\n\t.endat\n", "\tnop\n",
         "module b.obj at $0400-$0400 overlaps fixed block $03FF-$0400 of a.obj\n"},
        {"\t.zp p,2\n", "\t.at $0011\n\t.byte 0\n\t.endat\n",
         "fixed block $0011-$0011 of b.obj overlaps zero page P at $0010-$0011 (reserved in a.obj)\n"},
        {"\tnop\n\t.bss buf,8\n", "\t.at $0404\n\t.byte 0\n\t.endat\n",
         "fixed block $0404-$0404 of b.obj overlaps uninitialised data BUF at $0401-$0408 (reserved in a.obj)\n"},
    };
    for (const Case& c : cases) {
        Dir d;
        d.write("a.s", c.a);
        d.write("b.s", c.b);
        d.assemble("a");
        d.assemble("b");
        const RunResult r = d.run(ORVBIND_BIN, {"-r", "-o", "x.bin", "a.obj", "b.obj"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_FALSE(orvtest::file_exists(d.dir.file("x.bin")));
    }
}

// The listing shows a block's bytes at their addresses, the .dbg files
// carry its lines there, and orvdump -a writes a source that relinks to
// the same image.
TEST(FixedBlocks, ListingDebugLinesAndSourceRoundTrip) {
    Dir d;
    write_vector_program(d);
    d.assemble("vec", {"-l", "-g"});
    const std::string lst = d.text("vec.lst");
    EXPECT_NE(lst.find("     4  FFFA  00' 00' 00* 00* 00' NMI   vecs\t.word nmi,reset,nmi\n        FFFF  00' NMI\n"),
              std::string::npos)
        << lst;
    EXPECT_NE(lst.find("     6  0000  40                        nmi\trti"), std::string::npos) << lst;
    EXPECT_NE(d.text("vec.dbg").find("absline\tFFFA\t6\t0\t4\t0\t"), std::string::npos) << d.text("vec.dbg");
    RunResult r = d.run(ORVBIND_BIN, {"-r", "-b", "8000", "-g", "-o", "p.bin", "main.obj", "vec.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string dbg = d.text("p.dbg");
    EXPECT_NE(dbg.find("image\t8000\t8000\t"), std::string::npos) << dbg;
    EXPECT_NE(dbg.find("line\tFFFA\t6\t"), std::string::npos) << dbg;
    EXPECT_NE(dbg.find("line\t8016\t1\t"), std::string::npos) << dbg;
    // A block's label is a label at its address, in the object's .dbg and
    // the image's, and so in the label file.
    EXPECT_NE(d.text("vec.dbg").find("abssym\tVECS\tlabel\tFFFA\t"), std::string::npos) << d.text("vec.dbg");
    EXPECT_NE(dbg.find("sym\tVECS\tlabel\tFFFA\t"), std::string::npos) << dbg;

    r = d.run(ORVDUMP_BIN, {"vec.obj"});
    EXPECT_NE(r.out.find("     FFFA    0000  fixed block        at FFFA\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Disassembly (6 bytes at FFFA):"), std::string::npos) << r.out;
    // -S: each block's source lines at its addresses.
    r = d.run(ORVDUMP_BIN, {"-S", "vec.obj"});
    EXPECT_NE(r.out.find("Disassembly (6 bytes at FFFA):\nvec.s:4: vecs\t.word nmi,reset,nmi\n  FFFA  00 00                    VECS"),
              std::string::npos)
        << r.out;
    r = d.run(ORVDUMP_BIN, {"-a", "vec.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    d.write("vec2.s", r.out);
    d.assemble("vec2");
    r = d.run(ORVBIND_BIN, {"-r", "-b", "8000", "-o", "q.bin", "main.obj", "vec2.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(d.bytes("p.bin"), d.bytes("q.bin"));
}

// A module with a fixed block is marked by its first word, so that readers
// that do not know blocks refuse it; one without stays as it was.
TEST(FixedBlocks, OnlyModulesWithBlocksChangeTheirFirstWord) {
    Dir d;
    write_vector_program(d);
    EXPECT_EQ(orvtest::hex(d.bytes("vec.obj")).substr(0, 5), "FD FE");
    EXPECT_EQ(orvtest::hex(d.bytes("main.obj")).substr(0, 5), "FD FD");
    // A library holds it as any module, and the linker takes its blocks
    // with a member that offers a name.
    d.write("h.s", "\t.globl handler\n\t.at $fffa\n\t.word handler,handler,handler\n\t.endat\nhandler\trti\n");
    d.write("u.s", "\t.globl handler\n\tjmp handler\n");
    d.assemble("h");
    d.assemble("u");
    RunResult r = d.run(ORVSTOW_BIN, {"a", "h.olb", "h.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = d.run(ORVBIND_BIN, {"-r", "-b", "8000", "-f", "ihex", "-o", "p.hex", "u.obj", "h.olb"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(d.text("p.hex"), ":048000004C0380406D\n:06FFFA0003800380038078\n:040000050000800077\n:00000001FF\n");
}

// The addresses a map's "Zero page" section gives, by name.
std::map<std::string, unsigned> zero_page_of(const std::string& map) {
    std::map<std::string, unsigned> out;
    std::size_t at = map.find("Zero page\n");
    if (at == std::string::npos) return out;
    std::istringstream lines(map.substr(at + 10));
    for (std::string line; std::getline(lines, line) && !line.empty() && line[0] == ' ';) {
        std::istringstream w(line);
        std::string name, data, from, addr;
        w >> name >> data >> from >> addr;
        out[name] = unsigned(std::stoul(addr, nullptr, 16));
    }
    return out;
}

// Two modules share a zero-page pointer: one reserves it, the other imports
// it with .globlzp; both take the zero-page forms, byte for byte as 64tass
// assembles the program with the addresses the linker chose.
TEST(ZeroPage, SharedPointerMatches64tassAndRuns) {
    Dir d;
    d.write("main.s",
            "\t.globl start,sum\n"
            "\t.globlzp ptr\n"
            "\t.zp cnt,1\n"
            "start\tlda #table\\\n"
            "\tsta ptr\n"
            "\tlda #table^\n"
            "\tsta ptr+1\n"
            "\tldy #2\n"
            "\tjsr sum\n"
            "\tsta cnt\n"
            "\tinc cnt\n"
            "\tldx #0\n"
            "\tinc cnt,x\n"
            "\tbrk\n"
            "table\t.byte 5,6,7\n");
    d.write("sum.s",
            "\t.globl sum,ptr\n"
            "\t.zp ptr,2\n"
            "sum\tlda #0\n"
            "\tclc\n"
            "@l\tadc (ptr),y\n"
            "\tdey\n"
            "\tbpl @l\n"
            "\trts\n");
    d.assemble("main");
    d.assemble("sum");
    RunResult r = d.run(ORVBIND_BIN, {"-r", "-b", "1000", "-f", "raw", "-m", "-o", "p.bin", "main.obj", "sum.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, unsigned> zp = zero_page_of(d.text("p.map"));
    ASSERT_EQ(zp.size(), 2u) << d.text("p.map");
    // In the order first reserved, from the default range's start.
    EXPECT_EQ(zp["CNT"], 0x10u);
    EXPECT_EQ(zp["PTR"], 0x11u);

    std::string tass;
    for (const char* p : {"/usr/bin/64tass", "/usr/local/bin/64tass"})
        if (tass.empty() && orvtest::file_exists(p)) tass = p;
    if (tass.empty()) GTEST_SKIP() << "64tass is not installed";
    d.write("p.asm", "        * = $1000\nptr = $" + hex4(zp["PTR"]) + "\ncnt = $" + hex4(zp["CNT"]) +
                         "\n"
                         "start   lda #<table\n        sta ptr\n        lda #>table\n        sta ptr+1\n"
                         "        ldy #2\n        jsr sum\n        sta cnt\n        inc cnt\n        ldx #0\n"
                         "        inc cnt,x\n        brk\n"
                         "table   .byte 5,6,7\n"
                         "sum     lda #0\n        clc\nl       adc (ptr),y\n        dey\n        bpl l\n"
                         "        rts\n");
    r = d.run(tass, {"-q", "-b", "--no-caret-diag", "-o", "t.bin", "p.asm"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(orvtest::hex(d.bytes("p.bin")), orvtest::hex(d.bytes("t.bin")));

    // 5 + 6 + 7, stored and counted up twice.
    r = d.run(ORVSIM_BIN, {"-b", "1000", "-o", "mem.bin", "p.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.bytes("mem.bin").at(zp["CNT"]), 20);
}

// The directives' refusals, each on its line.
TEST(ZeroPage, AssemblerErrors) {
    struct Case {
        const char* src;
        const char* message;
    } cases[] = {
        {"\t.zp p\n", ".zp takes a name and a size: .zp NAME,N"},
        {"\t.zp p,0\n", ".zp size 0 is not 1 to 256"},
        {"\t.zp p,257\n", ".zp size 257 is not 1 to 256"},
        {"\t.bss p,$10000\n", ".bss size 65536 is not 1 to 65535"},
        {"\t.zp p,n\nn = 1\n", "relocatable value where a constant is required"},
        {"\t.zp @x,1\n", "local label '@x' cannot be reserved or imported"},
        {"p\tnop\n\t.zp p,1\n", "'P' is already defined at a.s:1; it cannot be reserved"},
        {"\t.zp p,1\np\tnop\n", "'P' is reserved with .zp; it cannot also be a label"},
        {"\t.bss p,1\np = 2\n", "'P' is reserved with .bss; it cannot also be given a value"},
        {"\t.globlzp p\np\tnop\n", "'P' is declared with .globlzp; it cannot also be a label"},
        {"\t.bss p,1\n\t.zp p,1\n", "'P' is reserved with .bss at a.s:1"},
        {"\t.bss p,1\n\t.globlzp p\n", "'P' is reserved with .bss, not in zero page"},
        {"p\tnop\n\t.globlzp p\n", "'P' is defined in this module; .globlzp declares an import"},
    };
    for (const Case& c : cases) {
        Dir d;
        d.write("a.s", c.src);
        const RunResult r = d.run(ORVA_BIN, {"a.s"});
        EXPECT_EQ(r.status, 1) << c.src;
        EXPECT_NE(r.out.find(std::string("Error: ") + c.message), std::string::npos) << c.src << r.out;
    }
}

// The linker's: each names the name and both modules, or the use's line.
TEST(ZeroPage, LinkErrors) {
    struct Case {
        const char* a;
        const char* b;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"\t.zp p,2\n", "\t.globl p\np\tnop\n", {}, "P is reserved in a.obj and defined in b.obj\n"},
        {"\t.globl p\np\tnop\n", "\t.zp p,2\n", {}, "P is reserved in b.obj and defined in a.obj\n"},
        {"\t.zp p,2\n", "\t.bss p,2\n", {},
         "P is reserved in zero page in a.obj and as uninitialised data in b.obj\n"},
        {"\t.zp p,200\n", "\t.zp q,41\n", {},
         "the zero page is full: Q (41 bytes, reserved in b.obj) does not fit in $10-$FF, where 40 left\n"},
        {"\t.zp p,2\n", "\t.zp q,1\n", {"-z", "80-81"},
         "the zero page is full: Q (1 bytes, reserved in b.obj) does not fit in $80-$81, where 0 left\n"},
        {"\t.globl p\n\tnop\np\tnop\n", "\t.globlzp p\n\tnop\n\tlda (p),y\n", {"-b", "0400"},
         "b.s:3:7: b.obj uses 'P' as a zero-page address, but it is $0401\n"},
        {"\tnop\n", "\tnop\n", {"-z", "80-7F"},
         "bad zero-page range '80-7F': give LO-HI in hex within 00-FF, as in -z 10-7F\n"},
        {"\tnop\n", "\tnop\n", {"-z100-1FF"},
         "bad zero-page range '100-1FF': give LO-HI in hex within 00-FF, as in -z 10-7F\n"},
    };
    for (const Case& c : cases) {
        Dir d;
        d.write("a.s", c.a);
        d.write("b.s", c.b);
        d.assemble("a", {"-g"});
        d.assemble("b", {"-g"});
        std::vector<std::string> args = {"-r", "-o", "x.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"a.obj", "b.obj"});
        const RunResult r = d.run(ORVBIND_BIN, args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_FALSE(orvtest::file_exists(d.dir.file("x.bin")));
    }
}

// The same name reserved in several modules is one block at the largest
// size; the uninitialised data follows the last module, is not in the
// image, and __BSS, __BSSEND and __FREEMEM tell a runtime where it lies.
TEST(Reservations, SharedBlocksBssAndTheLinkersNames) {
    Dir d;
    d.write("inc.s", "\t.zp p,1\n\t.bss buf,16\n\t.bss tab,4\n");
    d.write("a.s", "\t.include \"inc.s\"\n\t.zp p,2\n\tlda p\n\t.word __bss,__bssend,__freemem,buf,tab\n");
    d.write("b.s", "\t.include \"inc.s\"\n\t.bss buf,32\n\tsta p+1\n\t.word buf\n");
    d.assemble("a");
    d.assemble("b");
    RunResult r = d.run(ORVBIND_BIN, {"-r", "-b", "2000", "-s", "256", "-m", "-g", "-L", "p.lbl", "-o", "p.bin",
                                      "a.obj", "b.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // a: 2 + 10 bytes at $2000, b: 2 + 2 at $200C; BUF (32) at $2010, TAB at $2030.
    const Bytes img = d.bytes("p.bin");
    EXPECT_EQ(orvtest::hex(img), "80 08 20 00 00 1A 51 4B 34 37 A5 10 10 20 34 20 34 20 10 20 30 20 85 11 10 20");
    const std::string map = d.text("p.map");
    EXPECT_NE(map.find("Zero page\n P                            data from 0010 to 0012:     2. bytes\n"
                       "Uninitialised data\n BUF                          data from 2010 to 2030:    32. bytes\n"
                       " TAB                          data from 2030 to 2034:     4. bytes\n"),
              std::string::npos)
        << map;
    EXPECT_NE(map.find("__FREEMEM  2034 A"), std::string::npos) << map;
    EXPECT_NE(map.find("__STACKTOP 2134 A"), std::string::npos) << map;
    EXPECT_NE(map.find("__BSS      2010 A"), std::string::npos) << map;
    const std::string labels = d.text("p.lbl");
    for (const char* l : {"al C:0010 .P\n", "al C:2010 .BUF\n", "al C:2030 .TAB\n", "al C:2010 .__BSS\n",
                          "al C:2034 .__BSSEND\n"})
        EXPECT_NE(labels.find(l), std::string::npos) << l << labels;
    EXPECT_NE(d.text("p.dbg").find("sym\tBUF\texport-constant\t2010"), std::string::npos) << d.text("p.dbg");

    // A link without BSS that names none of them has neither name: its map
    // is as it always was.
    d.write("c.s", "\tnop\n");
    d.assemble("c");
    r = d.run(ORVBIND_BIN, {"-r", "-m", "-o", "c.bin", "c.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(d.text("c.map"), "Base address 0400\n c.obj                        data from 0400 to 0401:     1. bytes\n"
                               "\n__STACKTOP 1401 A  __FREEMEM  0401 A  ");
}

// orvdump shows the reservations and zero-page items, and -a writes them
// back as .zp, .bss and .globlzp: the source relinks to the same image.
TEST(Reservations, ListingDumpAndSourceRoundTrip) {
    Dir d;
    d.write("a.s", "\t.globl ptr\n\t.zp ptr,2\n\t.bss buf,8\n\t.globlzp q\n\tlda (ptr),y\n\tinc q,x\n"
                   "\tsta buf\n\tldx ptr+1\n\t.byte ptr+1,q\n");
    d.write("b.s", "\t.globl q\n\t.zp q,1\n");
    d.assemble("a", {"-l"});
    d.assemble("b");
    const std::string lst = d.text("a.lst");
    for (const char* row : {"     5  0000  B1 00* PTR", "     6  0002  F6 00* Q", "     8  0007  A6 01* PTR", "     9  0009  01* 00* PTR",
                            "BUF     ----  uninitialised\n", "PTR     ----  zero page\n", "Q       ----  zero-page import\n"})
        EXPECT_NE(lst.find(row), std::string::npos) << row << lst;
    RunResult r = d.run(ORVDUMP_BIN, {"a.obj"});
    EXPECT_NE(r.out.find("0034   zp      global zero-page reserve"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zero-page byte     PTR, entry"), std::string::npos) << r.out;
    r = d.run(ORVBIND_BIN, {"-r", "-o", "p.bin", "a.obj", "b.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = d.run(ORVDUMP_BIN, {"-a", "a.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    d.write("a2.s", r.out);
    d.assemble("a2");
    r = d.run(ORVBIND_BIN, {"-r", "-o", "q.bin", "a2.obj", "b.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(orvtest::hex(d.bytes("p.bin")), orvtest::hex(d.bytes("q.bin")));
}

}  // namespace
