// Running orvstow in a fresh folder and building library fixtures.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "library_format.h"
#include "test_support.h"

namespace stowtest {

using orvtest::Bytes;

// An object-module-like file of size bytes (at least the 10 of a module's
// header, which orvstow asks of a file it adds): the magic, then bytes that
// differ with seed so that members cannot be mistaken for one another.
inline Bytes module(std::size_t size, unsigned seed) {
    Bytes m(std::max<std::size_t>(size, 10));
    size = m.size();
    for (std::size_t i = 0; i < size; ++i) m[i] = std::uint8_t(seed * 37 + i * 11 + 1);
    if (size >= 2) m[0] = m[1] = 0xFD;
    return m;
}

inline Bytes library(const std::vector<orv::lib::Member>& members) { return orv::lib::encode_library(members); }

class StowTest : public ::testing::Test {
protected:
    orvtest::TempDir dir;

    std::string at(const std::string& name) const { return dir.file(name); }
    void put(const std::string& name, const Bytes& bytes) const { orvtest::write_file(at(name), bytes); }
    Bytes get(const std::string& name) const { return orvtest::read_bytes(at(name)); }
    bool exists(const std::string& name) const { return orvtest::file_exists(at(name)); }
    // The names in the folder sub of the test folder ("" for itself), sorted.
    std::vector<std::string> folder_names(const std::string& sub) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? dir.path() : at(sub)))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    orvtest::RunResult stow(const std::vector<std::string>& args) const {
        orvtest::RunOptions o;
        o.cwd = dir.path();
        return orvtest::run(ORVSTOW_BIN, args, o);
    }
};

}  // namespace stowtest
