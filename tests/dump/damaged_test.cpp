// Damaged and truncated files: a message naming the file and the problem,
// the next file still dumped, status 1; nothing read can crash orvdump.
#include <gtest/gtest.h>

#include <random>

#include "dump_support.h"
#include "image_format.h"
#include "library_format.h"

using dumptest::orvdump;
using orvtest::Bytes;
using orvtest::TempDir;
using orvtest::unhex;

namespace {

const Bytes example = unhex(
    "FD FD 15 00 0B 00 15 00 02 00"
    "04 50 55 54 43 00 00 04 00"
    "05 53 54 41 52 54 00 00 07 00"
    "01 A9 22 08 00 01 A2 21 08 00 01 20 40 00 00 01 60 03 48 49 00");

Bytes cut(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

Bytes patched(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t x : bytes) b.at(at++) = x;
    return b;
}

Bytes plus(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes library(const Bytes& member) { return orv::lib::encode_library({{"a.obj", member}}); }

Bytes image(unsigned base, const Bytes& body) {
    return plus(orv::img::encode_header(base, unsigned(body.size() + 10)), body);
}

TEST(DumpDamaged, EachProblemNamedAndTheNextFileStillDumped) {
    struct Case { const char* what; Bytes bytes; std::string message; };
    const Case cases[] = {
        {"empty", {}, "empty file"},
        {"one byte", {0xFD}, "only one byte long"},
        {"unknown", unhex("12 34 56"), "not an object module, library or image: first word 3412"},
        {"header", cut(example, 6), "object header cut short: 6 of 10 bytes"},
        {"nsbytes", patched(example, 2, {0x01, 0x00}), "seg_nsbytes is 1, below 2"},
        {"symbols cut", cut(example, 15), "symbol table cut short: 5 of 19 bytes"},
        {"too few entries", patched(example, 8, {0x01}), "symbol table has 10 bytes left over after its 1 entries"},
        {"too many entries", patched(example, 8, {0x03}),
         "symbol table entry 2 runs past the end of the symbol table"},
        {"code cut", cut(example, 45), "code stream cut short: 16 of 21 bytes"},
        {"item past end", patched(example, 46, {0x04}),
         "item 04 at code stream offset 0011 runs past the end of the code stream"},
        {"trailing", plus(example, {0, 0}), "2 bytes follow the code stream"},
        {"index", patched(example, 41, {0x45}),
         "symbol item at segment offset 0005 names entry 5, beyond the 2 entries of the symbol table"},
        {"max_pc", patched(example, 4, {0x0C}), "the code stream produces 11 bytes, but seg_max_pc is 12"},
        {"library header", unhex("FC FC 01 00"), "library header cut short: 4 of 8 bytes"},
        {"directory", cut(orv::lib::encode_library({{"a", example}, {"b", example}}), 22),
         "library directory cut short: 1 of 2 entries"},
        {"member cut", cut(library(example), 42), "member a.obj cut short: 20 of 50 bytes"},
        {"after members", plus(library(example), {1, 2, 3}), "3 bytes follow the last member"},
        {"image header", unhex("80 08 04 00"), "image header cut short: 4 of 10 bytes"},
        {"signature", unhex("80 08 04 00 00 0B 51 4B 34 38 60"), "not an image: the signature QK47 is missing"},
        {"image length", unhex("80 08 04 00 00 05 51 4B 34 37"),
         "the header gives the length 5, less than its own 10 bytes"},
        {"image cut", cut(image(0x400, Bytes(22, 0xEA)), 12), "image cut short: 12 of 32 bytes"},
        {"image trailing", plus(image(0x400, {0x60}), {0, 0}), "2 bytes follow the image"},
        {"past FFFF", image(0xFFF0, Bytes(38, 0xEA)), "the image runs past $FFFF: 38 bytes from FFF0"},
    };
    TempDir dir;
    orvtest::write_file(dir.file("good.obj"), example);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvtest::write_file(dir.file("bad"), c.bytes);
        orvtest::RunResult r = orvdump({"bad", "good.obj"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "orvdump: bad: " + c.message + "\n");
        EXPECT_NE(r.out.find("good.obj: object module"), std::string::npos) << r.out;
    }
}

TEST(DumpDamaged, MemberProblemsNameTheMember) {
    // The directory says 52 bytes, the member's own header 50: the linker
    // would copy the wrong bytes.
    Bytes lib = orv::lib::encode_library({{"a.obj", plus(example, {0, 0})}, {"b.obj", example}});
    TempDir dir;
    orvtest::write_file(dir.file("l.olb"), lib);
    orvtest::RunResult r = orvdump({"l.olb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvdump: l.olb(a.obj): 2 bytes follow the code stream\n");
    EXPECT_NE(r.out.find("l.olb(b.obj): object module"), std::string::npos) << r.out;
}

TEST(DumpDamaged, FilesAndMapsThatCannotBeRead) {
    TempDir dir;
    orvtest::write_file(dir.file("good.obj"), example);
    orvtest::write_file(dir.file("bad.map"), "Base address 0400\nthis is no map\n");
    // Numbers too long for any address once ended the whole run.
    orvtest::write_file(dir.file("long.map"), "Base address 0400\n x.obj  data from 04000000000000000000 to 0410:"
                                               "    16. bytes\n");
    struct Case { std::vector<std::string> args; std::string err; };
    const Case cases[] = {
        {{"missing.obj", "good.obj"}, "orvdump: missing.obj: can't open: No such file or directory\n"},
        {{".", "good.obj"}, "orvdump: .: is a directory\n"},
        {{"-m", "none.map", "good.obj"}, "orvdump: none.map: can't open: No such file or directory\n"},
        {{"-m", "bad.map", "good.obj"}, "orvdump: bad.map: line 2 is not part of a link map\n"},
        {{"-m", "long.map", "good.obj"}, "orvdump: long.map: line 2 is not part of a link map\n"},
    };
    for (const Case& c : cases) {
        orvtest::RunResult r = orvdump(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(r.out.find("good.obj: object module"), std::string::npos) << r.out;
    }
}

// Every prefix and many random corruptions of a module, a library and an
// image, in every view: each run ends with status 0 or 1 and no signal.
TEST(DumpDamaged, NothingItReadsCrashesIt) {
    Bytes lib = orv::lib::encode_library({{"a.obj", example}, {"b.obj", example}});
    Bytes img = image(0x0400, unhex("A2 00 BD 0E 04 F0 06 20 1A 04 E8 D0 F5 60 48 49 00 8D 01 F0 60"));
    TempDir dir;
    std::vector<std::string> files;
    auto add = [&](const Bytes& b) {
        files.push_back("f" + std::to_string(files.size()));
        orvtest::write_file(dir.file(files.back()), b);
    };
    for (const Bytes* b : std::initializer_list<const Bytes*>{&example, &lib, &img}) {
        for (std::size_t n = 0; n < b->size(); ++n) add(cut(*b, n));
        std::mt19937 rng(unsigned(b->size()));
        for (int k = 0; k < 150; ++k) {
            Bytes c = *b;
            for (int flips = 1 + int(rng() % 3); flips > 0; --flips) c[2 + rng() % (c.size() - 2)] = std::uint8_t(rng());
            add(c);
        }
    }
    for (const char* view : {"", "-s", "-d", "-r", "-a"}) {
        std::vector<std::string> args = files;
        if (*view) args.insert(args.begin(), view);
        orvtest::RunResult r = orvdump(args, dir.path());
        EXPECT_EQ(r.signal, 0) << view;
        EXPECT_EQ(r.status, 1) << view;  // the prefixes are damaged
    }
}

}  // namespace
