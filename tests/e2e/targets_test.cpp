// The machines of orvbind -t and orvsim --target: the C64's PRG with its
// BASIC line (against the line's documented bytes and a 64tass build of the
// same program), the ROM board's whole image, the NES cartridge, and the
// programs run on each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devices.h"
#include "test_support.h"

using orvtest::Bytes;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

const std::string examples = EXAMPLES_DIR;
const std::string fixtures = TARGETS_DIR;

RunOptions in(const std::string& dir) {
    RunOptions o;
    o.cwd = dir;
    o.unset_env = {"ORVCLIB"};
    return o;
}

RunResult orva(const std::string& dir, const std::vector<std::string>& args) { return orvtest::run(ORVA_BIN, args, in(dir)); }
RunResult link(const std::string& dir, const std::vector<std::string>& args) { return orvtest::run(ORVBIND_BIN, args, in(dir)); }
RunResult sim(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o = in(dir);
    o.input = input;
    return orvtest::run(ORVSIM_BIN, args, o);
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void assemble(const TempDir& d, const std::string& name, const std::string& source) {
    orvtest::write_file(d.file(name + ".s"), source);
    const RunResult r = orva(d.path(), {"-q", "-o", name, name + ".s"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Targets, HelpListsEachMachineOnALine) {
    TempDir d;
    const RunResult r = link(d.path(), {"-t", "help"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"example", "c64", "nes", "rom"})
        EXPECT_NE(r.out.find(std::string("\n  ") + name + " "), std::string::npos) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("\n  c64      Commodore 64: a PRG at $0801 that RUN starts (10 SYS 2061)"), std::string::npos)
        << r.out;
}

TEST(Targets, OptionsRefusedWithTheirReason) {
    TempDir d;
    assemble(d, "p", "\t.globl\tstart\nstart\trts\n");
    assemble(d, "low", "\trts\n\t.at\t$0300\n\t.word\t0\n\t.endat\n");
    orvtest::write_file(d.file("short.chr"), std::string(100, '\0'));
    orvtest::write_file(d.file("empty.chr"), "");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-t", "zx", "p.obj"}, "unknown target 'zx': the targets are example, c64, nes, rom (-t help describes them)\n\n"},
        {{"p.obj", "-t"}, "-t must be followed by a target: example, c64, nes, rom\n\n"},
        {{"p.obj", "--target"}, "--target must be followed by a target (-t help lists them)\n\n"},
        {{"-t", "c64", "--chr", "short.chr", "p.obj"},
         "--chr and --mirror make a NES cartridge: they go with -f ines (or -t nes)\n\n"},
        {{"-t", "nes", "--mirror", "x", "p.obj"}, "--mirror takes h or v (horizontal or vertical), not 'x'\n\n"},
        {{"-r", "-t", "nes", "--chr", "short.chr", "p.obj"},
         "can't make foo.nes: the CHR-ROM of mapper 0 is one bank of 8192 bytes, not 100\n\n"},
        {{"-r", "-t", "nes", "--chr", "empty.chr", "p.obj"},
         "can't make foo.nes: the CHR-ROM of mapper 0 is one bank of 8192 bytes, not 0\n\n"},
        {{"-r", "-f", "ines", "p.obj"},
         "can't make foo.nes: a NES cartridge's PRG-ROM is $8000-$FFFF: the image's 1 bytes from $0400 do not lie "
         "there\n\n"},
        {{"-t", "c64", "-b", "0400", "p.obj"},
         "the program's bytes $0400-$0436 do not lie where the c64's programs go, $0801-$9FFF\n\n"},
        {{"-r", "-t", "rom", "low.obj"}, "the fixed block of low.obj $0300-$0301 does not lie where the rom's programs go, $8000-$FFFF\n\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = link(d.path(), c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(orvtest::file_exists(d.file("foo.nes")));
    }
}

// The BASIC line 10 SYS 2061 as BASIC stores it at $0801: the address of
// the next line, the line number, the token of SYS ($9E), the digits and the
// line's end; then the empty link that ends the program.
const Bytes basic_line = orvtest::unhex("0108 0B08 0A00 9E 32303631 00 0000");

TEST(Targets, C64HelloStartsFromBasicAndRuns) {
    TempDir d;
    ASSERT_EQ(orva(d.path(), {"-q", "-o", "hello", examples + "/c64/hello.s"}).status, 0);
    const RunResult r = link(d.path(), {"--target", "c64", "-m", "hello.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Bytes prg = orvtest::read_bytes(d.file("foo.prg"));  // the format's name, as -f prg gives
    ASSERT_GT(prg.size(), basic_line.size());
    EXPECT_EQ(orvtest::hex(Bytes(prg.begin(), prg.begin() + long(basic_line.size()))), orvtest::hex(basic_line));
    EXPECT_NE(orvtest::read_text(d.file("foo.map")).find("c64/runtime.run"), std::string::npos);

    const RunResult run = sim(d.path(), {"--target", "c64", "foo.prg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Hello, world!\n");
    EXPECT_EQ(run.err, "return to BASIC\n");

    // The same program built by 64tass, an independent assembler.
    if (!have("64tass")) GTEST_SKIP() << "64tass is not installed (make difftest-deps installs it)";
    const RunResult t = orvtest::run("/usr/bin/env", {"64tass", "-q", "-o", d.file("tass.prg"), fixtures + "/c64_hello.asm"});
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_EQ(orvtest::hex(orvtest::read_bytes(d.file("tass.prg"))), orvtest::hex(prg));
}

// The zero page a machine leaves to the program, and its uninitialised
// data: behind the program on the C64, in RAM on the ROM machines.
TEST(Targets, ZeroPageAndDataWhereTheMachineHasThem) {
    TempDir d;
    assemble(d, "p", "\t.zp\tptr,2\n\t.bss\tbuf,16\n\t.globl\tstart\nstart\tlda\t#1\n\tsta\tptr\n\tsta\tbuf\n\trts\n");
    assemble(d, "big", "\t.bss\tbig,$700\n\t.globl\tstart\nstart\trts\n");
    struct Case {
        std::vector<std::string> args;
        std::string ptr, buf, freemem;
    } cases[] = {
        {{"-t", "c64"}, "00FB", "083F", "084F"},
        {{"-t", "c64", "-z", "02-03"}, "0002", "083F", "084F"},
        {{"-t", "nes"}, "0010", "0200", "0210"},
        {{"-t", "rom"}, "0010", "0200", "0210"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-L", "p.lbl", "-o", "p.out", "p.obj"});
        const RunResult r = link(d.path(), args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string labels = orvtest::read_text(d.file("p.lbl"));
        EXPECT_NE(labels.find("al C:" + c.ptr + " .PTR\n"), std::string::npos) << c.args[1] << "\n" << labels;
        EXPECT_NE(labels.find("al C:" + c.buf + " .BUF\n"), std::string::npos) << c.args[1] << "\n" << labels;
        EXPECT_NE(labels.find("al C:" + c.freemem + " .__FREEMEM\n"), std::string::npos) << c.args[1] << "\n" << labels;
    }
    // Data past the RAM: on the C64, behind the program, BASIC's ROM from $A000.
    const struct {
        const char* target;
        std::string err;
    } refused[] = {
        {"nes", "the uninitialised data $0200-$08FF does not fit in the nes's RAM, $0200-$07FF\n\n"},
        {"c64", "the uninitialised data $0838-$A037 does not fit in the c64's RAM, $0801-$9FFF\n\n"},
    };
    assemble(d, "c64big", "\t.bss\tbig,$9800\n\t.globl\tstart\nstart\trts\n");
    for (const auto& c : refused) {
        const RunResult r =
            link(d.path(), {"-t", c.target, "-o", "big.out", *c.target == 'n' ? "big.obj" : "c64big.obj"});
        EXPECT_EQ(r.status, 1) << c.target;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(orvtest::file_exists(d.file("big.out")));
    }
}

// Each runtime clears the uninitialised data (the ROM machines' all of
// their RAM) before start: memory filled with $AA beforehand reads 0 there.
TEST(Targets, RuntimesClearTheUninitialisedData) {
    TempDir d;
    assemble(d, "p", "\t.bss\tbuf,300\n\t.globl\tstart\nstart\trts\n");
    for (const orv::target::Id id : {orv::target::Id::c64, orv::target::Id::nes, orv::target::Id::rom}) {
        const std::string name = orv::target::get(id).name;
        const RunResult r = link(d.path(), {"-t", name, "-L", "p.lbl", "-o", "p.out", "p.obj"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string labels = orvtest::read_text(d.file("p.lbl"));
        const std::size_t at = labels.find(" .BUF\n");
        ASSERT_NE(at, std::string::npos) << labels;
        const unsigned buf = unsigned(std::stoul(labels.substr(at - 4, 4), nullptr, 16));
        orvsim::Machine m;
        m.bus = orvsim::bus_for(id);
        ASSERT_EQ(orvsim::load_for(m, id, orvtest::read_bytes(d.file("p.out")), std::nullopt), "") << name;
        for (unsigned a = buf; a <= buf + 300; ++a) m.mem[a] = 0xAA;
        const orvsim::Stop stop = orvsim::run(m, 1000000);
        EXPECT_EQ(orvsim::exit_status_of(m, stop), 0) << name << ": " << orvsim::describe_stop(m, stop, 0);
        for (unsigned a = buf; a < buf + 300; ++a) ASSERT_EQ(m.mem[a], 0) << name << " $" << std::hex << a;
        // The byte after: the C64's runtime clears only the data, the others
        // the whole RAM.
        EXPECT_EQ(m.mem[buf + 300], id == orv::target::Id::c64 ? 0xAA : 0x00) << name;
    }
}

// getc and putc of the C64 (through GETIN and CHROUT, PETSCII between)
// and of the ROM board (through the ACIA): an echo, until getc gives 0.
TEST(Targets, LibrariesEchoInputToOutput) {
    TempDir d;
    assemble(d, "echo", "\t.globl\tstart,getc,putc\nstart\tjsr\tgetc\n\tbeq\tdone\n\tjsr\tputc\n\tjmp\tstart\ndone\trts\n");
    const std::string text = "Hello, World! 0123 [x]\n";
    for (const char* t : {"c64", "rom"}) {
        ASSERT_EQ(link(d.path(), {"-t", t, "-o", "echo.out", "echo.obj"}).status, 0) << t;
        const RunResult r = sim(d.path(), {"--target", t, "echo.out"}, text);
        EXPECT_EQ(r.status, 0) << t << ": " << r.err;
        EXPECT_EQ(r.out, text) << t;
    }
}

TEST(Targets, RomBoardImageIsTheWholeRom) {
    TempDir d;
    assemble(d, "p", "\tlda\t#1\n\trts\n");
    for (const std::string base : {"8000", "9000"}) {
        const RunResult r = link(d.path(), {"-r", "-t", "rom", "-b", base, "-o", "p.bin", "p.obj"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        Bytes want(0x8000, 0xFF);
        const std::size_t at = std::stoul(base, nullptr, 16) - 0x8000;
        want[at] = 0xA9, want[at + 1] = 0x01, want[at + 2] = 0x60;
        EXPECT_EQ(orvtest::read_bytes(d.file("p.bin")), want) << base;
    }
}

TEST(Targets, RomBoardHelloRunsFromItsResetVector) {
    TempDir d;
    ASSERT_EQ(orva(d.path(), {"-q", "-o", "hello", examples + "/rom/hello.s"}).status, 0);
    const RunResult l = link(d.path(), {"-t", "rom", "-o", "hello.bin", "hello.obj"});
    ASSERT_EQ(l.status, 0) << l.out << l.err;
    const Bytes rom = orvtest::read_bytes(d.file("hello.bin"));
    ASSERT_EQ(rom.size(), 0x8000u);
    EXPECT_EQ(rom[0x7FFC], 0x00);  // RESET: the runtime at $8000
    EXPECT_EQ(rom[0x7FFD], 0x80);
    const RunResult r = sim(d.path(), {"--target", "rom", "hello.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello, world!\n");
    // The same ROM from 64tass, with the same vectors.
    if (!have("64tass")) GTEST_SKIP() << "64tass is not installed (make difftest-deps installs it)";
    const RunResult t = orvtest::run("/usr/bin/env", {"64tass", "-q", "-b", "-o", d.file("tass.bin"), fixtures + "/rom_hello.asm"});
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_EQ(orvtest::hex(orvtest::read_bytes(d.file("tass.bin"))), orvtest::hex(rom));
}

// A program's own nmi and irq take the place of the library's.
TEST(Targets, ProgramsOwnInterruptHandlers) {
    TempDir d;
    assemble(d, "p", "\t.globl\tstart,nmi,irq\nstart\trts\nnmi\tinc\t$10\nirq\trti\n");
    const RunResult l = link(d.path(), {"-t", "rom", "-m", "-o", "p.bin", "p.obj"});
    ASSERT_EQ(l.status, 0) << l.out << l.err;
    const std::string map = orvtest::read_text(d.file("p.map"));
    EXPECT_EQ(map.find("(nmi.obj)"), std::string::npos) << map;
    EXPECT_EQ(map.find("(irq.obj)"), std::string::npos) << map;
    const Bytes rom = orvtest::read_bytes(d.file("p.bin"));
    ASSERT_EQ(rom.size(), 0x8000u);
    const unsigned nmi = rom[0x7FFA] | rom[0x7FFB] << 8;
    ASSERT_GE(nmi, 0x8000u);
    EXPECT_EQ(rom[nmi - 0x8000], 0xE6);  // INC $10
}

TEST(Targets, NesCartridgeHeaderBanksAndChr) {
    TempDir d;
    assemble(d, "p", "reset\tbit\t$2002\n\tbpl\treset\n\tjmp\t*\n\t.at\t$FFFA\n\t.word\treset,reset,reset\n\t.endat\n");
    Bytes chr(8192);
    for (std::size_t i = 0; i < chr.size(); ++i) chr[i] = std::uint8_t(i * 7);
    orvtest::write_file(d.file("font.chr"), chr);
    struct Case {
        std::vector<std::string> args;
        std::string header;
        std::size_t prg;
        bool with_chr;
    } cases[] = {
        {{"-t", "nes", "-b", "C000", "p.obj"}, "4E45531A 01 00 00 00 0000000000000000", 0x4000, false},
        {{"-t", "nes", "--chr", "font.chr", "--mirror", "v", "p.obj"}, "4E45531A 02 01 01 00 0000000000000000",
         0x8000, true},
        {{"-t", "nes", "--mirror", "h", "p.obj"}, "4E45531A 02 00 00 00 0000000000000000", 0x8000, false},
        // The values after '=', as orvsim takes --target=NAME.
        {{"--target=nes", "--chr=font.chr", "--mirror=v", "p.obj"}, "4E45531A 02 01 01 00 0000000000000000", 0x8000,
         true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-r", "-o", "p.nes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = link(d.path(), args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const Bytes file = orvtest::read_bytes(d.file("p.nes"));
        ASSERT_EQ(file.size(), 16 + c.prg + (c.with_chr ? chr.size() : 0)) << c.header;
        EXPECT_EQ(orvtest::hex(Bytes(file.begin(), file.begin() + 16)), orvtest::hex(orvtest::unhex(c.header)));
        // The reset vector, at the PRG's end, points at the code's start.
        const std::size_t end = 16 + c.prg;
        EXPECT_EQ(file[end - 4], 0x00);
        EXPECT_EQ(file[end - 3], c.prg == 0x4000 ? 0xC0 : 0x80);
        EXPECT_EQ(file[16], 0x2C);  // BIT $2002
        if (c.with_chr) {
            EXPECT_EQ(Bytes(file.begin() + long(end), file.end()), chr);
        }

        const RunResult run = sim(d.path(), {"--target", "nes", "p.nes"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.prg == 0x4000 ? "jump to itself at $C005\n" : "jump to itself at $8005\n");
    }
}

// jsnes, an independent NES emulator, installed by npm into the test's own
// folder on the first run: "" or why it cannot be had.
std::string install_jsnes() {
    const std::string dir = JSNES_DIR;
    if (orvtest::file_exists(dir + "/node_modules/jsnes/package.json")) return "";
    if (!have("node") || !have("npm"))
        return "npm or node is missing (Debian's npm package brings both): the cartridge is not run in jsnes";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(fixtures + "/../jsnes/package.json", dir + "/package.json",
                               std::filesystem::copy_options::overwrite_existing);
    RunOptions o;
    o.cwd = dir;
    const RunResult r = orvtest::run("/usr/bin/env", {"npm", "install", "--no-audit", "--no-fund", "--loglevel=error"}, o);
    EXPECT_EQ(r.status, 0) << "npm install jsnes: " << r.out << r.err;
    return "";
}

// What jsnes shows after frames of the cartridge: the name table's bytes
// from address and whether the background is on.
std::string in_jsnes(const std::string& file, unsigned address, unsigned count) {
    char at[8];
    std::snprintf(at, sizeof at, "%04X", address);
    const RunResult r = orvtest::run(
        "/usr/bin/env", {"node", fixtures + "/../jsnes/run_nes.mjs", JSNES_DIR, file, "30", at, std::to_string(count)});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The NES example: its font as CHR-ROM, the cartridge run in orvsim, then
// in jsnes, where after some frames the name table holds the tiles of HELLO
// and the PPU shows the background.
TEST(Targets, NesHelloRunsInJsnes) {
    TempDir d;
    ASSERT_EQ(orva(d.path(), {"-q", "-o", "font", examples + "/nes/font.s"}).status, 0);
    ASSERT_EQ(link(d.path(), {"-r", "-f", "raw", "-b", "0", "-o", "font.chr", "font.obj"}).status, 0);
    ASSERT_EQ(orvtest::read_bytes(d.file("font.chr")).size(), 8192u);
    ASSERT_EQ(orva(d.path(), {"-q", "-o", "hello", examples + "/nes/hello.s"}).status, 0);
    const RunResult l = link(d.path(), {"-t", "nes", "--chr", "font.chr", "-o", "hello.nes", "hello.obj"});
    ASSERT_EQ(l.status, 0) << l.out << l.err;
    const RunResult run = sim(d.path(), {"--target", "nes", "hello.nes"});
    EXPECT_EQ(run.status, 0) << run.err;
    if (const std::string why = install_jsnes(); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(in_jsnes(d.file("hello.nes"), 0x21CD, 5), "name table 48 45 4C 4C 4F\nbackground on\n");
    // The tile of H in the font is a glyph, not blank.
    const Bytes chr = orvtest::read_bytes(d.file("font.chr"));
    EXPECT_NE(Bytes(chr.begin() + 'H' * 16, chr.begin() + 'H' * 16 + 8), Bytes(8));
}

// make example's script builds each machine's start-up module and library
// as the build does (the same bytes as lib/orv/TARGET) and its hello, which
// runs.
TEST(Targets, ExampleScriptBuildsEveryMachine) {
    TempDir d;
    std::string bin = ORVA_BIN;
    bin.resize(bin.rfind('/'));
    const RunResult r = orvtest::run("/bin/sh", {examples + "/build-examples.sh", bin, d.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* t : {"c64", "nes", "rom"})
        for (const char* f : {"runtime.run", "c.olb"})
            EXPECT_EQ(orvtest::read_bytes(d.path() + "/" + t + "/" + f),
                      orvtest::read_bytes(std::string(LIB_DIR) + "/" + t + "/" + f))
                << t << "/" << f;
    struct Case {
        const char *target, *file, *out;
    } cases[] = {
        {"c64", "c64/hello/hello.prg", "Hello, world!\n"},
        {"nes", "nes/hello/hello.nes", ""},
        {"rom", "rom/hello/hello.bin", "Hello, world!\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = sim(d.path(), {"--target", c.target, c.file});
        EXPECT_EQ(run.status, 0) << c.target << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.target;
    }
}

TEST(Targets, OrvsimTargetUsage) {
    TempDir d;
    orvtest::write_file(d.file("x.bin"), Bytes(10));
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    } cases[] = {
        {{"--target", "zx", "x.bin"}, "orvsim: unknown target zx: the targets are example, c64, nes, rom"},
        {{"--target", "rom", "-b", "0", "x.bin"}, "orvsim: --target reads the machine's own file; -b and -f do not go with it"},
        {{"--target=nes", "-f", "prg", "x.bin"}, "orvsim: --target reads the machine's own file; -b and -f do not go with it"},
        {{"x.bin", "--target"}, "orvsim: --target needs a machine: c64, nes or rom"},
    };
    for (const Case& c : cases) {
        const RunResult r = sim(d.path(), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    }
    const RunResult r = sim(d.path(), {"--target", "rom", "x.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvsim: x.bin: a ROM image of the rom board is 32768 bytes, for $8000-$FFFF; this one is 10\n");
}

}  // namespace
