// orvstow: keeps object modules in a library.
//
//   orvstow command library [name ...]
//
// The command is the first character of the first argument, in either case:
// A adds files (replacing members of the same name), D deletes members,
// L lists the directory, V prints the version.
#include <string>
#include <vector>

#include "fatal.h"
#include "stow.h"

int main(int argc, char** argv) {
    if (argc < 3) orv::fatal("Try orvstow <A D L V> <file>");
    stow::Run run;
    run.lib_path = argv[2];
    std::vector<std::string> names(argv + 3, argv + argc);
    switch (argv[1][0]) {
    case 'A':
    case 'a':
        stow::do_add(run, names);
        break;
    case 'D':
    case 'd':
        stow::do_delete(run, names);
        break;
    case 'L':
    case 'l':
        stow::do_list(run);
        break;
    case 'V':
    case 'v':
        stow::do_version();
        break;
    default:
        orv::fatal("I don't understand option '%c'", argv[1][0]);
    }
    return 0;
}
