// The memory layout through the real tools: fixed blocks (.at), images with
// holes in every format, and what the listing, the debug files, orvdump and
// the messages say of them.
#include <gtest/gtest.h>

#include <cstdio>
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
    "\t.word nmi,reset,nmi\n"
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
    EXPECT_NE(lst.find("     3  FFFA  00' 00' 00* 00* 00' NMI   \t.word nmi,reset,nmi\n        FFFF  00' NMI\n"),
              std::string::npos)
        << lst;
    EXPECT_NE(lst.find("     5  0000  40                        nmi\trti"), std::string::npos) << lst;
    EXPECT_NE(d.text("vec.dbg").find("absline\tFFFA\t6\t0\t3\t0\t"), std::string::npos) << d.text("vec.dbg");
    RunResult r = d.run(ORVBIND_BIN, {"-r", "-b", "8000", "-g", "-o", "p.bin", "main.obj", "vec.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string dbg = d.text("p.dbg");
    EXPECT_NE(dbg.find("image\t8000\t8000\t"), std::string::npos) << dbg;
    EXPECT_NE(dbg.find("line\tFFFA\t6\t"), std::string::npos) << dbg;
    EXPECT_NE(dbg.find("line\t8016\t1\t"), std::string::npos) << dbg;

    r = d.run(ORVDUMP_BIN, {"vec.obj"});
    EXPECT_NE(r.out.find("     FFFA    0000  fixed block        at FFFA\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Disassembly (6 bytes at FFFA):"), std::string::npos) << r.out;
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

}  // namespace
