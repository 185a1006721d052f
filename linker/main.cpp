// orvbind: links object modules and library members into an executable image.
#include <string>
#include <vector>

#include "linker.h"
#include "tool_main.h"

int main(int argc, char** argv) {
    return orv::tool_main("orvbind", [&] {
        orvbind::Linker L;
        if (argc > 0 && argv[0]) L.prog_name = argv[0];
        return orvbind::run(L, std::vector<std::string>(argv + 1, argv + argc));
    });
}
