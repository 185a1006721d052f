// Executable images: a 10-byte header (80 08, base address and total length
// high byte first, "QK47") followed by the bytes to load at the base address.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "cpu6502.h"

namespace orvsim {

inline constexpr std::size_t image_header_size = 10;

struct Image {
    std::uint16_t base = 0;
    std::vector<std::uint8_t> bytes;  // what follows the header
};

// Thrown for a file that is not a well-formed image.
struct bad_image : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checks the header (its length must be the file's length, and the bytes must
// fit below $10000) and returns the contents.
Image parse_image(std::span<const std::uint8_t> file);

// Copies the image into memory at its base and sets pc to the base.
void load_image(Machine& m, const Image& image);

}  // namespace orvsim
