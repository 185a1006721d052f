// Writing the new library and putting it in the old one's place.
//
// The complete new library is written to a temporary file and flushed to
// disk first; only then does one rename replace the library. At every moment
// the library path holds either the complete old library or the complete new
// one, and the old library is never removed beforehand.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fatal.h"
#include "open_file.h"
#include "stow.h"

namespace stow {

namespace {

// Member data is streamed, never held whole.
constexpr std::size_t chunk_size = 64;

// Moves size bytes from in to out (or discards them when out is null), one
// chunk at a time. Returns false when the input ends first.
bool stream_bytes(orv::InFile& in, orv::OutFile* out, std::uint64_t size) {
    std::array<std::uint8_t, chunk_size> buf;
    while (size > 0) {
        std::size_t c = std::size_t(std::min<std::uint64_t>(size, buf.size()));
        if (in.read_some(buf.data(), c) != c) return false;
        if (out) out->write_block(buf.data(), c);
        size -= c;
    }
    return true;
}

bool same_file_p(const struct stat& a, const std::string& path) {
    struct stat b;
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when creating the temporary file in the current directory would
// truncate one of the files the new library is read from.
bool tmp_is_a_source_p(const Run& run) {
    struct stat st;
    if (::stat(tmp_name, &st) != 0) return false;
    if (run.lib_file.is_open()) {
        struct stat lib;
        if (fstat(run.lib_file.fd(), &lib) == 0 && lib.st_dev == st.st_dev && lib.st_ino == st.st_ino)
            return true;
    }
    for (const member_rec& rec : run.member_list)
        if (rec.is_new && same_file_p(st, rec.path)) return true;
    return false;
}

// Gives a file that becomes the library the librarian's permission bits
// (less the umask), whatever mode it was created or left with.
void set_library_mode(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, orv::librarian_perms & ~mask);
}

// Creates a new, uniquely named file in the library's own directory, with
// the librarian's permission bits. Returns the descriptor or -1.
int create_beside(const std::string& lib_path, std::string& path) {
    std::filesystem::path dir = std::filesystem::path(lib_path).parent_path();
    std::string tmpl = (dir.empty() ? std::filesystem::path("orvstow.tmp.XXXXXX")
                                    : dir / "orvstow.tmp.XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return -1;
    set_library_mode(fd);
    path = buf.data();
    return fd;
}

void copy_added_file(const member_rec& rec, orv::OutFile& out) {
    int fd = orv::open_file(rec.path, orv::access_read, orv::librarian_open(true));
    orv::InFile in(fd);
    // The member must be exactly the size its directory entry records.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != rec.size)
        orv::fatal("%s changed size while being added", rec.path.c_str());
    if (!stream_bytes(in, &out, rec.size)) orv::fatal("Can't read all of %s", rec.path.c_str());
    if (!in.at_eof()) orv::fatal("%s changed size while being added", rec.path.c_str());
}

void copy_library_member(Run& run, const member_rec& rec, orv::OutFile* out) {
    if (!stream_bytes(run.lib_file, out, rec.size))
        orv::fatal("Library %s is damaged: it ends inside member %s", run.lib_path.c_str(),
                   orv::lib::trim_name(rec.name).c_str());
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
        std::string n = orv::lib::trim_name(rec.name);
        if (rec.disposition != keep) {
            std::fprintf(stderr, "%s %s\n", rec.disposition == replaced ? "Replacing" : "Deleting", n.c_str());
            if (!rec.is_new) copy_library_member(run, rec, nullptr);
        } else if (rec.is_new) {
            std::fprintf(stderr, "Adding %s\n", n.c_str());
            copy_added_file(rec, out);
        } else {
            std::fprintf(stderr, "Copying %s\n", n.c_str());
            copy_library_member(run, rec, &out);
        }
    }
}

// Copies the finished temporary file into a new file beside the library and
// renames that over it. Returns "" on success, else why it failed.
std::string replace_from_beside(const std::string& lib_path, const std::string& tmp_path) {
    std::string beside;
    int fd = create_beside(lib_path, beside);
    if (fd < 0) return std::strerror(errno);
    std::string why;
    try {
        orv::OutFile out(fd);
        orv::InFile in(orv::open_file(tmp_path, orv::access_read, orv::librarian_open(false)));
        struct stat st;
        if (!in.is_open() || fstat(in.fd(), &st) != 0 || !stream_bytes(in, &out, std::uint64_t(st.st_size)))
            throw orv::write_failed("cannot read back " + tmp_path);
        out.sync();
        out.close();
        if (std::rename(beside.c_str(), lib_path.c_str()) == 0) return "";
        why = std::strerror(errno);
    } catch (const orv::write_failed& e) {
        why = e.what();
    }
    ::unlink(beside.c_str());
    return why;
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

    std::string tmp_path = tmp_name;
    int fd;
    if (tmp_is_a_source_p(run)) {
        // Truncating "orvstow.tmp" would destroy input; write elsewhere.
        fd = create_beside(run.lib_path, tmp_path);
        if (fd < 0) orv::fatal("Can't open '%s'\n", tmp_name);
    } else {
        fd = orv::open_file(tmp_name, orv::access_write, orv::librarian_open(true));
        // An "orvstow.tmp" left behind keeps its old mode when reopened.
        set_library_mode(fd);
    }

    try {
        orv::OutFile out(fd);
        write_library(run, out);
        out.sync();
        out.close();
    } catch (const orv::write_failed& e) {
        orv::fatal("Can't write %s: %s; %s is unchanged", tmp_path.c_str(), e.what(), run.lib_path.c_str());
    }
    run.lib_file.close();

    if (std::rename(tmp_path.c_str(), run.lib_path.c_str()) == 0) return;
    int err = errno;
    std::string why = std::strerror(err);
    if (err == EXDEV) {
        // The library lies on another file system: a rename can only replace
        // it from a file in its own directory.
        why = replace_from_beside(run.lib_path, tmp_path);
        if (why.empty()) {
            ::unlink(tmp_path.c_str());
            return;
        }
    }
    orv::fatal("Can't replace %s (%s); it is unchanged and its new contents are in %s", run.lib_path.c_str(),
               why.c_str(), tmp_path.c_str());
}

}  // namespace stow
