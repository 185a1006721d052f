// orvstow: keeps object modules in a library.
//
//   orvstow command library [name ...]
//
// The command is the first character of the first argument, in either case:
// A adds files (replacing members of the same name), D deletes members,
// L lists the directory, V prints the version.
#include <cstdio>
#include <string>
#include <vector>

#include "stow.h"
#include "tool_main.h"

int main(int argc, char** argv) {
    // Progress lines go out in large writes, not one call per line.
    static char progress[1 << 16];
    std::setvbuf(stderr, progress, _IOFBF, sizeof progress);
    return orv::tool_main("orvstow", [&] {
        stow::Run run;
        return stow::run(run, std::vector<std::string>(argv + 1, argv + argc));
    });
}
