// The orvsim command: loading images and raw files, options, stops, ports,
// registers and cycles, traces with the names of a link map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "loader.h"
#include "test_support.h"

using orvtest::Bytes;
using orvtest::run;
using orvtest::RunOptions;
using orvtest::TempDir;
using orvtest::unhex;

namespace {

// An image file around code placed at base.
Bytes image_file(unsigned base, const Bytes& code) {
    const unsigned length = static_cast<unsigned>(code.size()) + 10;
    Bytes f(length);
    const std::uint8_t header[10] = {0x80, 0x08, static_cast<std::uint8_t>(base >> 8),
                                     static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length), 'Q', 'K', '4', '7'};
    std::copy(std::begin(header), std::end(header), f.begin());
    std::copy(code.begin(), code.end(), f.begin() + 10);
    return f;
}

RunOptions in(const TempDir& dir) {
    RunOptions o;
    o.cwd = dir.path();
    return o;
}

// Prints "Hi\n" through the port, then BRK at $040F.
const Bytes hi_program = unhex("A9 48 8D 01 F0 A9 69 8D 01 F0 A9 0A 8D 01 F0 00");

const std::string usage =
    "Usage: orvsim [-c CPU] [-b ADDR] [-f FORMAT] [-g ADDR] [-l N] [-r] [-t] [-m MAPFILE] [-d DBGFILE] [-o FILE] FILE\n";

struct Expect {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::string input = "";
};

void expect_runs(const TempDir& dir, const std::vector<Expect>& table) {
    for (const Expect& e : table) {
        std::string name;
        for (const std::string& a : e.args) name += a + " ";
        SCOPED_TRACE(name);
        RunOptions o = in(dir);
        o.input = e.input;
        const auto r = run(ORVSIM_BIN, e.args, o);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.out, e.out);
        EXPECT_EQ(r.err, e.err);
    }
}

}  // namespace

TEST(OrvsimLoad, ImagesLoadAtTheirBase) {
    auto m = std::make_unique<orvsim::Machine>();
    EXPECT_EQ(orvsim::load_image(*m, image_file(0x1234, unhex("EA 00"))), "");
    EXPECT_EQ(m->pc, 0x1234);
    EXPECT_EQ(m->mem[0x1234], 0xEA);
    EXPECT_EQ(m->mem[0x1233], 0x00);
    // The last byte of memory is usable; an empty image loads nothing.
    EXPECT_EQ(orvsim::load_image(*m, image_file(0xFFFF, unhex("60"))), "");
    EXPECT_EQ(m->mem[0xFFFF], 0x60);
    EXPECT_EQ(orvsim::load_image(*m, image_file(0x2000, {})), "");
    EXPECT_EQ(m->pc, 0x2000);

    const Bytes good = image_file(0x0400, unhex("EA 00"));
    Bytes wrong_magic = good;
    wrong_magic[1] = 0x09;
    Bytes wrong_signature = good;
    wrong_signature[9] = '8';
    Bytes longer = good;
    longer.push_back(0xEA);
    const struct {
        Bytes file;
        const char* message;
    } bad[] = {
        {Bytes(good.begin(), good.begin() + 9), "image header cut short: 9 of 10 bytes"},
        {wrong_magic, "not an image: it begins with 80 09, not 80 08"},
        {unhex("FD FD 00 00 02 00 00 00 00 00 EA EA"),
         "not an image: it begins with FD FD, not 80 08, an object module: orvbind links it into an image"},
        {unhex("FC FC 00 00 00 00 00 00 00 00"),
         "not an image: it begins with FC FC, not 80 08, a library: orvbind links its members into an image"},
        {wrong_signature, "not an image: the signature QK47 is missing"},
        {longer, "1 bytes follow the image"},
        {Bytes(good.begin(), good.end() - 1), "image cut short: 11 of 12 bytes"},
        {image_file(0xFFFF, unhex("EA 00")), "the image runs past $FFFF: 2 bytes from FFFF"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.message);
        auto fresh = std::make_unique<orvsim::Machine>();
        EXPECT_EQ(orvsim::load_image(*fresh, b.file), b.message);
        EXPECT_EQ(fresh->mem[0x0400], 0);
    }
}

TEST(OrvsimLoad, RawFilesUpToAllOfMemory) {
    auto m = std::make_unique<orvsim::Machine>();
    Bytes all(0x10000, 0xEA);
    all[0] = 0x11;
    all[0xFFFF] = 0x22;
    EXPECT_EQ(orvsim::load_raw(*m, all, 0), "");
    EXPECT_EQ(m->mem[0], 0x11);
    EXPECT_EQ(m->mem[0xFFFF], 0x22);
    EXPECT_EQ(m->pc, 0);
    EXPECT_EQ(orvsim::load_raw(*m, unhex("33"), 0xFFFF), "");
    EXPECT_EQ(m->pc, 0xFFFF);
    EXPECT_EQ(orvsim::load_raw(*m, unhex("33 44"), 0xFFFF), "2 bytes do not fit in memory from $FFFF");
    EXPECT_EQ(orvsim::load_raw(*m, all, 1), "65536 bytes do not fit in memory from $0001");
}

TEST(OrvsimCommand, RunsAnImageToBrk) {
    TempDir dir;
    orvtest::write_file(dir.file("hi.bin"), image_file(0x0400, hi_program));
    orvtest::write_file(dir.file("p.bin"), image_file(0x0400, unhex("A2 05 A0 07 A9 80 00")));
    expect_runs(dir, {
        {{"hi.bin"}, 0, "Hi\n", "BRK at $040F\n"},
        {{"-r", "p.bin"}, 0, "", "BRK at $0406\nPC=0406 A=80 X=05 Y=07 S=FD P=A4 instructions=3 cycles=6\n"},
    });
}

TEST(OrvsimCommand, StopsAndTheirStatuses) {
    TempDir dir;
    orvtest::write_file(dir.file("loop.bin"), image_file(0x0400, unhex("A9 21 8D 01 F0 4C 00 04")));
    orvtest::write_file(dir.file("self.bin"), image_file(0x0400, unhex("A9 21 8D 01 F0 4C 05 04")));
    orvtest::write_file(dir.file("ill.bin"), image_file(0x0400, unhex("EA FF")));
    orvtest::write_file(dir.file("exit3.bin"), image_file(0x0400, unhex("A9 03 8D 02 F0 00")));
    orvtest::write_file(dir.file("exit0.bin"), image_file(0x0400, unhex("A9 00 8D 02 F0 00")));
    // 100 x 256 x 256 INX: 13158603 instructions, then a jump to itself.
    orvtest::write_file(dir.file("long.bin"),
                        image_file(0x0400, unhex("A9 64 85 20 E8 D0 FD C8 D0 FA C6 20 D0 F6 4C 0E 04")));
    // INX and a jump back for ever: the default limit ends it.
    orvtest::write_file(dir.file("forever.bin"), image_file(0x0400, unhex("E8 4C 00 04")));
    expect_runs(dir, {
        {{"-l", "30", "loop.bin"}, 2, "!!!!!!!!!!", "step limit of 30 instructions reached at $0400\n"},
        {{"self.bin"}, 0, "!", "jump to itself at $0405\n"},
        {{"-r", "self.bin"}, 0, "!", "jump to itself at $0405\nPC=0405 A=21 X=00 Y=00 S=FD P=24 instructions=3 cycles=9\n"},
        // $FF is the 65c02's BBS7: the stop says what would run it.
        {{"ill.bin"}, 2, "", "undocumented opcode $FF at $0401\norvsim: BBS7 is an instruction of the 65c02: run it with -c 65c02\n"},
        {{"exit3.bin"}, 3, "", ""},
        {{"exit0.bin"}, 0, "", ""},
        {{"forever.bin"}, 2, "", "step limit of 100000000 instructions reached at $0400\n"},
        {{"long.bin"}, 0, "", "jump to itself at $040E\n"},
        {{"-l", "0", "-r", "long.bin"}, 0, "",
         "jump to itself at $040E\nPC=040E A=64 X=00 Y=00 S=FD P=26 instructions=13158603 cycles=32871107\n"},
        {{"-l", "13158603", "long.bin"}, 0, "", "jump to itself at $040E\n"},
        {{"-l", "13158602", "long.bin"}, 2, "", "step limit of 13158602 instructions reached at $040E\n"},
    });
}

TEST(OrvsimCommand, InputPortReadsStandardInput) {
    TempDir dir;
    // Copies input to output until it reads $00, then BRK.
    orvtest::write_file(dir.file("cat.bin"), image_file(0x0400, unhex("AD 04 F0 F0 06 8D 01 F0 4C 00 04 00")));
    expect_runs(dir, {
        {{"cat.bin"}, 0, "hello\n", "BRK at $040B\n", "hello\n"},
        {{"cat.bin"}, 0, "", "BRK at $040B\n", ""},
        {{"cat.bin"}, 0, "ab", "BRK at $040B\n", std::string("ab\0cd", 5)},
    });
}

TEST(OrvsimCommand, RawFilesAndStartAddresses) {
    TempDir dir;
    orvtest::write_file(dir.file("a.raw"), unhex("A9 41 8D 01 F0 00"));
    // A whole memory in the manner of test images: code at $0400, the BRK
    // vector pointing at a handler at $0500 that counts and returns.
    Bytes all(0x10000, 0);
    const Bytes code = unhex("A2 00 00 EA E8 4C 05 04");
    std::copy(code.begin(), code.end(), all.begin() + 0x0400);
    all[0x0500] = 0xE8;
    all[0x0501] = 0x40;
    all[0xFFFE] = 0x00;
    all[0xFFFF] = 0x05;
    orvtest::write_file(dir.file("mem.raw"), all);
    orvtest::write_file(dir.file("hi.bin"), image_file(0x0400, hi_program));
    const std::string regs = "PC=0405 A=00 X=02 Y=00 S=FD P=24 instructions=6 cycles=22\n";
    expect_runs(dir, {
        {{"-b", "1000", "a.raw"}, 0, "A", "BRK at $1005\n"},
        {{"-b1000", "a.raw"}, 0, "A", "BRK at $1005\n"},
        {{"a.raw", "-b", "$1000"}, 0, "A", "BRK at $1005\n"},
        {{"-b", "0x1000", "a.raw"}, 0, "A", "BRK at $1005\n"},
        {{"-bFFF0", "a.raw"}, 0, "A", "BRK at $FFF5\n"},
        {{"-b", "FFFB", "a.raw"}, 1, "", "orvsim: a.raw: 6 bytes do not fit in memory from $FFFB\n"},
        {{"-b", "0", "-g", "400", "-l", "0", "-r", "mem.raw"}, 0, "", "jump to itself at $0405\n" + regs},
        {{"-b0", "-g400", "-l0", "-r", "mem.raw"}, 0, "", "jump to itself at $0405\n" + regs},
        // An image started elsewhere than its base.
        {{"-g", "405", "hi.bin"}, 0, "i\n", "BRK at $040F\n"},
    });
}

// Output that cannot be written ends the run (status 1) instead of leaving
// a program that prints for ever running with nobody to read it; so does a
// trace that cannot be written.
TEST(OrvsimCommand, UnwritableOutputEndsTheRun) {
    if (!orvtest::file_exists("/dev/full") || !orvtest::file_exists("/bin/sh")) GTEST_SKIP();
    TempDir dir;
    orvtest::write_file(dir.file("yes.bin"), image_file(0x0400, unhex("A9 79 8D 01 F0 4C 02 04")));
    orvtest::write_file(dir.file("spin.bin"), image_file(0x0400, unhex("E8 4C 00 04")));
    // The limit keeps a run that does not notice from hanging the test.
    const std::string sim = std::string("exec '") + ORVSIM_BIN + "' -l 5000000 ";
    auto r = run("/bin/sh", {"-c", sim + "yes.bin >/dev/full"}, in(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvsim: can't write standard output: No space left on device\n");
    r = run("/bin/sh", {"-c", sim + "-t spin.bin 2>/dev/full"}, in(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST(OrvsimCommand, UsageAndFileErrors) {
    TempDir dir;
    orvtest::write_file(dir.file("hi.bin"), image_file(0x0400, hi_program));
    orvtest::write_file(dir.file("bad.bin"), unhex("80 08 04 00 00 0C 51 4B 34 37 00"));
    orvtest::write_file(dir.file("big.raw"), Bytes(0x10001, 0xEA));
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{}, "no file to run"},
        {{"-l"}, "-l needs a value"},
        {{"hi.bin", "-b"}, "-b needs a value"},
        {{"-l", "x", "hi.bin"}, "bad value for -l: x"},
        {{"-l", "-5", "hi.bin"}, "bad value for -l: -5"},
        {{"-b", "10000", "hi.bin"}, "bad value for -b: 10000"},
        {{"-g", "4G0", "hi.bin"}, "bad value for -g: 4G0"},
        {{"-g", "", "hi.bin"}, "bad value for -g: "},
        {{"-o", "", "hi.bin"}, "-o needs a value"},
        {{"-m", "", "hi.bin"}, "-m needs a value"},
        {{"-q", "hi.bin"}, "unknown option -q"},
        {{"-rt", "hi.bin"}, "unknown option -rt"},
        {{"hi.bin", "hi.bin"}, "one file at a time: hi.bin"},
    };
    for (const auto& [args, why] : bad) {
        SCOPED_TRACE(why);
        const auto r = run(ORVSIM_BIN, args, in(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "orvsim: " + why + "\n" + usage);
    }
    expect_runs(dir, {
        {{"bad.bin"}, 1, "", "orvsim: bad.bin: image cut short: 11 of 12 bytes\n"},
        {{"missing.bin"}, 1, "", "orvsim: Can't open 'missing.bin': No such file or directory\n"},
        {{"."}, 1, "", "orvsim: Can't read '.': Is a directory\n"},
        {{"-b0", "big.raw"}, 1, "", "orvsim: big.raw: longer than 65536 bytes\n"},
        {{"-t", "-m", ".", "hi.bin"}, 1, "", "orvsim: Can't read '.': Is a directory\n"},
        {{"-t", "-m", "missing.map", "hi.bin"}, 1, "", "orvsim: Can't open 'missing.map': No such file or directory\n"},
        {{"-t", "-m", "hi.bin", "hi.bin"}, 1, "", "orvsim: hi.bin: line 1 is not part of a link map\n"},
        {{"--version"}, 0, "orvsim 1.0\n", ""},
    });
    const auto help = run(ORVSIM_BIN, {"--help"}, in(dir));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage, 0), 0u);
    EXPECT_NE(help.out.find("-l N "), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST(OrvsimCommand, TraceWithAndWithoutNames) {
    TempDir dir;
    // LDX #1; JSR incx; BRK / incx: INX; STA $F001 (output); RTS
    orvtest::write_file(dir.file("p.bin"), image_file(0x0400, unhex("A2 01 20 06 04 00 E8 8D 01 F0 60")));
    orvtest::write_file(dir.file("p.map"),
                        "Base address 0400\n"
                        " p.obj                        data from 0400 to 040b:    11. bytes\n"
                        "\n"
                        "__STACKTOP 140b A  OUTPORT    f001 A  START      0400 R  INCREMENTXYZ0406 R  ");
    const std::string plain =
        "0400  A2 01     LDX #$01          A=00 X=00 Y=00 P=24 S=FD  cyc=0\n"
        "0402  20 06 04  JSR $0406         A=00 X=01 Y=00 P=24 S=FD  cyc=2\n"
        "0406  E8        INX               A=00 X=01 Y=00 P=24 S=FB  cyc=8\n"
        "0407  8D 01 F0  STA $F001         A=00 X=02 Y=00 P=24 S=FB  cyc=10\n"
        "040A  60        RTS               A=00 X=02 Y=00 P=24 S=FB  cyc=14\n"
        "BRK at $0405\n";
    const std::string named =
        "0400  A2 01     LDX #$01          A=00 X=00 Y=00 P=24 S=FD  cyc=0\n"
        "0402  20 06 04  JSR INCREMENTXYZ  A=00 X=01 Y=00 P=24 S=FD  cyc=2\n"
        "0406  E8        INX               A=00 X=01 Y=00 P=24 S=FB  cyc=8\n"
        "0407  8D 01 F0  STA OUTPORT       A=00 X=02 Y=00 P=24 S=FB  cyc=10\n"
        "040A  60        RTS               A=00 X=02 Y=00 P=24 S=FB  cyc=14\n"
        "BRK at $0405\n";
    // Said once, before the trace: no lines without it.
    const std::string no_dbg = "orvsim: no debug information: 'p.dbg' not found beside p.bin (orvbind -g writes it)\n";
    expect_runs(dir, {
        {{"-t", "p.bin"}, 0, std::string(1, '\0'), no_dbg + plain},
        {{"-t", "-m", "p.map", "p.bin"}, 0, std::string(1, '\0'), no_dbg + named},
        {{"-tm", "p.map", "p.bin"}, 1, "", "orvsim: unknown option -tm\n" + usage},
        // A map without -t changes nothing.
        {{"-m", "p.map", "p.bin"}, 0, std::string(1, '\0'), "BRK at $0405\n"},
    });
}

namespace {

// Assembles and links a program of tests/sim/programs with an empty
// start-up module, so that it starts at $0400 with its first line.
void build_program(const TempDir& dir, const std::string& source_text) {
    orvtest::write_file(dir.file("rt.s"), "");
    orvtest::write_file(dir.file("prog.s"), source_text);
    const RunOptions o = in(dir);
    ASSERT_EQ(run(ORVA_BIN, {"-o", "runtime", "rt.s"}, o).status, 0);
    std::rename(dir.file("runtime.obj").c_str(), dir.file("runtime.run").c_str());
    const auto a = run(ORVA_BIN, {"prog.s"}, o);
    ASSERT_EQ(a.status, 0) << a.out;
    const auto l = run(ORVBIND_BIN, {"-o", "prog.bin", "prog.obj"}, o);
    ASSERT_EQ(l.status, 0) << l.out << l.err;
}

}  // namespace

// The self-checking program: flags of loads, binary and decimal arithmetic,
// compares, BIT, shifts, the indirect modes, the stack, JMP ($xxFF) and BRK
// through the vector, as orva assembles them.
TEST(OrvsimPrograms, NmosChecksPass) {
    const std::string source = orvtest::read_text(std::string(SIM_PROGRAMS_DIR) + "/nmos_checks.s");
    {
        TempDir dir;
        build_program(dir, source);
        const auto r = run(ORVSIM_BIN, {"prog.bin"}, in(dir));
        EXPECT_EQ(r.status, 0) << "check " << r.status << " failed";
        EXPECT_EQ(r.out, "ok\n");
        EXPECT_EQ(r.err.rfind("jump to itself at $", 0), 0u) << r.err;
    }
    // A wrong expectation is caught and named: the 7th check (decimal
    // $19 + $01) expects $21.
    std::string wrong = source;
    const std::size_t at = wrong.find(".byte\t$20,$38");
    ASSERT_NE(at, std::string::npos);
    wrong.replace(at, 13, ".byte\t$21,$38");
    TempDir dir;
    build_program(dir, wrong);
    const auto r = run(ORVSIM_BIN, {"prog.bin"}, in(dir));
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// The functional program as the usual test images are run: 64 KiB of raw
// memory from $0000 with the BRK vector in it, started at $0400 without a
// step limit. Every check passed when it ends in the jump to itself at
// $0406; its last RTI leaves P = $FF without B.
TEST(OrvsimPrograms, FunctionalImageRawFromZero) {
    TempDir dir;
    build_program(dir, orvtest::read_text(std::string(SIM_PROGRAMS_DIR) + "/functional.s"));
    const Bytes image = orvtest::read_bytes(dir.file("prog.bin"));
    ASSERT_GT(image.size(), 10u);
    ASSERT_EQ(image[2] << 8 | image[3], 0x0400);
    Bytes memory(0x10000);
    std::copy(image.begin() + 10, image.end(), memory.begin() + 0x0400);
    memory[0xFFFE] = 0x03;
    memory[0xFFFF] = 0x04;
    orvtest::write_file(dir.file("mem.bin"), memory);
    const auto r = run(ORVSIM_BIN, {"-b", "0", "-g", "400", "-l", "0", "-r", "mem.bin"}, in(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "jump to itself at $0406\n") << "a check failed: " << r.err;
    EXPECT_NE(r.err.find(" P=EF "), std::string::npos) << r.err;
}

// Decimal ADC and SBC for all 256 x 256 x 2 operands against the NMOS
// algorithm computed by the program itself; a mismatch prints its case.
// With WDC defined, against the 65C02's, run with -c 65c02.
TEST(OrvsimPrograms, DecimalModeEveryOperand) {
    const std::string source = orvtest::read_text(std::string(SIM_PROGRAMS_DIR) + "/decimal.s");
    for (const bool cmos : {false, true}) {
        SCOPED_TRACE(cmos ? "65c02" : "6502");
        TempDir dir;
        build_program(dir, (cmos ? "WDC\t=\t1\n" : "") + source);
        const auto r = run(ORVSIM_BIN, {"-c", cmos ? "65c02" : "6502", "-l", "0", "prog.bin"}, in(dir));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(orvtest::hex(Bytes(r.out.begin(), r.out.end())), "")
            << "op, A, operand, carry, A and P found, A and NVZC expected";
        EXPECT_EQ(r.err, "jump to itself at $0403\n");
    }
}

// -c picks the CPU: the same bytes run, stop or mean something else on each.
// $0400: PHX / LDA #$05 / INC A / STA $0200 / STP, then BRK.
TEST(OrvsimCpu, EachCpuRunsItsOwnOpcodes) {
    TempDir dir;
    orvtest::write_file(dir.file("p.bin"), unhex("DA A9 05 1A 8D 00 02 DB 00"));
    // LAX $10 / SAX $11 / JAM
    orvtest::write_file(dir.file("x.bin"), unhex("A7 10 87 11 02"));
    expect_runs(dir, {
        {{"-b", "400", "p.bin"}, 2, "", "undocumented opcode $DA at $0400\norvsim: PHX is an instruction of the 65c02: run it with -c 65c02\n"},
        // The 6502 named: no hint.
        {{"-c", "6502", "-b", "400", "p.bin"}, 2, "", "undocumented opcode $DA at $0400\n"},
        {{"-c", "65C02", "-b", "400", "-r", "p.bin"}, 0, "",
         "STP at $0407\nPC=0407 A=06 X=00 Y=00 S=FC P=24 instructions=4 cycles=11\n"},
        // The trace disassembles for the CPU that runs.
        {{"-c", "65c02", "-b", "400", "-t", "-l", "3", "p.bin"}, 2, "",
         "0400  DA        PHX               A=00 X=00 Y=00 P=24 S=FD  cyc=0\n"
         "0401  A9 05     LDA #$05          A=00 X=00 Y=00 P=24 S=FC  cyc=3\n"
         "0403  1A        INC A             A=05 X=00 Y=00 P=24 S=FC  cyc=5\n"
         "step limit of 3 instructions reached at $0404\n"},
        // On the NMOS chip $DA and $1A are NOPs and $DB is DCP abs,Y.
        {{"-c6502x", "-b", "400", "p.bin"}, 0, "", "BRK at $040A\n"},
        {{"-c", "6502X", "-b", "400", "-r", "x.bin"}, 2, "",
         "JAM at $0404\nPC=0404 A=00 X=00 Y=00 S=FD P=26 instructions=2 cycles=6\n"},
        // SMB2 $10 / SMB0 $11 / a two-byte NOP on the 65c02.
        {{"-c", "65c02", "-b", "400", "x.bin"}, 0, "", "BRK at $0406\n"},
        {{"-c", "z80", "p.bin"}, 1, "", "orvsim: unknown CPU 'z80'; the known CPUs are 6502, 6502x and 65c02\n" + usage},
        {{"-c"}, 1, "", "orvsim: -c needs a value\n" + usage},
    });
}

// -o writes all of memory as the run left it, however the run ended; a file
// that cannot be written is status 1 after the run's own messages.
TEST(OrvsimCpu, MemoryFileAtTheEndOfEveryRun) {
    TempDir dir;
    // STA $0200 / INC $0200 / JMP $0403 (an endless loop of INC) / JMP *
    orvtest::write_file(dir.file("loop.bin"), unhex("8D 00 02 EE 00 02 4C 03 04 4C 09 04"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::uint8_t at_0200;
    };
    const Case cases[] = {
        {{"-b", "400", "-l", "9", "-o", "mem.bin", "loop.bin"}, 2, 4},
        {{"-b", "400", "-g", "409", "-o", "mem.bin", "loop.bin"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[3]);
        std::remove(dir.file("mem.bin").c_str());
        const auto r = run(ORVSIM_BIN, c.args, in(dir));
        EXPECT_EQ(r.status, c.status) << r.err;
        const Bytes mem = orvtest::read_bytes(dir.file("mem.bin"));
        ASSERT_EQ(mem.size(), 0x10000u);
        EXPECT_EQ(mem[0x0200], c.at_0200);
        EXPECT_EQ(orvtest::hex(Bytes(mem.begin() + 0x400, mem.begin() + 0x409)), "8D 00 02 EE 00 02 4C 03 04");
    }
    const auto r = run(ORVSIM_BIN, {"-b", "400", "-l", "3", "-o", "no/such/mem.bin", "loop.bin"}, in(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "step limit of 3 instructions reached at $0403\n"
              "orvsim: Can't write 'no/such/mem.bin': No such file or directory\n");

    // Never over the program it runs, by any name; nothing runs then.
    const Bytes program = orvtest::read_bytes(dir.file("loop.bin"));
    std::filesystem::create_symlink("loop.bin", dir.file("link.bin"));
    for (const char* out : {"loop.bin", "./loop.bin", "link.bin"}) {
        const auto o = run(ORVSIM_BIN, {"-b", "400", "-g", "409", "-o", out, "loop.bin"}, in(dir));
        EXPECT_EQ(o.status, 1) << out;
        EXPECT_EQ(o.err, std::string("orvsim: -o ") + out + " would overwrite an input\n");
        EXPECT_EQ(orvtest::read_bytes(dir.file("loop.bin")), program) << out;
    }
}

// The public 65C02 whole-program test through the command line.
TEST(OrvsimCpu, ExtendedOpcodesProgramReachesItsEnd) {
    TempDir dir;
    const auto r = run(ORVSIM_BIN,
                       {"-c", "65c02", "-b", "0", "-g", "400", "-l", "0",
                        std::string(CPU_TESTS_DIR) + "/65C02_extended_opcodes_test.bin"},
                       in(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "jump to itself at $24F1\n");
}
