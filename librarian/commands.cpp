// The four commands: add, delete, list and version.
#include <cstdio>
#include <string>

#include "fatal.h"
#include "stow.h"

namespace stow {

void do_add(Run& run, const std::vector<std::string>& files) {
    if (files.empty()) orv::fatal("Add what files?");
    open_lib(run, false);
    int added = 0;
    for (const std::string& f : files) {
        long long s = file_size(f);
        if (s == -1) {
            std::fprintf(stderr, "%s not found", f.c_str());
            continue;
        }
        if (!regular_file_p(f)) {
            std::fprintf(stderr, "%s is not a regular file\n", f.c_str());
            continue;
        }
        if (s > static_cast<long long>(orv::lib::max_member_size)) {
            std::fprintf(stderr, "%s is too big to be a member (%lld bytes; at most %zu)\n", f.c_str(), s,
                         orv::lib::max_member_size);
            continue;
        }
        add_member(run, f, static_cast<std::uint16_t>(s));
        ++added;
    }
    if (added > 0)
        rewrite_lib(run);
    else
        std::fprintf(stderr, "No files added");
}

void do_delete(Run& run, const std::vector<std::string>& names) {
    if (names.empty()) orv::fatal("Delete what files?");
    open_lib(run, true);
    int matched = 0;
    for (const std::string& n : names) {
        if (mark_members(run, n, deleted) == 0)
            std::fprintf(stderr, "Library contains no member %s\n", n.c_str());
        else
            ++matched;
    }
    if (matched > 0)
        rewrite_lib(run);
    else
        std::fprintf(stderr, "No members matched");
    run.lib_file.close();
}

void do_list(Run& run) {
    open_lib(run, true);
    run.lib_file.close();
    std::printf("  Library %s\n", run.lib_path.c_str());
    std::printf("  ------------  -----\n");
    for (const member_rec& rec : run.member_list) {
        // The field as stored; a zero byte inside it ends the text.
        std::string field(rec.name.begin(), rec.name.end());
        std::printf("  %12s  %5d\n", field.c_str(), int(rec.size));
    }
}

void do_version() { std::printf("Orvstow v %s\n", version); }

}  // namespace stow
