// The monitor: `orvsim -i`, debugger commands one per line from a terminal
// or a script, every answer on the output.
#pragma once

#include <cstdio>
#include <string>

#include "debugger.h"

namespace orvsim::dbg {

struct MonitorIo {
    std::FILE* in = stdin;
    std::FILE* out = stdout;
    bool prompt = false;  // a terminal: the prompt, line editing, history
    std::string history;  // with prompt: the history file ("": none)
};

// Reads and runs commands until quit or the end of the input; returns the
// program's exit status when it ended, else 0.
int run_monitor(Debugger& d, const MonitorIo& io);

}  // namespace orvsim::dbg
