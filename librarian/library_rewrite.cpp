// Writing the new library and putting it in the old one's place.
//
// The complete new library is written to a temporary file of its own beside
// the library (see ReplaceFile), flushed to disk, and renamed over the
// library in one step while the library is locked. At every moment the
// library path holds either the complete old library or the complete new
// one; a run that fails leaves the old one and no temporary file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "fatal.h"
#include "open_file.h"
#include "replace_file.h"
#include "stow.h"

namespace stow {

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

// Moves size bytes from in to out (or discards them when out is null)
// through the run's buffer. Returns false when the input ends first.
bool stream_bytes(Run& run, orv::InFile& in, orv::OutFile* out, std::uint64_t size) {
    if (run.buffer.size() < buffer_size) run.buffer.resize(buffer_size);
    while (size > 0) {
        std::size_t c = std::size_t(std::min<std::uint64_t>(size, run.buffer.size()));
        if (!out) {
            in.skip_bytes(c);
        } else {
            if (in.read_some(run.buffer.data(), c) != c) return false;
            out->write_block(run.buffer.data(), c);
        }
        size -= c;
    }
    return true;
}

void copy_added_file(Run& run, const member_rec& rec, orv::OutFile& out) {
    int fd = orv::open_file(rec.path, orv::access_read, orv::librarian_open(true));
    orv::InFile in(fd);
    // The member must be exactly the size its directory entry records.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != rec.size)
        orv::fatal("%s changed size while being added", rec.path.c_str());
    if (!stream_bytes(run, in, &out, rec.size)) orv::fatal("Can't read all of %s", rec.path.c_str());
    if (!in.at_eof()) orv::fatal("%s changed size while being added", rec.path.c_str());
}

void copy_library_member(Run& run, const member_rec& rec, orv::OutFile* out) {
    bool whole;
    try {
        whole = stream_bytes(run, run.lib_file, out, rec.size);
    } catch (const orv::damaged_file&) {
        whole = false;
    }
    if (!whole)
        orv::fatal("Library %s is damaged: it ends inside member %s", run.lib_path.c_str(),
                   std::string(match_name(rec.name)).c_str());
}

// One progress line on standard error (buffered there).
void progress(const char* what, const member_rec& rec) {
    std::string_view n = match_name(rec.name);
    std::fputs(what, stderr);
    std::fwrite(n.data(), 1, n.size(), stderr);
    std::fputc('\n', stderr);
}

// Header, directory and member data, in list order.
void write_library(Run& run, orv::OutFile& out) {
    unsigned kept = 0;
    for (const member_rec& rec : run.member_list) kept += rec.disposition == keep;
    out.put_word(orv::lib::magic);
    out.put_word(orv::lib::header_word1);
    out.put_word(kept);
    out.put_word(orv::lib::header_word3);
    for (const member_rec& rec : run.member_list) {
        if (rec.disposition != keep) continue;
        out.write_block(rec.name.data(), rec.name.size());
        out.put_word(rec.size);
    }
    for (const member_rec& rec : run.member_list) {
        if (rec.disposition != keep) {
            progress(rec.disposition == replaced ? "Replacing " : "Deleting ", rec);
            if (!rec.is_new) copy_library_member(run, rec, nullptr);
        } else if (rec.is_new) {
            progress("Adding ", rec);
            copy_added_file(run, rec, out);
        } else {
            progress("Copying ", rec);
            copy_library_member(run, rec, &out);
        }
    }
}

// Creates the new library's file beside the library, refusing a library
// that this user could not write in place.
std::unique_ptr<orv::ReplaceFile> begin_replacement(const Run& run) {
    try {
        return std::make_unique<orv::ReplaceFile>(run.lib_path, orv::librarian_perms);
    } catch (const orv::replace_error& e) {
        if (e.stage == orv::replace_stage::in_place)
            orv::fatal("Can't replace %s (%s); it is unchanged", run.lib_path.c_str(), std::strerror(e.error));
        orv::fatal("Can't open '%s': %s\n", e.file.c_str(), std::strerror(e.error));
    }
}

}  // namespace

void rewrite_lib(Run& run) {
    // A pipe or device read as a library must not be replaced by a file.
    struct stat lib;
    if (run.lib_file.is_open() && (fstat(run.lib_file.fd(), &lib) != 0 || !S_ISREG(lib.st_mode)))
        orv::fatal("Library %s is not a regular file; it is not replaced", run.lib_path.c_str());

    std::size_t kept = 0;
    for (const member_rec& rec : run.member_list) kept += rec.disposition == keep;
    if (kept > orv::lib::max_members)
        orv::fatal("Too many members: a library holds at most %u", orv::lib::max_members);

    std::unique_ptr<orv::ReplaceFile> replacement = begin_replacement(run);
    orv::ReplaceFile& f = *replacement;
    try {
        write_library(run, f.out());
    } catch (const orv::write_failed& e) {
        orv::fatal("Can't write '%s': %s; %s is unchanged", f.temp_path().c_str(), e.what(), run.lib_path.c_str());
    }
    try {
        f.commit();
    } catch (const orv::replace_error& e) {
        const char* why = std::strerror(e.error);
        if (e.stage == orv::replace_stage::rename)
            orv::fatal("Can't replace %s (%s); it is unchanged and its new contents are in %s", run.lib_path.c_str(),
                       why, f.temp_path().c_str());
        if (e.stage == orv::replace_stage::write)
            orv::fatal("Can't write '%s': %s; %s is unchanged", f.temp_path().c_str(), why, run.lib_path.c_str());
        orv::fatal("Can't sync the folder %s (%s); %s is replaced but may not survive a power loss", e.file.c_str(),
                   why, run.lib_path.c_str());
    }
    // Only now may a waiting update read the library.
    run.lib_file.close();
    run.folder_lock.release();
}

}  // namespace stow
