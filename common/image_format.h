// The executable image: a 10-byte header (80 08, the base address and the
// file's whole length high byte first, the signature "QK47") followed by the
// bytes to load at the base address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv::img {

inline constexpr std::size_t header_size = 10;
inline constexpr std::uint8_t magic[2] = {0x80, 0x08};
// The first two bytes read as a little-endian word, as readers that
// recognise files by their first word see them.
inline constexpr unsigned magic_word = 0x0880;
inline constexpr char signature[4] = {'Q', 'K', '4', '7'};

// The 10 header bytes for an image of length bytes in all (header included)
// loaded at base; both numbers are stored as their low 16 bits.
std::vector<std::uint8_t> encode_header(unsigned base, unsigned length);

// An image read as far as its bytes go: the header fields, the bytes after
// the header (those present, at most length - 10), and the first problem
// found (empty when the image is whole and fits below $10000).
struct ImageReading {
    bool header_complete = false;
    unsigned base = 0;
    unsigned length = 0;  // as the header gives it
    std::vector<std::uint8_t> bytes;
    std::string problem;
};
ImageReading read_image(std::span<const std::uint8_t> file);

}  // namespace orv::img
