/*
 * Writes bytes, words and blocks through OutFile, then compares the file with literal bytes or
 * reads it back through InFile. Each test makes its own TempDir and works on raw descriptors from
 * open. The checks cover low-byte-first words, the position both classes report, and the
 * damaged_file exception when a read or skip asks for more than is left.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "byte_io.h"
#include "test_support.h"

using orv::InFile;
using orv::OutFile;
using orvtest::Bytes;
using orvtest::TempDir;

namespace {

InFile open_in(const std::string& path) { return InFile(::open(path.c_str(), O_RDONLY)); }

TEST(ByteIo, WordByteOrder) {
    TempDir dir;
    std::string path = dir.file("w.bin");
    {
        OutFile out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        out.put_word(513);
        // Only the low 16 bits are written, so this gives FF FF, just as 513 ($201) gives 01 02.
        out.put_word(unsigned(-1));
        out.put_byte(0x1FC);  // low 8 bits only
        out.put_byte(0xFC);
        out.put_word(1);
        out.close();
    }
    EXPECT_EQ(orvtest::hex(orvtest::read_bytes(path)), "01 02 FF FF FC FC 01 00");
    InFile in = open_in(path);
    EXPECT_EQ(in.get_word(), 0x201u);
    EXPECT_EQ(in.get_word(), 0xFFFFu);
    // The two single bytes FC FC written above are read back here as one word.
    EXPECT_EQ(in.get_word(), 0xFCFCu);
    EXPECT_EQ(in.get_word(), 1u);
    EXPECT_TRUE(in.at_eof());
}

// Mixed byte, word, block reads and skips, some crossing the buffer, must
// land on the same bytes as plain offsets in the file.
TEST(ByteIo, PositionsStayExactUnderMixedReads) {
    TempDir dir;
    std::string path = dir.file("big.bin");
    Bytes data(300000);
    // The i / 251 term keeps the pattern from repeating every 256 bytes; with i * 7 alone, a
    // position wrong by 256 would still show the right data.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t((i * 7 + i / 251) & 0xFF);
    orvtest::write_file(path, data);
    InFile in = open_in(path);
    std::size_t pos = 0;
    unsigned seed = 12345;
    // The fixed seed makes every run take the same steps. The low 16 bits are dropped because they
    // repeat quickly in such a generator, and next() % 4 would then cycle.
    auto next = [&]() { seed = seed * 1103515245 + 12345; return (seed >> 16) & 0x7FFF; };
    // The longest step is a skip of 66000 + 2999 = 68999 bytes, so with 70000 left no step can
    // pass the end.
    while (pos + 70000 < data.size()) {
        switch (next() % 4) {
        case 0:
            ASSERT_EQ(in.get_byte(), data[pos]);
            pos += 1;
            break;
        case 1:
            ASSERT_EQ(in.get_word(), unsigned(data[pos]) | unsigned(data[pos + 1]) << 8);
            pos += 2;
            break;
        case 2: {
            // n may be 0; an empty read must leave the position alone.
            std::size_t n = next() % 200;
            Bytes b(n);
            in.read_block(b.data(), n);
            ASSERT_TRUE(std::equal(b.begin(), b.end(), data.begin() + long(pos)));
            pos += n;
            break;
        }
        case 3: {
            std::size_t n = next() % 3 == 0 ? 66000 + next() % 3000 : next() % 500;
            in.skip_bytes(n);
            pos += n;
            break;
        }
        }
        ASSERT_EQ(in.position(), pos);
    }
}

TEST(ByteIo, ReadingPastTheEndIsDetected) {
    TempDir dir;
    std::string path = dir.file("short.bin");
    orvtest::write_file(path, Bytes{0x01, 0x02, 0x03});
    {
        InFile in = open_in(path);
        EXPECT_EQ(in.get_word(), 0x201u);
        // One byte is left, so half a word counts as damage too.
        EXPECT_THROW(in.get_word(), orv::damaged_file);
    }
    {
        InFile in = open_in(path);
        Bytes b(4);
        EXPECT_THROW(in.read_block(b.data(), 4), orv::damaged_file);
    }
    {
        InFile in = open_in(path);
        EXPECT_THROW(in.skip_bytes(4), orv::damaged_file);
    }
    {
        InFile in = open_in(path);
        in.skip_bytes(3);  // exactly to the end is fine
        EXPECT_TRUE(in.at_eof());
        EXPECT_THROW(in.get_byte(), orv::damaged_file);
    }
}

TEST(ByteIo, LargeOutputIsWrittenWhole) {
    TempDir dir;
    std::string path = dir.file("out.bin");
    Bytes block(100000, 0xAB);
    {
        OutFile out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        for (int i = 0; i < 70000; ++i) out.put_byte(unsigned(i));
        out.write_block(block.data(), block.size());
        out.put_byte(0x7E);
        EXPECT_EQ(out.position(), 170001u);
    }
    Bytes got = orvtest::read_bytes(path);
    ASSERT_EQ(got.size(), 170001u);
    // These three indexes are the seams: the last single byte (69999 & 0xFF = $6F), the first of
    // the block, and the byte after it at 70000 + 100000.
    EXPECT_EQ(got[69999], std::uint8_t(69999 & 0xFF));
    EXPECT_EQ(got[70000], 0xAB);
    EXPECT_EQ(got[170000], 0x7E);
}

}  // namespace
