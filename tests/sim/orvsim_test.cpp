// The image loader and the orvsim command.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "image.h"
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

// Prints "Hi\n" through the port, then BRK.
const Bytes hi_program = unhex("A9 48 8D 01 F0 A9 69 8D 01 F0 A9 0A 8D 01 F0 00");

}  // namespace

TEST(Image, LoadsAtTheBaseAndStartsThere) {
    const Bytes f = image_file(0x1234, unhex("EA 00"));
    const orvsim::Image img = orvsim::parse_image(f);
    EXPECT_EQ(img.base, 0x1234);
    EXPECT_EQ(orvtest::hex(img.bytes), "EA 00");
    auto m = std::make_unique<orvsim::Machine>();
    orvsim::load_image(*m, img);
    EXPECT_EQ(m->pc, 0x1234);
    EXPECT_EQ(m->mem[0x1234], 0xEA);
    EXPECT_EQ(m->mem[0x1233], 0x00);
}

TEST(Image, RefusesMalformedFiles) {
    const Bytes good = image_file(0x0400, unhex("EA 00"));
    struct Bad {
        const char* name;
        Bytes file;
        const char* message;
    };
    Bytes wrong_magic = good;
    wrong_magic[1] = 0x09;
    Bytes wrong_signature = good;
    wrong_signature[9] = '8';
    Bytes longer = good;
    longer.push_back(0xEA);
    Bytes at_top = image_file(0xFFFF, unhex("EA 00"));
    const Bad table[] = {
        {"short", Bytes(good.begin(), good.begin() + 9), "too short for an image header (9 bytes)"},
        {"magic", wrong_magic, "not an image: it does not begin with 80 08"},
        {"signature", wrong_signature, "not an image: the signature QK47 is missing"},
        {"length", longer, "the header gives the length 12 but the file has 13 bytes"},
        {"too high", at_top, "the image does not fit below $10000"},
    };
    for (const Bad& b : table) {
        SCOPED_TRACE(b.name);
        try {
            orvsim::parse_image(b.file);
            ADD_FAILURE() << "accepted";
        } catch (const orvsim::bad_image& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
    // The last byte of memory is usable.
    EXPECT_EQ(orvsim::parse_image(image_file(0xFFFF, unhex("00"))).bytes.size(), 1u);
}

TEST(OrvsimCommand, RunsToBrkAndPrintsThePortOutput) {
    TempDir dir;
    orvtest::write_file(dir.file("hi.bin"), image_file(0x0400, hi_program));
    const auto r = run(ORVSIM_BIN, {"hi.bin"}, in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hi\n");
    EXPECT_EQ(r.err, "");
}

TEST(OrvsimCommand, RegistersOnRequest) {
    TempDir dir;
    orvtest::write_file(dir.file("p.bin"), image_file(0x0400, unhex("A2 05 A0 07 A9 80 00")));
    const auto r = run(ORVSIM_BIN, {"-r", "p.bin"}, in(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "PC=0406 A=80 X=05 Y=07 S=FD P=A4 steps=3\n");
}

TEST(OrvsimCommand, FailuresHaveMessagesAndStatus) {
    TempDir dir;
    orvtest::write_file(dir.file("loop.bin"), image_file(0x0400, unhex("A9 21 8D 01 F0 4C 00 04")));
    orvtest::write_file(dir.file("sed.bin"), image_file(0x0400, unhex("EA F8 00")));
    orvtest::write_file(dir.file("ill.bin"), image_file(0x0400, unhex("EA FF")));
    orvtest::write_file(dir.file("bad.bin"), unhex("80 08 04 00 00 0C 51 4B 34 37 00"));
    struct F {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const F table[] = {
        {{"-l", "30", "loop.bin"}, 2, "!!!!!!!!!!",
         "orvsim: step limit of 30 instructions reached at $0400\n"},
        {{"sed.bin"}, 2, "", "orvsim: SED at $0401 needs decimal mode, which is not simulated\n"},
        {{"ill.bin"}, 2, "", "orvsim: undocumented opcode $FF at $0401\n"},
        {{"bad.bin"}, 1, "", "orvsim: bad.bin: the header gives the length 12 but the file has 11 bytes\n"},
        {{"missing.bin"}, 1, "", "orvsim: cannot open missing.bin\n"},
    };
    for (const F& f : table) {
        SCOPED_TRACE(f.args.back());
        const auto r = run(ORVSIM_BIN, f.args, in(dir));
        EXPECT_EQ(r.status, f.status);
        EXPECT_EQ(r.out, f.out);
        EXPECT_EQ(r.err, f.err);
    }
}

TEST(OrvsimCommand, UsageErrors) {
    TempDir dir;
    orvtest::write_file(dir.file("hi.bin"), image_file(0x0400, hi_program));
    const std::vector<std::vector<std::string>> bad = {
        {}, {"-l"}, {"-l", "0", "hi.bin"}, {"-l", "x", "hi.bin"}, {"-q", "hi.bin"}, {"hi.bin", "hi.bin"}};
    for (const auto& args : bad) {
        const auto r = run(ORVSIM_BIN, args, in(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: orvsim [-l max-steps] [-r] image\n"), std::string::npos);
    }
}
