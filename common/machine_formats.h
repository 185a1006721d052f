// The file formats real machines and their tools load, besides the
// toolchain's own image: raw bytes, Commodore PRG, Intel HEX, Motorola
// S-records, Atari executables and NES cartridges (iNES). orvbind writes them from the linked bytes
// and their base address; orvsim reads them back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::fmt {

enum class Format { image, raw, prg, ihex, srec, xex, ines };

// Every format with its name (as -f takes it) and the extension of a file
// of that format.
struct FormatName {
    Format format;
    const char* name;
    const char* extension;
};
inline constexpr FormatName formats[] = {
    {Format::image, "image", ".com"}, {Format::raw, "raw", ".bin"},  {Format::prg, "prg", ".prg"},
    {Format::ihex, "ihex", ".hex"},   {Format::srec, "srec", ".s19"}, {Format::xex, "xex", ".xex"},
    {Format::ines, "ines", ".nes"},
};

// The format of a name, compared without regard to case.
std::optional<Format> parse_format(std::string_view name);
const char* format_name(Format f);
const char* format_extension(Format f);
// "image, raw, prg, ihex, srec, xex, ines", for messages.
std::string known_formats();

// The file of format f for bytes loaded at base. name is what an S-record
// header calls the image; crlf ends the lines of the text formats with CR LF
// instead of LF. The image format is not written here (it has its header of
// its own, orv::img; a NES cartridge takes more than the bytes, orv::ines).
std::vector<std::uint8_t> encode(Format f, unsigned base, std::span<const std::uint8_t> bytes,
                                 std::string_view name, bool crlf);

// A file read back: the runs of bytes it loads and where execution starts.
struct Segment {
    unsigned address = 0;
    std::vector<std::uint8_t> bytes;
};
struct Loaded {
    std::vector<Segment> segments;
    std::optional<unsigned> start;  // the start address the file gives, if any
    std::string problem;            // empty when the file is whole and fits below $10000
};

// A file of format f that loads every piece at its address; the pieces are
// in address order and do not overlap. The raw and PRG formats are one run
// from the lowest to the highest byte, the gaps filled with fill; Intel HEX,
// S-records and Atari files write only the pieces, and give start as the
// start address. encode above is this for the one piece at base.
std::vector<std::uint8_t> encode_pieces(Format f, std::span<const Segment> pieces, unsigned start,
                                        std::string_view name, bool crlf, unsigned fill);
// The pieces as one run from the first's address, gaps filled with fill.
Segment span_pieces(std::span<const Segment> pieces, unsigned fill);
// The pieces with those that meet joined and the empty ones left out.
std::vector<Segment> join_pieces(std::span<const Segment> pieces);

// The format a file's first bytes show: image, xex, ihex, srec or ines; none for
// files that carry no mark of their own (raw, prg).
std::optional<Format> detect(std::span<const std::uint8_t> file);

// Reads a PRG, Intel HEX, S-record, Atari or iNES file. (Raw files need an
// address and images have their own reader.)
Loaded decode(Format f, std::span<const std::uint8_t> file);

}  // namespace orv::fmt
