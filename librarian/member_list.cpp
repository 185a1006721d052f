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
        if (end > std::uint64_t(st.st_size)) return damaged(run, "member " + std::string(match_name(rec.name)));
    }
    return "";
}

void append_record(Run& run, member_rec rec) {
    auto i = std::uint32_t(run.member_list.size());
    auto [it, first] = run.by_name.try_emplace(std::string(match_name(rec.name)), Run::same_name{i, i});
    if (!first) {
        run.member_list[it->second.last].next_same = i;
        it->second.last = i;
    }
    run.member_list.push_back(std::move(rec));
}

}  // namespace

std::string_view match_name(const orv::lib::NameField& field) {
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    while (n > 0 && field[n - 1] == ' ') --n;  // the padding
    return std::string_view(reinterpret_cast<const char*>(field.data()), n);
}

std::string_view file_name_part(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string member_name(const std::string& path) {
    return std::string(match_name(orv::lib::pad_name(file_name_part(path))));
}

std::string stored_whole(const std::string& path) {
    orv::lib::NameField field = orv::lib::pad_name(path);
    std::string_view whole = match_name(field);
    return whole.find('/') == std::string_view::npos ? "" : std::string(whole);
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
        // (A path through a plain file, ENOTDIR, names no file either; an
        // empty path can never be created.)
        int err = errno;
        if (must || (err != ENOENT && err != ENOTDIR) || run.lib_path.empty())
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
    int matched = 0;
    for (std::uint32_t i = it->second.first; i != no_record; i = run.member_list[i].next_same) {
        run.member_list[i].disposition = disposition;
        ++matched;
    }
    return matched;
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
    mark_members(run, std::string(match_name(rec.name)), replaced);
    if (std::string whole = stored_whole(path); !whole.empty()) mark_members(run, whole, replaced);
    append_record(run, rec);
}

}  // namespace stow
