#include "loader.h"

#include <algorithm>
#include <cstdio>

#include "image_format.h"

namespace orvsim {

std::string load_image(Machine& m, std::span<const std::uint8_t> file) {
    const orv::img::ImageReading image = orv::img::read_image(file);
    if (!image.problem.empty()) return image.problem;
    std::copy(image.bytes.begin(), image.bytes.end(), m.mem.begin() + image.base);
    m.pc = static_cast<std::uint16_t>(image.base);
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

std::string load_machine_file(Machine& m, orv::fmt::Format format, std::span<const std::uint8_t> file) {
    const orv::fmt::Loaded loaded = orv::fmt::decode(format, file);
    if (!loaded.problem.empty()) return loaded.problem;
    for (const orv::fmt::Segment& s : loaded.segments)
        std::copy(s.bytes.begin(), s.bytes.end(), m.mem.begin() + s.address);
    if (loaded.start)
        m.pc = static_cast<std::uint16_t>(*loaded.start);
    else if (!loaded.segments.empty())
        m.pc = static_cast<std::uint16_t>(loaded.segments.front().address);
    return "";
}

}  // namespace orvsim
