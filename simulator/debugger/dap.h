// The Debug Adapter Protocol server, `orvsim --dap`: one session over a
// pair of streams (standard input and output), so that VS Code and other
// clients debug orva programs at source level.
#pragma once

#include <cstdio>

namespace orvsim::dbg {

// Serves requests until disconnect or the end of the input; returns 0.
int run_dap(std::FILE* in, std::FILE* out);

}  // namespace orvsim::dbg
