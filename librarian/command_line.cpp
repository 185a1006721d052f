// orvstow's command line: one command on one library per run.
#include <cstdio>

#include "fatal.h"
#include "stow.h"

namespace stow {

namespace {

const char usage[] =
    "Usage: orvstow COMMAND LIBRARY [NAME...]\n"
    "Keeps object modules in a library. The command is the first letter of\n"
    "the first argument, in either case:\n"
    "  a LIBRARY FILE...     add the files as members, replacing members of the\n"
    "                        same name; a member is named by the file-name part\n"
    "                        of its file, cut to 12 characters\n"
    "  d LIBRARY MEMBER...   delete the members\n"
    "  l LIBRARY             list the library's directory\n"
    "  v                     print the version\n"
    "  --help                print this help\n"
    "  --version             print the version\n"
    "A file that cannot be added, or a member to delete that is not there,\n"
    "fails the run (status 1) and leaves the library as it was.\n";

}  // namespace

// Only the first letter of the first argument picks the command, so "add", "Archive" and "a" all
// add. The two long options are compared whole because their first character is '-', which no case
// below accepts.
int run(Run& r, const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    // The version needs no library.
    if (!args.empty() && (args[0] == "--version" || args[0][0] == 'V' || args[0][0] == 'v')) {
        // Any word starting with v, such as "verify", ends here, and further arguments are
        // ignored.
        do_version();
        return 0;
    }
    // This also catches an empty argument list, and it makes args[1] and begin() + 2 valid below.
    // With just "a LIB", names is empty, which do_add and do_delete reject themselves.
    if (args.size() < 2) orv::fatal("Try orvstow <A D L V> <file>");
    r.lib_path = args[1];
    std::vector<std::string> names(args.begin() + 2, args.end());
    switch (args[0][0]) {
    case 'A':
    case 'a':
        do_add(r, names);
        break;
    case 'D':
    case 'd':
        do_delete(r, names);
        break;
    case 'L':
    case 'l':
        // Extra names after the library are ignored here.
        do_list(r);
        break;
    default:
        orv::fatal("I don't understand option '%c'", args[0][0]);
    }
    return 0;
}

}  // namespace stow
