// The spool of what the pass notes: bytes read back in order and whole,
// whether they stayed in memory or went to the unnamed file, whose folder
// is left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "byte_spool.h"
#include "test_support.h"

namespace {

// Records of every length from 0 to 999 bytes, each byte telling its place,
// well past what stays in memory; the last one changed after it was added.
std::string fill(orva::byte_spool& s) {
    std::string all;
    for (int k = 0; all.size() < (std::size_t(3) << 20); k = (k + 7) % 1000) {
        std::string r(std::size_t(k), '\0');
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = char((all.size() + i) * 131 % 251);
        s.start();
        s.append(r.data(), r.size());
        all += r;
    }
    s.append("xyz", 3);
    *s.from_end(2) = 'Y';
    return all + "xYz";
}

std::string read_all(orva::byte_spool& s, std::size_t size) {
    s.rewind();
    std::string back(size, '\0');
    // Pieces of varied sizes, so that reads cross the chunks.
    std::size_t at = 0;
    for (std::size_t n = 1; at < size; n = n * 3 % 70001 + 1) {
        std::size_t k = std::min(n, size - at);
        EXPECT_TRUE(s.read(back.data() + at, k));
        at += k;
    }
    char extra;
    EXPECT_FALSE(s.read(&extra, 1));
    return back;
}

TEST(ByteSpool, ReadsBackWhatWasSpilledAndLeavesNoFile) {
    orvtest::TempDir dir;
    std::string all;
    {
        orva::byte_spool s(dir.path());
        all = fill(s);
        EXPECT_EQ(read_all(s, all.size()), all);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ByteSpool, KeepsEverythingInMemoryWhenNoFileCanBeMade) {
    orvtest::TempDir dir;
    orva::byte_spool s(dir.file("no/such/folder"));
    std::string all = fill(s);
    EXPECT_EQ(read_all(s, all.size()), all);
}

TEST(ByteSpool, EmptyReadsNothing) {
    orva::byte_spool s;
    s.rewind();
    char c;
    EXPECT_FALSE(s.read(&c, 1));
}

}  // namespace
