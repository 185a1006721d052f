#include "image_format.h"

#include <algorithm>
#include <cstdio>

namespace orv::img {

std::vector<std::uint8_t> encode_header(unsigned base, unsigned length) {
    std::vector<std::uint8_t> h(header_size);
    h[0] = magic[0];
    h[1] = magic[1];
    h[2] = std::uint8_t(base >> 8);
    h[3] = std::uint8_t(base);
    h[4] = std::uint8_t(length >> 8);
    h[5] = std::uint8_t(length);
    std::copy(std::begin(signature), std::end(signature), h.begin() + 6);
    return h;
}

ImageReading read_image(std::span<const std::uint8_t> file) {
    ImageReading r;
    char buf[120];
    auto problem = [&](auto... args) {
        std::snprintf(buf, sizeof buf, args...);
        r.problem = buf;
        return r;
    };
    if (file.size() >= 2 && (file[0] != magic[0] || file[1] != magic[1])) {
        // An object module or a library run as they are: say what links them.
        const char* what = file[0] == 0xFD && file[1] == 0xFD   ? ", an object module: orvbind links it into an image"
                           : file[0] == 0xFC && file[1] == 0xFC ? ", a library: orvbind links its members into an image"
                                                                : "";
        return problem("not an image: it begins with %02X %02X, not 80 08%s", file[0], file[1], what);
    }
    if (file.size() < header_size) return problem("image header cut short: %zu of %zu bytes", file.size(), header_size);
    if (!std::equal(std::begin(signature), std::end(signature), file.begin() + 6))
        return problem("%s", "not an image: the signature QK47 is missing");
    r.header_complete = true;
    r.base = unsigned(file[2]) << 8 | file[3];
    r.length = unsigned(file[4]) << 8 | file[5];
    if (r.length < header_size) return problem("the header gives the length %u, less than its own 10 bytes", r.length);
    std::size_t body = std::min<std::size_t>(file.size(), r.length) - header_size;
    r.bytes.assign(file.begin() + header_size, file.begin() + header_size + long(body));
    if (file.size() < r.length) return problem("image cut short: %zu of %u bytes", file.size(), r.length);
    if (file.size() > r.length) return problem("%zu bytes follow the image", file.size() - r.length);
    if (r.base + body > 0x10000)
        return problem("the image runs past $FFFF: %zu bytes from %04X", body, r.base);
    return r;
}

}  // namespace orv::img
