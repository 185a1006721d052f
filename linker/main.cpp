// orvbind: links object modules and library members into an executable image.
#include <string>
#include <vector>

#include "linker.h"
#include "tool_main.h"

namespace {
// The state lives until the process ends: freeing it record by record at
// exit would only cost time.
orvbind::Linker* state = nullptr;
}

int main(int argc, char** argv) {
    return orv::tool_main("orvbind", [&] {
        state = new orvbind::Linker;
        if (argc > 0 && argv[0]) state->prog_name = argv[0];
        return orvbind::run(*state, std::vector<std::string>(argv + 1, argv + argc));
    });
}
