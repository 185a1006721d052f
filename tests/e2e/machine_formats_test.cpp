// The example program linked into every output format, read back by an
// independent reader where there is one and run by the simulator from each;
// the build's own start-up module and default library; the install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using orvtest::Bytes;
using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

const std::string examples = EXAMPLES_DIR;

RunOptions in(const std::string& dir) {
    RunOptions o;
    o.cwd = dir;
    o.unset_env = {"ORVCLIB"};
    return o;
}

// hello.obj assembled in dir, then linked there with ORVCLIB unset: the
// build's orvbind finds runtime.run and c.olb in its own library folder.
void build_hello(const std::string& dir, const std::string& bindir = "") {
    const std::string orva = bindir.empty() ? ORVA_BIN : bindir + "/orva";
    const RunResult r = orvtest::run(orva, {"-o", "hello", examples + "/hello.s"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(orvtest::file_exists(dir + "/hello.obj"));
}

RunResult link(const std::string& dir, const std::vector<std::string>& args, const std::string& bindir = "") {
    return orvtest::run(bindir.empty() ? ORVBIND_BIN : bindir + "/orvbind", args, in(dir));
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// hello as the design image holds it, at $0400.
const char* hello_ihex =
    ":10040000A2FF9AA9308500A9148501200F0400A23B\n"
    ":1004100000BD1D04F006202C04E8D0F56048656C92\n"
    ":100420006C6F2C20776F726C64210A008D01F06074\n"
    ":0400000500000400F3\n"
    ":00000001FF\n";
const char* hello_srec =
    "S00C000068656C6C6F2E733139D4\n"
    "S1130400A2FF9AA9308500A9148501200F0400A237\n"
    "S113041000BD1D04F006202C04E8D0F56048656C8E\n"
    "S11304206C6F2C20776F726C64210A008D01F06070\n"
    "S5030003F9\n"
    "S9030400F8\n";

TEST(MachineFormats, EveryFormatHoldsTheImagesBytes) {
    TempDir d;
    build_hello(d.path());
    ASSERT_EQ(link(d.path(), {"-m", "-o", "hello.com", "hello.obj"}).status, 0);
    const Bytes image = orvtest::read_bytes(d.file("hello.com"));
    const std::string map = orvtest::read_text(d.file("hello.map"));
    ASSERT_EQ(image.size(), 10u + 0x30);
    const Bytes body(image.begin() + 10, image.end());
    const Bytes base = {0x00, 0x04}, end = {0x2F, 0x04};

    struct Case {
        std::string format, name;
        Bytes bytes;
    } cases[] = {
        {"raw", "hello.bin", body},
        {"prg", "hello.prg", cat({base, body})},
        {"xex", "hello.xex", cat({{0xFF, 0xFF}, base, end, body, {0xE0, 0x02, 0xE1, 0x02}, base})},
        {"ihex", "hello.hex", Bytes(hello_ihex, hello_ihex + std::strlen(hello_ihex))},
        {"srec", "hello.s19", Bytes(hello_srec, hello_srec + std::strlen(hello_srec))},
        {"IMAGE", "again.com", image},
    };
    for (const Case& c : cases) {
        const RunResult r = link(d.path(), {"-m", "-f", c.format, "-o", c.name, "hello.obj"});
        ASSERT_EQ(r.status, 0) << c.format << r.out << r.err;
        EXPECT_EQ(orvtest::hex(orvtest::read_bytes(d.file(c.name))), orvtest::hex(c.bytes)) << c.format;
        // The same link, the same map.
        const std::string map_name = c.name.substr(0, c.name.find('.')) + ".map";
        EXPECT_EQ(orvtest::read_text(d.file(map_name)), map) << c.format;

        // Whatever orvbind writes, orvsim runs as it is.
        const RunResult run = orvtest::run(ORVSIM_BIN, c.format == "raw" ? std::vector<std::string>{"-b", "400", c.name}
                                                                          : std::vector<std::string>{c.name},
                                           in(d.path()));
        EXPECT_EQ(run.status, 0) << c.format << run.err;
        EXPECT_EQ(run.out, "Hello, world!\n") << c.format;
        EXPECT_EQ(run.err, "BRK at $040E\n") << c.format;
    }

    // The text formats with CR LF line ends.
    ASSERT_EQ(link(d.path(), {"-fihex", "--crlf", "-o", "crlf.hex", "hello.obj"}).status, 0);
    std::string crlf;
    for (const char* p = hello_ihex; *p; ++p) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    EXPECT_EQ(orvtest::read_text(d.file("crlf.hex")), crlf);
    EXPECT_EQ(orvtest::run(ORVSIM_BIN, {"crlf.hex"}, in(d.path())).out, "Hello, world!\n");
}

TEST(MachineFormats, IndependentReadersSeeTheSameBytesAtTheSameAddresses) {
    if (!have("srec_cat")) GTEST_SKIP() << "srec_cat (Debian's srecord) is not installed";
    TempDir d;
    build_hello(d.path());
    ASSERT_EQ(link(d.path(), {"-f", "raw", "-b2000", "-o", "h.bin", "hello.obj"}).status, 0);
    ASSERT_EQ(link(d.path(), {"-f", "ihex", "-b2000", "-o", "h.hex", "hello.obj"}).status, 0);
    ASSERT_EQ(link(d.path(), {"-f", "srec", "-b2000", "-o", "h.s19", "hello.obj"}).status, 0);
    const Bytes raw = orvtest::read_bytes(d.file("h.bin"));
    for (const auto& [file, reader] : {std::pair{"h.hex", "-Intel"}, std::pair{"h.s19", "-Motorola"}}) {
        // Moved down by the base, the bytes must start at offset 0: they
        // were at the base address.
        const std::string out = std::string(file) + ".out";
        const RunResult r = orvtest::run("/bin/sh", {"-c", std::string("srec_cat ") + file + " " + reader +
                                                               " -offset -0x2000 -o " + out + " -Binary"},
                                         in(d.path()));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(orvtest::read_bytes(d.file(out)), raw) << file;
        const RunResult info = orvtest::run("/bin/sh", {"-c", std::string("srec_info ") + file + " " + reader},
                                            in(d.path()));
        EXPECT_NE(info.out.find("Execution Start Address: 00002000"), std::string::npos) << info.out;
    }
}

TEST(MachineFormats, NamesAndRefusals) {
    TempDir d;
    build_hello(d.path());
    // With -f and no -o the default name takes the format's extension.
    for (const auto& [format, name] : {std::pair{"raw", "foo.bin"}, {"prg", "foo.prg"}, {"ihex", "foo.hex"},
                                       {"srec", "foo.s19"}, {"xex", "foo.xex"}, {"image", "foo.com"}}) {
        ASSERT_EQ(link(d.path(), {"-f", format, "hello.obj"}).status, 0) << format;
        EXPECT_TRUE(orvtest::file_exists(d.file(name))) << format;
    }
    // An Atari file's run address may not load over the image's bytes.
    for (const auto& [base, status] : {std::pair{"-b02D0", 1}, {"-b02E1", 1}, {"-b02E2", 0}, {"-b0200", 0}}) {
        const RunResult x = link(d.path(), {base, "-f", "xex", "-o", "a.xex", "hello.obj"});
        EXPECT_EQ(x.status, status) << base << x.err;
        EXPECT_EQ(x.err, status ? "image a.xex covers $02E0-$02E1, where an Atari executable keeps its run address\n\n"
                                : "")
            << base;
        EXPECT_EQ(orvtest::file_exists(d.file("a.xex")), status == 0) << base;
        std::filesystem::remove(d.file("a.xex"));
    }
    RunResult r = link(d.path(), {"-f", "d64", "-o", "x.d64", "hello.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unknown output format 'd64': the formats are image, raw, prg, ihex, srec, xex, ines\n\n");
    EXPECT_FALSE(orvtest::file_exists(d.file("x.d64")));
    r = link(d.path(), {"hello.obj", "-f"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "-f must be followed by a format: image, raw, prg, ihex, srec, xex, ines\n\n");
}

TEST(MachineFormats, SimulatorRefusesDamagedFiles) {
    TempDir d;
    struct Case {
        std::string name, text, message;
    } cases[] = {
        {"bad.hex", ":0300000001020305\n:00000001FF\n", "line 1: checksum mismatch"},
        {"noend.hex", ":03000000010203F7\n", "no end-of-file record"},
        {"high.hex", ":020000040001F9\n:00000001FF\n", "line 1: an address beyond $FFFF"},
        {"past.hex", ":02FFFF00AABB9B\n:00000001FF\n", "line 1: 2 bytes from $FFFF run past $FFFF"},
        {"junk.hex", ":0300000001020\n", "line 1: not an Intel HEX record"},
        {"bad.s19", "S1050400AABB00\n", "line 1: checksum mismatch"},
        // Records that load an address twice: which byte is meant is not told.
        {"twice.hex", ":03020000010203F5\n:0102020004F7\n:00000001FF\n",
         "line 2: $0202 is loaded by an earlier record too"},
        {"twice.s19", "S1050400AABB91\nS10503FFCCDD4F\n", "line 2: $0400 is loaded by an earlier record too"},
        {"cut.xex", std::string("\xFF\xFF\x00\x04\x10\x04\x01", 7), "segment $0400-$0410 cut short"},
        {"back.xex", std::string("\xFF\xFF\x10\x04\x00\x04", 6), "segment at offset 2 ends at $0400 before its start $0410"},
        {"short.prg", "\x01", "PRG file cut short: no load address"},
    };
    for (const Case& c : cases) {
        orvtest::write_file(d.file(c.name), c.text);
        const RunResult r = orvtest::run(ORVSIM_BIN, {c.name}, in(d.path()));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "orvsim: " + c.name + ": " + c.message + "\n") << c.name;
    }
    orvtest::write_file(d.file("x.bin"), "\xA9\x01");
    RunResult r = orvtest::run(ORVSIM_BIN, {"-f", "raw", "x.bin"}, in(d.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-f raw needs -b ADDR"), std::string::npos) << r.err;
    r = orvtest::run(ORVSIM_BIN, {"-f", "tap", "x.bin"}, in(d.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown format tap: the formats are image, raw, prg, ihex, srec, xex, ines"), std::string::npos)
        << r.err;
}

// The build's orvbind takes runtime.run and c.olb from the build's library
// folder, after the file as named and ORVCLIB.
TEST(LibraryFolder, BuildTreeFindsItsOwnAfterNamedAndOrvclib) {
    TempDir d;
    build_hello(d.path());
    ASSERT_EQ(link(d.path(), {"-o", "own.com", "hello.obj"}).status, 0);
    EXPECT_EQ(orvtest::run(ORVSIM_BIN, {"own.com"}, in(d.path())).out, "Hello, world!\n");

    // A start-up module in the folder comes first: one RTS and nothing else.
    TempDir other;
    orvtest::write_file(other.file("rts.s"), " rts\n");
    ASSERT_EQ(orvtest::run(ORVA_BIN, {"-o", "runtime", "rts.s"}, in(other.path())).status, 0);
    std::filesystem::rename(other.file("runtime.obj"), other.file("runtime.run"));
    RunOptions o = in(d.path());
    o.unset_env.clear();
    o.set_env = {{"ORVCLIB", other.path()}};
    ASSERT_EQ(orvtest::run(ORVBIND_BIN, {"-o", "clib.com", "hello.obj"}, o).status, 0);
    const Bytes own = orvtest::read_bytes(d.file("own.com")), clib = orvtest::read_bytes(d.file("clib.com"));
    ASSERT_GT(clib.size(), 11u);
    EXPECT_EQ(clib[10], 0x60);  // the RTS of ORVCLIB's runtime.run
    EXPECT_NE(own[10], 0x60);
}

// make install's layout, through cmake --install into a fresh prefix: the
// installed orvbind links the example with ORVCLIB unset, and the manual
// pages are where man finds them.
TEST(Install, InstalledToolsLinkWithoutSetUp) {
    TempDir prefix, work;
    const RunResult inst = orvtest::run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
    const std::string bin = prefix.file("bin");
    for (const char* tool : {"orva", "orvstow", "orvbind", "orvsim", "orvdump"})
        EXPECT_TRUE(orvtest::file_exists(bin + "/" + tool)) << tool;
    for (const char* f : {"lib/orv/runtime.run", "lib/orv/c.olb", "share/doc/orv/README.md", "share/doc/orv/language.md"})
        EXPECT_TRUE(orvtest::file_exists(prefix.file(f))) << f;
    for (const char* tool : {"orva", "orvstow", "orvbind", "orvsim", "orvdump"})
        EXPECT_TRUE(orvtest::file_exists(prefix.file(std::string("share/man/man1/") + tool + ".1"))) << tool;

    build_hello(work.path(), bin);
    const RunResult r = link(work.path(), {"-f", "prg", "-o", "hello.prg", "hello.obj"}, bin);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(orvtest::run(bin + "/orvsim", {"hello.prg"}, in(work.path())).out, "Hello, world!\n");
    // A machine's start-up module and library, from lib/orv/TARGET.
    ASSERT_EQ(orvtest::run(bin + "/orva", {"-q", "-o", "c64", examples + "/c64/hello.s"}, in(work.path())).status, 0);
    const RunResult c64 = link(work.path(), {"-t", "c64", "-o", "c64.prg", "c64.obj"}, bin);
    ASSERT_EQ(c64.status, 0) << c64.out << c64.err;
    EXPECT_EQ(orvtest::run(bin + "/orvsim", {"--target", "c64", "c64.prg"}, in(work.path())).out, "Hello, world!\n");

    if (have("man")) {
        RunOptions o = in(work.path());
        o.set_env = {{"MANWIDTH", "80"}};
        const RunResult m = orvtest::run("/bin/sh", {"-c", "man -M '" + prefix.file("share/man") + "' orvbind | col -b"}, o);
        EXPECT_EQ(m.status, 0) << m.err;
        EXPECT_NE(m.out.find("orvbind"), std::string::npos) << m.out;
        EXPECT_NE(m.out.find("ORVCLIB"), std::string::npos) << m.out;
    }
}

}  // namespace
