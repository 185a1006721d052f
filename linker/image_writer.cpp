// The executable image: a 10-byte header, then every module's code stream
// relocated; and the outputs, image and map, put in place whole or not at all.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/stat.h>

#include "linker.h"
#include "open_file.h"
#include "output_set.h"
#include "replace_file.h"
#include "run_files.h"

namespace orvbind {

using namespace orv::obj;

namespace {

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether path names a file that is an input: one read already, or unless
// every input has been read, one of the input list still to be read.
bool is_input(const Linker& L, const std::string& path, bool all_read) {
    if (L.inputs.holds(path)) return true;
    if (all_read) return false;
    for (const std::string& f : L.in_files)
        if (!f.empty() && (same_file(path, f) || same_file(path, ExpandLibPath(f)))) return true;
    return false;
}

// The image's debug file: IMAGE.dbg, or where that is an input (an object's
// own, as in orvbind -g -o prog.bin prog.obj) the image's whole name and
// .dbg, "prog.bin.dbg", where orvsim and orvdump look next.
std::string image_debug_name(const Linker& L) {
    std::string name = orv::dbg::dbg_name(L.out_name);
    if (is_input(L, name, true)) name = L.out_name + ".dbg";
    return name;
}

// Refuses, before anything is written, an image, map, debug or label file
// that would overwrite an input or another of them.
void check_output_names(Linker& L) {
    if (is_input(L, L.out_name, true)) link_fatal(L, "output file '%s' is also an input\n", L.out_name.c_str());
    std::vector<std::pair<const char*, std::string>> sides;  // what, path
    if (L.make_map) sides.emplace_back("map", map_name(L.out_name));
    if (L.write_debug) sides.emplace_back("debug", image_debug_name(L));
    if (!L.labels_name.empty()) sides.emplace_back("label", L.labels_name);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const auto& [what, path] = sides[i];
        if (path == L.out_name || same_file(path, L.out_name))
            link_fatal(L, "%s file '%s' would overwrite the output file\n", what, path.c_str());
        if (is_input(L, path, true))
            link_fatal(L, "%s file '%s' is also an input\n", what, path.c_str());
        for (std::size_t k = 0; k < i; ++k)
            if (path == sides[k].second || same_file(path, sides[k].second))
                link_fatal(L, "%s file '%s' would overwrite the %s file\n", what, path.c_str(), sides[k].first);
    }
}

// A new temporary file for an output, one of set; the open is traced as any
// other.
orv::ReplaceFile& open_output(Linker& L, orv::OutputSet& set, const std::string& path, mode_t mode, bool main,
                              bool trace) {
    if (trace) {
        std::printf("open('%s', %x)->", path.c_str(), unsigned(orv::access_write));
        std::fflush(stdout);
    }
    orv::ReplaceFile* f = nullptr;
    try {
        f = main ? &set.add_main(path, mode) : &set.add_side(path, mode);
    } catch (const orv::replace_error& e) {
        link_fatal(L, "Can't open '%s': %s\n", path.c_str(), std::strerror(e.error));
    }
    if (trace) std::printf("%d\n", f->fd());
    return *f;
}

// Writes the bytes into the output's temporary file.
void write_output(Linker& L, orv::ReplaceFile& f, std::string_view bytes) {
    try {
        f.out().write_block(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const orv::write_failed& e) {
        link_fatal(L, "Can't write '%s': %s\n", f.path().c_str(), e.what());
    }
}

// Puts the outputs in place together, the side outputs before the image: a
// failure before the renames leaves every old one as it was.
void commit_outputs(Linker& L, orv::OutputSet& set) {
    try {
        set.commit();
    } catch (const orv::replace_error& e) {
        const orv::ReplaceFile& f = *set.failed();
        if (e.stage == orv::replace_stage::rename)
            link_fatal(L, "Can't write '%s': %s (the new file stays in '%s')\n", f.path().c_str(),
                       std::strerror(e.error), e.file.c_str());
        link_fatal(L, "Can't write '%s': %s\n", f.path().c_str(), std::strerror(e.error));
    }
}

}  // namespace

void remove_stale_image(const Linker& L) {
    if (!is_input(L, L.out_name, false)) orv::remove_output(L.out_name);
}

namespace {

// Every symbol word and byte filled in, in the modules' bytes or in the
// fixed blocks'.
void apply_fixups(Linker& L, std::uint8_t* body, std::uint8_t* fixed) {
    for (const Fixup& f : L.fixups) {
        unsigned v = (f.addend + sym_value(L, *f.sym, *f.module)) & 0xFFFF;
        if (f.zeropage && v > 0xFF) zero_page_fault(L, f, v);
        std::uint8_t* at = (f.fixed ? fixed : body) + f.at;
        if (f.select == Select::word) {
            at[0] = std::uint8_t(v);
            at[1] = std::uint8_t(v >> 8);
        } else {
            at[0] = std::uint8_t(f.select == Select::high ? v >> 8 : v);
        }
    }
}

// The image of a link with fixed blocks, in its format: one run from the
// lowest byte to the highest (image, raw, prg) or only the pieces.
Bytes image_with_blocks(Linker& L, std::string_view name) {
    Bytes body = L.body, fixed = L.fixed_body;
    apply_fixups(L, body.data(), fixed.data());
    std::vector<orv::fmt::Segment> pieces = image_pieces(L, body, fixed);
    if (L.format == orv::fmt::Format::xex)
        for (const orv::fmt::Segment& p : pieces)
            if (p.address <= 0x2E1 && p.address + p.bytes.size() > 0x2E0)
                link_fatal(L, "image %s covers $02E0-$02E1, where an Atari executable keeps its run address\n",
                           L.out_name.c_str());
    if (L.format != orv::fmt::Format::image) return machine_file(L, pieces, name);
    orv::fmt::Segment all = orv::fmt::span_pieces(pieces, L.fill);
    std::uint64_t length = all.bytes.size() + image_header_size;
    if (length > image_max_length)
        link_fatal(L, "image %s too long: %llu bytes do not fit the 16-bit length of its header\n",
                   L.out_name.c_str(), static_cast<unsigned long long>(length));
    Bytes image = orv::img::encode_header(all.address, unsigned(length));
    image.insert(image.end(), all.bytes.begin(), all.bytes.end());
    return image;
}

}  // namespace

void write_outputs(Linker& L) {
    if (L.high_water > address_space)
        link_fatal(L,
                   "image %s does not fit below $10000: %llu bytes from base $%04x end at $%05llx\n",
                   L.out_name.c_str(), static_cast<unsigned long long>(L.high_water - L.base_addr),
                   unsigned(L.base_addr), static_cast<unsigned long long>(L.high_water));
    std::uint64_t length = L.high_water - L.base_addr + image_header_size;
    // Only the image's header limits its length to 16 bits.
    if (L.fixed.empty() && L.format == orv::fmt::Format::image && length > image_max_length)
        link_fatal(L, "image %s too long: %llu bytes do not fit the 16-bit length of its header\n",
                   L.out_name.c_str(), static_cast<unsigned long long>(length));
    // An Atari executable's run-address segment would load over the image's
    // own bytes at $02E0-$02E1: the file would not load as the image.
    if (L.format == orv::fmt::Format::xex && L.base_addr <= 0x2E1 && L.high_water > 0x2E0)
        link_fatal(L, "image %s covers $02E0-$02E1, where an Atari executable keeps its run address\n",
                   L.out_name.c_str());
    check_target_range(L);
    if (L.write_debug || !L.labels_name.empty()) load_module_debug(L, L.write_debug);
    check_output_names(L);

    // From here a failure to write leaves every old output as it was.
    L.link_started = false;
    orv::OutputSet set;
    orv::ReplaceFile& image_file = open_output(L, set, L.out_name, orv::linker_perms, true, L.verbose != 0);
    if (L.debug) std::printf("Modules :%d\n", int(L.modules.size()));
    const std::string& out = L.out_name;
    const std::size_t slash = out.rfind('/');
    const std::string_view name = std::string_view(out).substr(slash == std::string::npos ? 0 : slash + 1);
    Bytes image;
    if (!L.fixed.empty()) {
        image = image_with_blocks(L, name);
    } else {
        image = orv::img::encode_header(unsigned(L.base_addr), unsigned(length));
        image.insert(image.end(), L.body.begin(), L.body.end());
        apply_fixups(L, image.data() + image_header_size, nullptr);
        if (L.format != orv::fmt::Format::image) {
            const orv::fmt::Segment all[1] = {{unsigned(L.base_addr), Bytes(image.begin() + image_header_size, image.end())}};
            image = machine_file(L, all, name);
        }
    }

    if (L.undef_count) report_undefined_uses(L);

    // The debug and label files describe the image; written only with it,
    // and put in place before it.
    orv::ReplaceFile *debug_file = nullptr, *labels_file = nullptr;
    std::string debug_text, labels_text;
    if (L.write_debug || !L.labels_name.empty()) {
        const orv::dbg::DebugInfo info =
            image_debug(L, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
        if (L.write_debug) {
            debug_file = &open_output(L, set, image_debug_name(L), 0666, false, false);
            debug_text = orv::dbg::write_dbg(info);
        }
        if (!L.labels_name.empty()) {
            labels_file = &open_output(L, set, L.labels_name, 0666, false, false);
            labels_text = vice_labels_text(info);
        }
    }

    orv::ReplaceFile* map_file = nullptr;
    std::string map;
    if (L.make_map) {
        std::string name = map_name(L.out_name);
        map_file = &open_output(L, set, name, 0666, false, false);
        if (L.debug) std::printf("map '%s'->%x\n", name.c_str(), unsigned(map_file->fd()));
        map = map_text(L);
    }

    // A failed link leaves no image (unless -k keeps it), and none from an
    // earlier run either; the map, which shows what went wrong, is written.
    bool failed = L.undef_count || L.multiple_count;
    // Links writing one image take turns from here to the last rename, so
    // that the image and the map in place always come from one link. (The
    // lock is taken after the files are made, so that their descriptors
    // are the ones the trace has always shown.)
    orv::Lock lock = orv::lock_output_name(L.out_name);
    if (failed && !L.keep_image) {
        for (orv::ReplaceFile* f : {debug_file, labels_file, &image_file})
            if (f) f->discard();
        orv::OutputSet map_only;
        if (map_file) map_only.side(*map_file);
        remove_stale_image(L);
        if (map_file) write_output(L, *map_file, map);
        commit_outputs(L, map_only);
        return;
    }
    if (debug_file) write_output(L, *debug_file, debug_text);
    if (labels_file) write_output(L, *labels_file, labels_text);
    if (map_file) write_output(L, *map_file, map);
    write_output(L, image_file, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    commit_outputs(L, set);
}

}  // namespace orvbind
