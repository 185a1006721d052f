#include "loader.h"

#include <algorithm>
#include <cstdio>

namespace orvsim {

namespace {

constexpr std::size_t image_header_size = 10;
constexpr std::uint8_t image_magic[2] = {0x80, 0x08};
constexpr std::uint8_t image_signature[4] = {'Q', 'K', '4', '7'};

}  // namespace

std::string load_image(Machine& m, std::span<const std::uint8_t> file) {
    char buf[120];
    if (file.size() < image_header_size) {
        std::snprintf(buf, sizeof buf, "too short for an image header (%zu bytes)", file.size());
        return buf;
    }
    if (file[0] != image_magic[0] || file[1] != image_magic[1])
        return "not an image: it does not begin with 80 08";
    if (!std::equal(std::begin(image_signature), std::end(image_signature), file.begin() + 6))
        return "not an image: the signature QK47 is missing";
    const unsigned base = file[2] << 8 | file[3];
    const unsigned length = file[4] << 8 | file[5];
    if (length != file.size()) {
        std::snprintf(buf, sizeof buf, "the header gives the length %u but the file has %zu bytes", length,
                      file.size());
        return buf;
    }
    const std::span<const std::uint8_t> body = file.subspan(image_header_size);
    if (base + body.size() > 0x10000) return "the image does not fit below $10000";
    std::copy(body.begin(), body.end(), m.mem.begin() + base);
    m.pc = static_cast<std::uint16_t>(base);
    return "";
}

std::string load_raw(Machine& m, std::span<const std::uint8_t> file, std::uint16_t at) {
    if (at + file.size() > 0x10000) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "%zu bytes do not fit in memory from $%04X", file.size(), unsigned(at));
        return buf;
    }
    std::copy(file.begin(), file.end(), m.mem.begin() + at);
    m.pc = at;
    return "";
}

}  // namespace orvsim
