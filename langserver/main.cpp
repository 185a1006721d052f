// orvls: the language server of the orv toolchain, over standard input and
// output.
#include <cstdio>
#include <cstring>

#include "assembler_state.h"
#include "server.h"
#include "tool_main.h"

int main(int argc, char** argv) {
    return orv::tool_main("orvls", [&] {
        for (int k = 1; k < argc; ++k) {
            if (std::strcmp(argv[k], "--version") == 0) {
                std::printf("orvls %s\n", orva::version);
                return 0;
            }
            if (std::strcmp(argv[k], "--help") == 0) {
                std::fputs("Usage: orvls [--stdio]\n"
                           "Serves the Language Server Protocol on standard input and output: the messages\n"
                           "and the bytes orva finds in the workspace's modules, as they are edited.\n",
                           stdout);
                return 0;
            }
            if (std::strcmp(argv[k], "--stdio") != 0) {
                std::fprintf(stderr, "orvls: unknown option %s\n", argv[k]);
                return 1;
            }
        }
        return orvls::serve(stdin, stdout);
    });
}
