// Reading the library directory into the member list, and marking members.
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "fatal.h"
#include "open_file.h"
#include "stow.h"

namespace stow {

namespace {

// Makes sure the file holds every member byte that its directory announces,
// so that a damaged library is refused before anything is written.
void check_member_data(const Run& run) {
    struct stat st;
    if (fstat(run.lib_file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::uint64_t end = orv::lib::header_size + orv::lib::dir_entry_size * run.member_list.size();
    for (const member_rec& rec : run.member_list) {
        end += rec.size;
        if (end > std::uint64_t(st.st_size))
            orv::fatal("Library %s is damaged: it ends inside member %s", run.lib_path.c_str(),
                       orv::lib::trim_name(rec.name).c_str());
    }
}

}  // namespace

void open_lib(Run& run, bool must) {
    run.member_list.clear();
    run.lib_file.close();
    int fd = orv::open_file(run.lib_path, orv::access_read, orv::librarian_open(must));
    if (fd < 0) {
        // Only a library that does not exist may be started afresh; one that
        // exists but cannot be read must never be replaced.
        // (A path through a plain file, ENOTDIR, names no file either.)
        if (errno != ENOENT && errno != ENOTDIR) orv::fatal("Can't open '%s'\n", run.lib_path.c_str());
        std::fprintf(stderr, "Creating library %s\n", run.lib_path.c_str());
        return;
    }
    run.lib_file = orv::InFile(fd);
    orv::InFile& in = run.lib_file;

    try {
        if (in.get_word() != orv::lib::magic) throw orv::damaged_file("bad magic");
    } catch (const orv::damaged_file&) {
        orv::fatal("%s is not a library", run.lib_path.c_str());
    }
    try {
        in.get_word();  // always 1
        unsigned count = in.get_word();
        in.get_word();  // always 0
        run.member_list.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            member_rec rec;
            in.read_block(rec.name.data(), rec.name.size());
            rec.size = std::uint16_t(in.get_word());
            run.member_list.push_back(rec);
        }
    } catch (const orv::damaged_file&) {
        orv::fatal("Library %s is damaged: it ends inside its directory", run.lib_path.c_str());
    }
    check_member_data(run);
}

int mark_members(Run& run, const std::string& name, int disposition) {
    int matched = 0;
    for (member_rec& rec : run.member_list) {
        // A zero byte inside a field ends the name, as it does when shown.
        if (std::string(orv::lib::trim_name(rec.name).c_str()) == name) {
            rec.disposition = disposition;
            ++matched;
        }
    }
    return matched;
}

void add_member(Run& run, const std::string& name, std::uint16_t size) {
    mark_members(run, name, replaced);
    member_rec rec;
    rec.name = orv::lib::pad_name(name);
    rec.size = size;
    rec.is_new = true;
    rec.disposition = keep;
    rec.path = name;
    run.member_list.push_back(rec);
}

long long file_size(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool regular_file_p(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace stow
