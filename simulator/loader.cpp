/*
 * Puts a program's bytes into the simulated memory and points pc at where it starts. load_program
 * settles the format, refuses a file that is too long and hands over to load_image or
 * load_machine_file; load_raw stands apart, because its address has to come from the caller. Each
 * loader looks for a problem before its first copy, and an empty string returned means success.
 */
#include "loader.h"

#include <algorithm>
#include <cctype>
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
    // The sum is made in size_t and cannot wrap at 16 bits: one byte at $FFFF gives 0x10000 and
    // fits, two give 0x10001 and are refused.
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
    // Segments are copied in the order decoded, so where two overlap the later one wins.
    for (const orv::fmt::Segment& s : loaded.segments)
        std::copy(s.bytes.begin(), s.bytes.end(), m.mem.begin() + s.address);
    // With neither a start address nor a segment, pc keeps its old value.
    if (loaded.start)
        m.pc = static_cast<std::uint16_t>(*loaded.start);
    else if (!loaded.segments.empty())
        m.pc = static_cast<std::uint16_t>(loaded.segments.front().address);
    return "";
}

namespace {

bool ends_with_prg(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    // The cast keeps a negative char from reaching tolower, which is undefined for it.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".prg";
}

}  // namespace

std::string load_program(Machine& m, std::span<const std::uint8_t> file, const std::string& name,
                         std::optional<orv::fmt::Format> format) {
    if (!format) format = orv::fmt::detect(file);
    if (!format) format = ends_with_prg(name) ? orv::fmt::Format::prg : orv::fmt::Format::image;
    // Files of bytes hold no more than the address space (and a little
    // framing); the text formats take more room.
    const bool text = *format == orv::fmt::Format::ihex || *format == orv::fmt::Format::srec;
    if (!text && *format != orv::fmt::Format::xex && file.size() > 0x10000)
        return "longer than " + std::to_string(0x10000) + " bytes";
    switch (*format) {
    case orv::fmt::Format::raw: return "raw memory needs the address to load it at";
    case orv::fmt::Format::image: return load_image(m, file);
    default: return load_machine_file(m, *format, file);
    }
}

}  // namespace orvsim
