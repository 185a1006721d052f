/*
 * Encodes small libraries, checks their bytes, and decodes them again, whole or damaged. A library
 * is an 8-byte header with the member count, one 14-byte directory entry per member (a 12-byte
 * name and a 2-byte length, low byte first), then the members in directory order. Offsets aren't
 * stored but follow from the lengths.
 */
#include <gtest/gtest.h>

#include "library_format.h"
#include "object_format.h"
#include "test_support.h"

using namespace orv::lib;
using orvtest::Bytes;
using orvtest::hex;

namespace {

// Just the length and the FD FD mark are real; the other header bytes are filler, so the result is
// no module that could be decoded.
Bytes module_of(unsigned symtab_bytes, unsigned code_bytes) {
    Bytes m(10 + symtab_bytes + code_bytes, 0x55);
    m[0] = m[1] = 0xFD;
    return m;
}

TEST(LibraryFormat, TwoMemberExample) {
    Bytes start = module_of(10, 22), io = module_of(0, 9);
    Bytes lib = encode_library({{"start.obj", start}, {"io.obj", io}});
    // Header and directory take 8 + 2 * 14 = 36 bytes, the members 42 and 19. The second member
    // starts at 36 + 42 = 78, hex 4E.
    ASSERT_EQ(lib.size(), 97u);
    EXPECT_EQ(hex(Bytes(lib.begin(), lib.begin() + 8)), "FC FC 01 00 02 00 00 00");
    EXPECT_EQ(hex(Bytes(lib.begin() + 8, lib.begin() + 0x16)),
              "73 74 61 72 74 2E 6F 62 6A 20 20 20 2A 00");
    EXPECT_EQ(hex(Bytes(lib.begin() + 0x16, lib.begin() + 0x24)),
              "69 6F 2E 6F 62 6A 20 20 20 20 20 20 13 00");
    Library d = decode_library(lib);
    ASSERT_EQ(d.dir.size(), 2u);
    EXPECT_EQ(trim_name(d.dir[0].name), "start.obj");
    EXPECT_EQ(trim_name(d.dir[1].name), "io.obj");
    EXPECT_EQ(member_offset(d.dir, 0), 0x24u);
    EXPECT_EQ(member_offset(d.dir, 1), 0x4Eu);
    EXPECT_EQ(d.members[1], io);
}

TEST(LibraryFormat, EmptyLibraryIsEightBytes) {
    Bytes lib = encode_library({});
    EXPECT_EQ(hex(lib), "FC FC 01 00 00 00 00 00");
    EXPECT_TRUE(decode_library(lib).dir.empty());
}

TEST(LibraryFormat, NameFields) {
    NameField f = pad_name("abcdefgh.obj");
    EXPECT_EQ(std::string(f.begin(), f.end()), "abcdefgh.obj");
    EXPECT_EQ(trim_name(f), "abcdefgh.obj");
    f = pad_name("averylongname.obj");
    EXPECT_EQ(std::string(f.begin(), f.end()), "averylongnam");
    f = pad_name("lib/x.obj");
    EXPECT_EQ(std::string(f.begin(), f.end()), "lib/x.obj   ");
    EXPECT_EQ(trim_name(f), "lib/x.obj");
    f = pad_name("a b");
    EXPECT_EQ(trim_name(f), "a");
    // A field padded with zero bytes (not as orvstow writes it) ends there.
    f = NameField{'x', '.', 'o', 'b', 'j'};
    EXPECT_EQ(trim_name(f), "x.obj");
}

TEST(LibraryFormat, DamagedLibrariesAreRejected) {
    Bytes lib = encode_library({{"a.obj", module_of(0, 3)}});
    EXPECT_THROW(decode_library(Bytes(lib.begin(), lib.end() - 1)), format_error);
    // 12 bytes end inside the first directory entry, which runs from 8 to 22.
    EXPECT_THROW(decode_library(Bytes(lib.begin(), lib.begin() + 12)), format_error);
    Bytes bad = lib;
    bad[0] = 0xFD;
    EXPECT_THROW(decode_library(bad), format_error);
}

}  // namespace
