#include "ines_format.h"

#include <algorithm>
#include <cstdio>

namespace orv::ines {

namespace {

constexpr unsigned prg_start = 0x8000;
constexpr unsigned flag_vertical = 0x01;
constexpr unsigned flag_trainer = 0x04;  // 512 bytes before PRG-ROM
constexpr std::size_t trainer_size = 512;

}  // namespace

std::string encode(unsigned base, std::span<const std::uint8_t> bytes, const Cartridge& cart,
                   std::vector<std::uint8_t>& out) {
    char why[160];
    const unsigned end = unsigned(base + bytes.size());
    if (base < prg_start || end > 0x10000) {
        std::snprintf(why, sizeof why,
                      "a NES cartridge's PRG-ROM is $8000-$FFFF: the image's %zu bytes from $%04X do not lie there",
                      bytes.size(), base);
        return why;
    }
    if (cart.chr && cart.chr->size() != chr_bank) {
        std::snprintf(why, sizeof why, "the CHR-ROM of mapper 0 is one bank of %u bytes, not %zu", chr_bank,
                      cart.chr->size());
        return why;
    }
    const unsigned banks = base >= prg_start + prg_bank ? 1 : 2;
    const unsigned from = 0x10000 - banks * prg_bank;
    out.assign(magic, magic + 4);
    out.push_back(std::uint8_t(banks));
    out.push_back(cart.chr ? 1 : 0);
    out.push_back(cart.mirroring == Mirroring::vertical ? flag_vertical : 0);  // mapper 0
    out.resize(header_size, 0);
    out.resize(header_size + banks * prg_bank, std::uint8_t(cart.fill));
    std::copy(bytes.begin(), bytes.end(), out.begin() + long(header_size + base - from));
    if (cart.chr) out.insert(out.end(), cart.chr->begin(), cart.chr->end());
    return "";
}

fmt::Loaded decode(std::span<const std::uint8_t> file) {
    fmt::Loaded r;
    char why[160];
    if (file.size() < 4 || !std::equal(magic, magic + 4, file.begin())) {
        r.problem = "not an iNES file: it does not begin with \"NES\" $1A";
        return r;
    }
    if (file.size() < header_size) {
        std::snprintf(why, sizeof why, "cut short: the iNES header is %zu bytes, the file holds %zu", header_size,
                      file.size());
        r.problem = why;
        return r;
    }
    const unsigned banks = file[4];
    const unsigned mapper = (file[6] >> 4) | (file[7] & 0xF0);
    if (mapper != 0) {
        std::snprintf(why, sizeof why, "mapper %u: only mapper 0 (no bank switching) is run here", mapper);
        r.problem = why;
        return r;
    }
    if (banks != 1 && banks != 2) {
        std::snprintf(why, sizeof why, "%u PRG-ROM banks: mapper 0 has one or two", banks);
        r.problem = why;
        return r;
    }
    const std::size_t prg_at = header_size + ((file[6] & flag_trainer) ? trainer_size : 0);
    const std::size_t prg_size = std::size_t(banks) * prg_bank;
    const std::size_t want = prg_at + prg_size + std::size_t(file[5]) * chr_bank;
    if (file.size() < want) {
        std::snprintf(why, sizeof why, "cut short: its header gives %zu bytes, the file holds %zu", want,
                      file.size());
        r.problem = why;
        return r;
    }
    const auto prg = file.subspan(prg_at, prg_size);
    for (unsigned at = prg_start; at < 0x10000; at += unsigned(prg_size))
        r.segments.push_back({at, std::vector<std::uint8_t>(prg.begin(), prg.end())});
    r.start = prg[prg_size - 4] | unsigned(prg[prg_size - 3]) << 8;
    return r;
}

}  // namespace orv::ines
