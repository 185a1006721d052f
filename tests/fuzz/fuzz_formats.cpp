// The machine-file formats both ways. The readers take the input as each
// format; every segment they give must lie below $10000. The input's bytes
// written at the base the option byte's high half gives ($xx00) must be
// told by their first bytes and read back as the same bytes at the same
// addresses, starting at the base; from $8000 up, also as a NES cartridge.
#include <array>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "ines_format.h"
#include "machine_formats.h"

namespace {

using orv::fmt::Format;

void check_read(const orv::fmt::Loaded& r) {
    for (const orv::fmt::Segment& s : r.segments)
        if (s.address + s.bytes.size() > 0x10000) std::abort();
    if (r.start && *r.start > 0xFFFF) std::abort();
}

void check_round_trip(Format f, unsigned base, std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> file = orv::fmt::encode(f, base, bytes, "FUZZ", base & 0x100);
    if (f != Format::prg && orv::fmt::detect(file) != f) std::abort();
    const orv::fmt::Loaded r = orv::fmt::decode(f, file);
    if (!r.problem.empty() || !r.start || *r.start != base) std::abort();
    check_read(r);
    // The bytes as a loader leaves them in memory, -1 where nothing went.
    std::vector<int> mem(0x10000, -1);
    for (const orv::fmt::Segment& s : r.segments)
        for (std::size_t i = 0; i < s.bytes.size(); ++i) mem[s.address + i] = s.bytes[i];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned at = base + unsigned(i);
        // An Atari file's run address is a segment of its own over $02E0.
        if (f == Format::xex && (at == 0x2E0 || at == 0x2E1)) continue;
        if (mem[at] != bytes[i]) std::abort();
    }
}

// A NES cartridge of the bytes from $8000 up: read back, its PRG-ROM holds
// them where they were put.
void check_ines(unsigned base, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> file;
    if (!orv::ines::encode(base, bytes, {}, file).empty()) {
        if (base >= 0x8000) std::abort();
        return;
    }
    if (orv::fmt::detect(file) != Format::ines) std::abort();
    const orv::fmt::Loaded r = orv::fmt::decode(Format::ines, file);
    if (!r.problem.empty() || !r.start) std::abort();
    check_read(r);
    std::vector<int> mem(0x10000, -1);
    for (const orv::fmt::Segment& s : r.segments)
        for (std::size_t i = 0; i < s.bytes.size(); ++i) mem[s.address + i] = s.bytes[i];
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (mem[base + i] != bytes[i]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    for (Format f : {Format::prg, Format::ihex, Format::srec, Format::xex, Format::ines})
        check_read(orv::fmt::decode(f, file));
    orv::fmt::detect(file);
    const unsigned base = unsigned(data[0]) << 8;
    const std::span<const std::uint8_t> bytes = file.first(std::min<std::size_t>(file.size(), 0x10000 - base));
    for (Format f : {Format::prg, Format::ihex, Format::srec, Format::xex}) check_round_trip(f, base, bytes);
    check_ines(base, bytes);
    return 0;
}
