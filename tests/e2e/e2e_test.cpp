// The example programs built through the real tools: the start-up module and
// the default library with orva and orvstow, the programs linked with
// orvbind, the images run in the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image_format.h"
#include "loader.h"
#include "machine.h"
#include "object_format.h"
#include "test_support.h"

using orvtest::Bytes;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

const std::string examples = EXAMPLES_DIR;
const std::vector<std::string> library_modules = {"putc", "puts", "puthex", "puthexw",
                                                  "mul16", "div16", "memcpy"};

RunOptions in(const std::string& dir, const std::string& orvclib = "") {
    RunOptions o;
    o.cwd = dir;
    if (orvclib.empty())
        o.unset_env = {"ORVCLIB"};
    else
        o.set_env = {{"ORVCLIB", orvclib}};
    return o;
}

std::string fmt(const char* format, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// Assembles sources (paths under the examples folder) into dir/name.obj.
void assemble(const std::string& dir, const std::string& name, const std::vector<std::string>& sources) {
    std::vector<std::string> args = {"-o", name};
    for (const std::string& s : sources) args.push_back(examples + "/" + s);
    const RunResult r = orvtest::run(ORVA_BIN, args, in(dir));
    ASSERT_EQ(r.status, 0) << name << ":\n" << r.out << r.err;
    ASSERT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

unsigned module_size(const std::string& path) {
    return orv::obj::decode_module(orvtest::read_bytes(path)).header.max_pc;
}

unsigned word_at(const Bytes& image, unsigned base, unsigned addr) {
    const unsigned i = addr - base + orv::img::header_size;
    return image.at(i) | image.at(i + 1) << 8;
}

// Index in image of the first occurrence of pattern, or npos.
std::size_t find(const Bytes& image, const Bytes& pattern) {
    for (std::size_t i = 0; i + pattern.size() <= image.size(); ++i)
        if (std::equal(pattern.begin(), pattern.end(), image.begin() + i)) return i;
    return std::string::npos;
}

struct SimRun {
    std::unique_ptr<orvsim::Machine> machine = std::make_unique<orvsim::Machine>();
    orvsim::Stop stop = orvsim::Stop::none;
};

SimRun simulate(const std::string& image_path) {
    SimRun r;
    EXPECT_EQ(orvsim::load_image(*r.machine, orvtest::read_bytes(image_path)), "");
    r.stop = orvsim::run(*r.machine, 1'000'000);
    return r;
}

// One folder holds the start-up module and the default library, built once
// for all tests, as `make example` builds them.
class Examples : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new TempDir;
        libdir = root->file("lib");
        std::filesystem::create_directory(libdir);
        assemble(libdir, "runtime", {"runtime.s"});
        std::filesystem::rename(libdir + "/runtime.obj", libdir + "/runtime.run");
        std::vector<std::string> args = {"a", "c.olb"};
        for (const std::string& m : library_modules) {
            assemble(libdir, m, {"lib/" + m + ".s"});
            args.push_back(m + ".obj");
        }
        stow = orvtest::run(ORVSTOW_BIN, args, in(libdir));
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }

    // A fresh folder for one program.
    std::string program_dir(const std::string& name) {
        const std::string dir = root->file(name);
        std::filesystem::create_directory(dir);
        return dir;
    }

    static TempDir* root;
    static std::string libdir;
    static RunResult stow;
};

TempDir* Examples::root = nullptr;
std::string Examples::libdir;
RunResult Examples::stow;

}  // namespace

TEST_F(Examples, DefaultLibraryHasOneMemberPerRoutine) {
    ASSERT_TRUE(orvtest::file_exists(libdir + "/runtime.run"));
    ASSERT_EQ(stow.status, 0) << stow.err;
    std::string want_err = "Creating library c.olb\n";
    std::string want_list = "  Library c.olb\n  ------------  -----\n";
    for (const std::string& m : library_modules) {
        want_err += "Adding " + m + ".obj\n";
        const auto size = static_cast<int>(orvtest::read_bytes(libdir + "/" + m + ".obj").size());
        want_list += fmt("  %-12s  %5d\n", (m + ".obj").c_str(), size);
    }
    EXPECT_EQ(stow.err, want_err);
    const RunResult list = orvtest::run(ORVSTOW_BIN, {"l", "c.olb"}, in(libdir));
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, want_list);
}

TEST_F(Examples, HelloPrintsThroughTheDefaultLibrary) {
    const std::string dir = program_dir("hello");
    assemble(dir, "hello", {"hello.s"});
    const RunResult link = orvtest::run(ORVBIND_BIN, {"-m", "-o", "hello.bin", "hello.obj"}, in(dir, libdir));
    ASSERT_EQ(link.status, 0) << link.out << link.err;
    EXPECT_EQ(link.out, "");
    EXPECT_EQ(orvtest::file_mode(dir + "/hello.bin"), 0744);

    const RunResult sim = orvtest::run(ORVSIM_BIN, {"hello.bin"}, in(dir));
    EXPECT_EQ(sim.status, 0) << sim.err;
    EXPECT_EQ(sim.out, "Hello, world!\n");

    // The map: three modules one after another from 0x0400, the start-up
    // module and the library found through ORVCLIB, then the four names.
    const unsigned base = 0x0400;
    const unsigned rt = module_size(libdir + "/runtime.run");
    const unsigned hello = module_size(dir + "/hello.obj");
    const unsigned putc = module_size(libdir + "/putc.obj");
    ASSERT_EQ(rt, 15u);  // ldx txs lda sta lda sta jsr brk
    EXPECT_EQ(sim.err, fmt("BRK at $%04X\n", base + rt - 1));
    const unsigned start = base + rt, putc_at = start + hello, end = putc_at + putc;
    const std::string line_fmt = " %-28s data from %04x to %04x: %5d. bytes";
    const std::vector<std::string> want = {
        "Base address 0400",
        fmt(line_fmt.c_str(), (libdir + "/runtime.run").c_str(), base, start, rt),
        fmt(line_fmt.c_str(), "hello.obj", start, putc_at, hello),
        fmt(line_fmt.c_str(), (libdir + "/c.olb(putc.obj)").c_str(), putc_at, end, putc),
        "",
        fmt("__STACKTOP %04x A  __FREEMEM  %04x A  START      %04x R  PUTC       %04x R  ", end + 4096, end,
            start, putc_at),
    };
    const std::string map = orvtest::read_text(dir + "/hello.map");
    EXPECT_EQ(lines_of(map), want);
    EXPECT_NE(map.back(), '\n');

    // The image: header, then the start-up code with __stacktop and start
    // filled in, hello's call to putc, putc itself.
    const Bytes image = orvtest::read_bytes(dir + "/hello.bin");
    ASSERT_EQ(image.size(), 10 + end - base);
    const unsigned top = end + 4096;
    const Bytes head = {0x80, 0x08, 0x04, 0x00, 0x00, static_cast<std::uint8_t>(image.size()), 'Q', 'K', '4', '7',
                        0xA2, 0xFF, 0x9A, 0xA9, static_cast<std::uint8_t>(top), 0x85, 0x00,
                        0xA9, static_cast<std::uint8_t>(top >> 8), 0x85, 0x01,
                        0x20, static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(start >> 8), 0x00};
    EXPECT_EQ(orvtest::hex(Bytes(image.begin(), image.begin() + head.size())), orvtest::hex(head));
    const Bytes call_putc = {0x20, static_cast<std::uint8_t>(putc_at), static_cast<std::uint8_t>(putc_at >> 8)};
    EXPECT_NE(find(image, call_putc), std::string::npos);
    EXPECT_EQ(orvtest::hex(Bytes(image.end() - 4, image.end())), "8D 01 F0 60");

    // Run in-process: the software stack pointer holds __stacktop, and the
    // hardware stack is balanced when BRK is reached.
    const SimRun run = simulate(dir + "/hello.bin");
    EXPECT_EQ(run.stop, orvsim::Stop::brk);
    EXPECT_EQ(run.machine->pc, base + rt - 1);
    EXPECT_EQ(run.machine->mem[0] | run.machine->mem[1] << 8, static_cast<int>(top));
    EXPECT_EQ(run.machine->s, 0xFF);
}

TEST_F(Examples, HelloWithALibraryNamedOnTheCommandLine) {
    // The start-up module found as named in the current folder, and a
    // library of one member named explicitly instead of the default one.
    const std::string dir = program_dir("road");
    assemble(dir, "hello", {"hello.s"});
    assemble(dir, "putc", {"lib/putc.s"});
    std::filesystem::copy_file(libdir + "/runtime.run", dir + "/runtime.run");
    ASSERT_EQ(orvtest::run(ORVSTOW_BIN, {"a", "io.olb", "putc.obj"}, in(dir)).status, 0);
    const RunResult link = orvtest::run(ORVBIND_BIN, {"-o", "hello.bin", "hello.obj", "io.olb"}, in(dir));
    ASSERT_EQ(link.status, 0) << link.out << link.err;
    EXPECT_FALSE(orvtest::file_exists(dir + "/hello.map"));
    const RunResult sim = orvtest::run(ORVSIM_BIN, {"hello.bin"}, in(dir));
    EXPECT_EQ(sim.status, 0) << sim.err;
    EXPECT_EQ(sim.out, "Hello, world!\n");
}

TEST_F(Examples, HelloAtAnotherBaseAddress) {
    const std::string dir = program_dir("based");
    assemble(dir, "hello", {"hello.s"});
    const RunResult link = orvtest::run(ORVBIND_BIN, {"-b2000", "-o", "hello.bin", "hello.obj"}, in(dir, libdir));
    ASSERT_EQ(link.status, 0) << link.out << link.err;
    const SimRun run = simulate(dir + "/hello.bin");
    EXPECT_EQ(run.stop, orvsim::Stop::brk);
    EXPECT_EQ(run.machine->output, "Hello, world!\n");
    EXPECT_EQ(run.machine->pc, 0x2000 + module_size(libdir + "/runtime.run") - 1);
}

TEST_F(Examples, CalcComputesAndPrintsItsTable) {
    const std::string dir = program_dir("calc");
    assemble(dir, "calc", {"calc.s", "calcout.s"});
    assemble(dir, "data", {"data.s"});
    const RunResult link =
        orvtest::run(ORVBIND_BIN, {"-m", "-o", "calc.bin", "calc.obj", "data.obj"}, in(dir, libdir));
    ASSERT_EQ(link.status, 0) << link.out << link.err;
    EXPECT_EQ(link.out, "");

    // Sums, differences and products modulo $10000, unsigned quotients and
    // remainders, worked out by hand for the pairs of data.s.
    const RunResult sim = orvtest::run(ORVSIM_BIN, {"calc.bin"}, in(dir));
    EXPECT_EQ(sim.status, 0) << sim.err;
    EXPECT_EQ(sim.out,
              "calc: sums, differences, products, quotients\n"
              "1234+0010=1244 1234-0010=1224 1234*0010=2340 1234/0010=0123 r 0004 ok\n"
              "0012+0034=0046 0012-0034=FFDE 0012*0034=03A8 0012/0034=0000 r 0012 ok\n"
              "00FF+00FF=01FE 00FF-00FF=0000 00FF*00FF=FE01 00FF/00FF=0001 r 0000 ok\n"
              "FFFF+8001=8000 FFFF-8001=7FFE FFFF*8001=7FFF FFFF/8001=0001 r 7FFE ok\n"
              "03E8+0007=03EF 03E8-0007=03E1 03E8*0007=1B58 03E8/0007=008E r 0006 ok\n"
              "pairs: 0005\n");

    // Placement: the object modules in command-line order, then the members
    // of the first search pass in directory order, then puthex, which only
    // puthexw needs and so comes in with the second pass. No gaps.
    const std::vector<std::string> order = {libdir + "/runtime.run", "calc.obj", "data.obj"};
    const std::vector<std::string> members = {"putc", "puts", "puthexw", "mul16", "div16", "memcpy", "puthex"};
    const auto map = lines_of(orvtest::read_text(dir + "/calc.map"));
    ASSERT_GE(map.size(), 1 + order.size() + members.size());
    unsigned at = 0x0400;
    for (std::size_t i = 0; i < order.size() + members.size(); ++i) {
        const bool member = i >= order.size();
        const std::string name =
            member ? libdir + "/c.olb(" + members[i - order.size()] + ".obj)" : order[i];
        const unsigned size = module_size(member ? libdir + "/" + members[i - order.size()] + ".obj"
                                                 : (i == 0 ? order[0] : dir + "/" + order[i]));
        EXPECT_EQ(map[1 + i], fmt(" %-28s data from %04x to %04x: %5d. bytes", name.c_str(), at, at + size, size));
        at += size;
    }
}

TEST_F(Examples, CalcLongBranchesTakeTheirForms) {
    const std::string dir = program_dir("calcbr");
    assemble(dir, "calc", {"calc.s", "calcout.s"});
    assemble(dir, "data", {"data.s"});
    ASSERT_EQ(orvtest::run(ORVBIND_BIN, {"-o", "calc.bin", "calc.obj", "data.obj"}, in(dir, libdir)).status, 0);
    const Bytes image = orvtest::read_bytes(dir + "/calc.bin");
    const unsigned base = 0x0400;

    // lbeq finish, far ahead: ORA rhs, then BNE over JMP finish; finish
    // begins with ldax #donemsg and JSR puts.
    const std::size_t far_fwd = find(image, {0x05, 0x14, 0xD0, 0x03, 0x4C});
    ASSERT_NE(far_fwd, std::string::npos);
    const unsigned finish = word_at(image, base, static_cast<unsigned>(far_fwd - 10 + base + 5));
    const std::size_t f = finish - base + 10;
    ASSERT_LT(f + 5, image.size());
    EXPECT_EQ(image[f], 0xA9);
    EXPECT_EQ(image[f + 2], 0xA2);
    EXPECT_EQ(image[f + 4], 0x20);
    EXPECT_GT(finish - (far_fwd - 10 + base), 128u);

    // lbne next, far back: INC count, then BEQ over JMP next; next begins
    // with LDY #0, LDA (ptr),Y.
    const std::size_t far_back = find(image, {0xE6, 0x16, 0xF0, 0x03, 0x4C});
    ASSERT_NE(far_back, std::string::npos);
    const unsigned next = word_at(image, base, static_cast<unsigned>(far_back - 10 + base + 5));
    const std::size_t n = next - base + 10;
    EXPECT_EQ(orvtest::hex(Bytes(image.begin() + n, image.begin() + n + 4)), "A0 00 B1 10");
    EXPECT_GT((far_back - 10 + base) - next, 128u);

    // lbcc same, two bytes ahead: the plain branch.
    EXPECT_NE(find(image, {0x85, 0x10, 0x90, 0x02, 0xE6, 0x11}), std::string::npos);
}

// make example builds every tool the tutorial then runs and lib/orv: each
// program of the tool folders and the target of lib/orv's files.
TEST(MakeExample, BuildsEveryToolAndTheLibraryFolder) {
    const std::string root = SOURCE_DIR;
    std::istringstream make(orvtest::read_text(root + "/Makefile"));
    std::string tools;
    for (std::string line; std::getline(make, line);)
        if (line.rfind("EXAMPLE_TOOLS :=", 0) == 0) tools = line.substr(16) + " ";
    ASSERT_FALSE(tools.empty());
    std::vector<std::string> wanted = {"orvlib"};
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        const std::string cmake = (e.path() / "CMakeLists.txt").string();
        if (!e.is_directory() || !orvtest::file_exists(cmake) || e.path().filename() == "tests" ||
            e.path().filename() == "bench")
            continue;
        const std::string text = orvtest::read_text(cmake);
        for (std::size_t at = 0; (at = text.find("add_executable(orv", at)) != std::string::npos; ++at)
            wanted.push_back(text.substr(at + 15, text.find_first_of(" )", at) - at - 15));
    }
    EXPECT_GT(wanted.size(), 5u);
    for (const std::string& t : wanted) EXPECT_NE(tools.find(" " + t + " "), std::string::npos) << t << " in" << tools;
}

// The start-up module and the default library from the toolchain's own
// folder go by their short names: in the map, whose columns stay, and in
// the word on a program without its entry.
TEST(ToolchainLibrary, ItsFilesGoByTheirShortNames) {
    TempDir dir;
    orvtest::write_file(dir.file("a.s"), "\t.globl\tputc\n\tlda\t#'!'\n\tjsr\tputc\n\trts\n");
    ASSERT_EQ(orvtest::run(ORVA_BIN, {"a.s"}, in(dir.path())).status, 0);
    const RunResult r = orvtest::run(ORVBIND_BIN, {"-m", "-o", "p.bin", "a.obj"}, in(dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Undefined symbol START referenced in module runtime.run\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "orvbind: no module defines START, the program's entry, which runtime.run calls: declare it "
                     "with .globl start where the program begins\n");
    const RunResult k = orvtest::run(ORVBIND_BIN, {"-k", "-m", "-o", "p.bin", "a.obj"}, in(dir.path()));
    const std::vector<std::string> map = lines_of(orvtest::read_text(dir.file("p.map")));
    ASSERT_GE(map.size(), 4u) << k.out << k.err;
    EXPECT_EQ(map[1].substr(0, 40), " runtime.run                  data from ");
    EXPECT_EQ(map[2].substr(0, 40), " a.obj                        data from ");
    EXPECT_EQ(map[3].substr(0, 40), " c.olb(putc.obj)              data from ");
}

// c.olb named beside a library of one's own is the toolchain's, as the
// default library is found.
TEST(ToolchainLibrary, TheDefaultLibraryNamedBesideAnother) {
    TempDir dir;
    orvtest::write_file(dir.file("a.s"), "\t.globl\tstart,putc,twice\nstart\tjsr\ttwice\n\tbrk\n");
    orvtest::write_file(dir.file("t.s"), "\t.globl\ttwice,putc\ntwice\tlda\t#'!'\n\tjsr\tputc\n\tjmp\tputc\n");
    for (const char* s : {"a.s", "t.s"}) ASSERT_EQ(orvtest::run(ORVA_BIN, {s}, in(dir.path())).status, 0);
    ASSERT_EQ(orvtest::run(ORVSTOW_BIN, {"a", "my.olb", "t.obj"}, in(dir.path())).status, 0);
    RunResult r = orvtest::run(ORVBIND_BIN, {"-o", "p.bin", "a.obj", "my.olb", "c.olb"}, in(dir.path()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = orvtest::run(ORVSIM_BIN, {"p.bin"}, in(dir.path()));
    EXPECT_EQ(r.out, "!!");
}
