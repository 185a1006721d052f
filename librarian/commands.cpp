// The four commands: add, delete, list and version.
//
// An add or delete changes the library only when every file can be added
// and every name matches a member: otherwise the run fails (status 1) and
// the library stays as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_io.h"
#include "fatal.h"
#include "object_format.h"
#include "stow.h"

namespace stow {

namespace {

// Whether the regular file f begins as an object module does: at least
// the 10-byte header, and the word FDFD first.
bool object_module_p(const std::string& f, const struct stat& st) {
    if (st.st_size < off_t(orv::obj::header_size)) return false;
    int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // the copy reports why it cannot be read
    std::uint8_t word[2] = {};
    ssize_t n;
    do n = ::read(fd, word, 2);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n < 0 || (n == 2 && orv::obj::module_magic_p(orv::word_at(word)));
}

// Checks one file to add; prints why it cannot be a member and returns
// false, or returns true with its size. line_open tells whether the last
// message printed ended without a newline. lib is the library's status
// when it exists (else null): it can never be a member of itself.
bool addable_p(const std::string& f, std::uint16_t& size, bool& line_open, const struct stat* lib) {
    struct stat st;
    if (::stat(f.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            std::fprintf(stderr, "%s not found", f.c_str());
            line_open = true;  // the classic warning ends without a newline
        } else {
            std::fprintf(stderr, "Can't open '%s': %s\n", f.c_str(), std::strerror(errno));
            line_open = false;
        }
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "%s is not a regular file\n", f.c_str());
        line_open = false;
        return false;
    }
    if (st.st_size > static_cast<off_t>(orv::lib::max_member_size)) {
        std::fprintf(stderr, "%s is too big to be a member (%lld bytes; at most %zu)\n", f.c_str(),
                     static_cast<long long>(st.st_size), orv::lib::max_member_size);
        line_open = false;
        return false;
    }
    if (lib && st.st_dev == lib->st_dev && st.st_ino == lib->st_ino) {
        std::fprintf(stderr, "%s is the library itself\n", f.c_str());
        line_open = false;
        return false;
    }
    if (!object_module_p(f, st)) {
        std::fprintf(stderr, "%s is not an object module\n", f.c_str());
        line_open = false;
        return false;
    }
    if (member_name(f).empty()) {
        std::fprintf(stderr, "%s gives no member name\n", f.c_str());
        line_open = false;
        return false;
    }
    size = std::uint16_t(st.st_size);
    return true;
}

}  // namespace

void do_add(Run& run, const std::vector<std::string>& files) {
    if (files.empty()) orv::fatal("Add what files?");
    open_lib(run, false, true);
    struct stat lib;
    bool lib_known = run.lib_file.is_open() && ::fstat(run.lib_file.fd(), &lib) == 0;
    bool failed = false;
    bool line_open = false;
    for (const std::string& f : files) {
        std::uint16_t size = 0;
        if (!addable_p(f, size, line_open, lib_known ? &lib : nullptr))
            failed = true;
        else if (!failed)
            add_member(run, f, size);
    }
    // The summary starts a line of its own even after a warning without one.
    if (failed) orv::fatal(line_open ? "\nNo files added" : "No files added");
    rewrite_lib(run);
}

void do_delete(Run& run, const std::vector<std::string>& names) {
    if (names.empty()) orv::fatal("Delete what files?");
    open_lib(run, true, true);
    int matched = 0, missing = 0;
    for (const std::string& n : names) {
        // By the name an add would store, or as stored whole by older libraries.
        std::string name = member_name(n), whole = stored_whole(n);
        int found = name.empty() ? 0 : mark_members(run, name, deleted);
        if (!whole.empty() && whole != name) found += mark_members(run, whole, deleted);
        if (found == 0) {
            std::fprintf(stderr, "Library contains no member %s\n", n.c_str());
            ++missing;
        } else {
            ++matched;
        }
    }
    if (missing > 0) orv::fatal(matched > 0 ? "No members deleted" : "No members matched");
    rewrite_lib(run);
}

void do_list(Run& run) {
    // Only the directory is needed: a library cut short inside its members
    // is listed, and then reported.
    open_lib(run, true, false, true);
    run.lib_file.close();
    std::printf("  Library %s\n", run.lib_path.c_str());
    std::printf("  ------------  -----\n");
    for (const member_rec& rec : run.member_list) {
        // The field as stored; a zero byte inside it ends the text.
        char field[orv::lib::name_size + 1] = {};
        std::memcpy(field, rec.name.data(), rec.name.size());
        std::printf("  %12s  %5d\n", field, int(rec.size));
    }
    if (!run.damage.empty()) orv::fatal("%s", run.damage.c_str());
}

void do_version() { std::printf("Orvstow v %s\n", version); }

}  // namespace stow
