/*
 * Turns the bytes of an executable image into a base address and contents, then places them in a
 * machine's memory. parse_image does all the checking; load_image does none and relies on base
 * plus size staying within 64 KiB.
 */
#include "image.h"

#include <string>

namespace orvsim {

namespace {

constexpr std::uint8_t image_magic[2] = {0x80, 0x08};
constexpr char image_signature[4] = {'Q', 'K', '4', '7'};

unsigned big_endian_word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<unsigned>(b[at]) << 8 | b[at + 1];
}

}  // namespace

Image parse_image(std::span<const std::uint8_t> file) {
    // Must come first: the checks below index up to file[9] unchecked.
    if (file.size() < image_header_size)
        throw bad_image("too short for an image header (" + std::to_string(file.size()) + " bytes)");
    if (file[0] != image_magic[0] || file[1] != image_magic[1])
        throw bad_image("not an image: it does not begin with 80 08");
    for (std::size_t i = 0; i < sizeof image_signature; ++i)
        if (file[6 + i] != static_cast<std::uint8_t>(image_signature[i]))
            throw bad_image("not an image: the signature QK47 is missing");
    const unsigned base = big_endian_word(file, 2);
    const unsigned length = big_endian_word(file, 4);
    // The length word counts the header too, so two bytes of code give 12.
    if (length != file.size())
        throw bad_image("the header gives the length " + std::to_string(length) + " but the file has " +
                        std::to_string(file.size()) + " bytes");
    const std::size_t body = file.size() - image_header_size;
    // Ending exactly at $10000 is allowed: one byte at $FFFF fits, two do not.
    if (base + body > 0x10000)
        throw bad_image("the image does not fit below $10000");
    Image image;
    image.base = static_cast<std::uint16_t>(base);
    image.bytes.assign(file.begin() + image_header_size, file.end());
    return image;
}

void load_image(Machine& m, const Image& image) {
    for (std::size_t i = 0; i < image.bytes.size(); ++i) m.mem[image.base + i] = image.bytes[i];
    // Set even when the image has no bytes.
    m.pc = image.base;
}

}  // namespace orvsim
