// The library archive format: an 8-byte header, a directory of 14-byte
// entries (12-byte space-padded name, 16-bit size) and the members back to
// back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv::lib {

inline constexpr unsigned magic = 0xFCFC;
inline constexpr unsigned header_word1 = 1;  // always written as 1
inline constexpr unsigned header_word3 = 0;  // always written as 0
inline constexpr std::size_t header_size = 8;
inline constexpr std::size_t name_size = 12;
inline constexpr std::size_t dir_entry_size = 14;
inline constexpr unsigned max_members = 65535;
inline constexpr std::size_t max_member_size = 65535;

using NameField = std::array<std::uint8_t, name_size>;

// The name in a field: up to its first space or zero byte, or its 12th byte.
std::string trim_name(const NameField& field);
// An argument cut to 12 characters and padded with spaces, no terminator.
NameField pad_name(std::string_view name);

struct DirEntry {
    NameField name{};
    unsigned size = 0;
    bool operator==(const DirEntry&) const = default;
};

// Offset of member k's first byte, from the directory sizes.
std::uint64_t member_offset(const std::vector<DirEntry>& dir, std::size_t k);

struct Member {
    std::string name;  // as given to pad_name
    std::vector<std::uint8_t> data;
};

// A complete library file.
std::vector<std::uint8_t> encode_library(const std::vector<Member>& members);

struct Library {
    std::vector<DirEntry> dir;
    std::vector<std::vector<std::uint8_t>> members;
};

struct format_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the members begin in a library of count members.
inline std::size_t members_start(std::size_t count) { return header_size + dir_entry_size * count; }

// The header and directory at the front of a library, read as far as bytes
// go (bytes after the directory are not looked at): the member count, the
// entries read, and the problem that stopped the reading (empty when the
// header and directory are whole).
struct DirectoryReading {
    bool header_complete = false;
    unsigned count = 0;
    std::vector<DirEntry> dir;
    std::string problem;
};
DirectoryReading read_directory(std::span<const std::uint8_t> bytes);

// Parses a whole library; throws format_error when the magic is wrong or the
// file is cut short or longer than its directory says.
Library decode_library(std::span<const std::uint8_t> bytes);

}  // namespace orv::lib
