// Reading the library directory into the member list, and marking members.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "fatal.h"
#include "stow.h"

namespace stow {

namespace {

std::string damaged(const Run& run, const std::string& where) {
    return "Library " + run.lib_path + " is damaged: it ends inside " + where;
}

// Makes sure the file holds every member byte that its directory announces,
// so that a damaged library is refused before anything is written. Returns
// the damage, or "".
std::string check_member_data(const Run& run) {
    struct stat st;
    if (fstat(run.lib_file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    std::uint64_t end = orv::lib::header_size + orv::lib::dir_entry_size * run.member_list.size();
    for (const member_rec& rec : run.member_list) {
        end += rec.size;
        if (end > std::uint64_t(st.st_size)) return damaged(run, "member " + orv::lib::trim_name(rec.name));
    }
    return "";
}

void append_record(Run& run, member_rec rec) {
    run.by_name[match_name(rec.name)].push_back(run.member_list.size());
    run.member_list.push_back(std::move(rec));
}

}  // namespace

std::string match_name(const orv::lib::NameField& field) {
    // A zero byte inside a field ends the name, as it does when shown.
    std::string n = orv::lib::trim_name(field);
    n.resize(std::strlen(n.c_str()));
    return n;
}

std::string_view file_name_part(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string member_name(const std::string& path) { return match_name(orv::lib::pad_name(file_name_part(path))); }

std::string stored_whole(const std::string& path) {
    std::string whole = match_name(orv::lib::pad_name(path));
    return whole.find('/') == std::string::npos ? "" : whole;
}

void open_lib(Run& run, bool must, bool lock, bool keep_damage) {
    run.member_list.clear();
    run.by_name.clear();
    run.damage.clear();
    run.lib_file.close();
    int fd = open_locked(run, lock);
    if (fd < 0) {
        // Only a library that does not exist may be started afresh; one that
        // exists but cannot be read must never be replaced.
        // (A path through a plain file, ENOTDIR, names no file either.)
        int err = errno;
        if (must || (err != ENOENT && err != ENOTDIR))
            orv::fatal("Can't open '%s': %s\n", run.lib_path.c_str(), std::strerror(err));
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
        run.by_name.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            member_rec rec;
            in.read_block(rec.name.data(), rec.name.size());
            rec.size = std::uint16_t(in.get_word());
            append_record(run, rec);
        }
        run.damage = check_member_data(run);
    } catch (const orv::damaged_file&) {
        run.damage = damaged(run, "its directory");
    }
    if (!run.damage.empty() && !keep_damage) orv::fatal("%s", run.damage.c_str());
}

int mark_members(Run& run, const std::string& name, int disposition) {
    auto it = run.by_name.find(name);
    if (it == run.by_name.end()) return 0;
    for (std::size_t i : it->second) run.member_list[i].disposition = disposition;
    return int(it->second.size());
}

void add_member(Run& run, const std::string& path, std::uint16_t size) {
    member_rec rec;
    rec.name = orv::lib::pad_name(file_name_part(path));
    rec.size = size;
    rec.is_new = true;
    rec.disposition = keep;
    rec.path = path;
    // It replaces a member of its name, and one that an older library holds
    // under the whole argument, folder part included.
    mark_members(run, match_name(rec.name), replaced);
    if (std::string whole = stored_whole(path); !whole.empty()) mark_members(run, whole, replaced);
    append_record(run, rec);
}

}  // namespace stow
