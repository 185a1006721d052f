// The machine a link is for (-t): its defaults, where its programs may lie,
// and the files of the formats other than the image: a ROM written whole,
// a NES cartridge with its CHR-ROM.
#include <cstdio>

#include "linker.h"

namespace orvbind {

bool choose_target(Linker& L, const std::string& name) {
    if (name == "help") {
        std::printf("The targets of -t (--target); each picks the start-up module and the library in\n"
                    "its folder of %s, the base address and the output format:\n%s",
                    installed_lib_dir().empty() ? "lib/orv" : installed_lib_dir().c_str(),
                    orv::target::help_text().c_str());
        return false;
    }
    const orv::target::Target* t = orv::target::find(name);
    if (!t)
        link_fatal(L, "unknown target '%s': the targets are %s (-t help describes them)\n", name.c_str(),
                   orv::target::known_names().c_str());
    L.target = t;
    return true;
}

void apply_target(Linker& L) {
    const orv::target::Target& t = *L.target;
    if (!L.base_given) L.base_addr = t.base;
    if (!L.format_given) L.format = t.format;
    if (!L.fill_given) L.fill = t.fill;
    if (!L.zp_given) {
        L.zp_low = t.zp_lo;
        L.zp_high = t.zp_hi;
    }
    if (!L.in_files.empty() && !L.in_files[0].empty()) L.in_files[0] = support_name(L, runtime_name);
    if (L.format != orv::fmt::Format::ines && (!L.chr_name.empty() || L.mirroring_given))
        link_fatal(L, "--chr and --mirror make a NES cartridge: they go with -f ines (or -t nes)\n");
}

std::string support_name(const Linker& L, const char* name) {
    const char* folder = L.target->folder;
    return *folder ? std::string(folder) + "/" + name : std::string(name);
}

std::uint64_t bss_origin(const Linker& L) { return L.target->ram_lo ? L.target->ram_lo : L.high_water; }

void check_target_ram(Linker& L) {
    const orv::target::Target& t = *L.target;
    // Behind the program (the C64) the data has the program's own area: past
    // it lie the ROMs, whose RAM a program cannot read back.
    const unsigned lo = t.ram_lo ? t.ram_lo : t.code_lo, hi = t.ram_lo ? t.ram_hi : t.code_hi;
    if (hi == 0xFFFF || L.bss_end <= L.bss_start || L.bss_end <= std::uint64_t(hi) + 1) return;
    link_fatal(L, "the uninitialised data $%04X-$%04llX does not fit in the %s's RAM, $%04X-$%04X\n",
               unsigned(L.bss_start), static_cast<unsigned long long>(L.bss_end - 1), t.name, lo, hi);
}

void check_target_range(Linker& L) {
    const orv::target::Target& t = *L.target;
    auto check = [&](const char* what, const std::string& who, std::uint64_t lo, std::uint64_t end) {
        if (lo >= t.code_lo && end <= std::uint64_t(t.code_hi) + 1) return;
        link_fatal(L, "the %s%s $%04X-$%04llX do%s not lie where the %s's programs go, $%04X-$%04X\n", what,
                   who.c_str(), unsigned(lo), static_cast<unsigned long long>(end - 1), *what == 'p' ? "" : "es",
                   t.name, t.code_lo, t.code_hi);
    };
    if (L.high_water > L.base_addr || L.fixed.empty()) check("program's bytes", "", L.base_addr, L.high_water);
    for (const FixedPlace& b : L.fixed)
        if (b.size) check("fixed block of ", b.module->name, b.address, std::uint64_t(b.address) + b.size);
}

Bytes machine_file(Linker& L, std::span<const orv::fmt::Segment> pieces, std::string_view name) {
    const orv::target::Target& t = *L.target;
    std::vector<orv::fmt::Segment> whole;
    if (t.rom_image) {
        // The ROM as a programmer burns it: every byte from its first address.
        whole.push_back({t.code_lo, Bytes(t.code_hi - t.code_lo + 1, std::uint8_t(L.fill))});
        for (const orv::fmt::Segment& p : pieces)
            std::copy(p.bytes.begin(), p.bytes.end(), whole[0].bytes.begin() + (p.address - t.code_lo));
        pieces = whole;
    }
    if (L.format != orv::fmt::Format::ines)
        return orv::fmt::encode_pieces(L.format, orv::fmt::join_pieces(pieces), unsigned(L.base_addr), name, L.crlf,
                                       L.fill);
    const orv::fmt::Segment all = orv::fmt::span_pieces(pieces, L.fill);
    orv::ines::Cartridge cart;
    cart.mirroring = L.mirroring;
    cart.fill = L.fill;
    if (!L.chr_name.empty()) cart.chr = read_input(L, L.chr_name);
    Bytes out;
    if (const std::string why = orv::ines::encode(all.address, all.bytes, cart, out); !why.empty())
        link_fatal(L, "can't make %s: %s\n", L.out_name.c_str(), why.c_str());
    return out;
}

}  // namespace orvbind
