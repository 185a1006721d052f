// The trace: one line per executed instruction, written before it runs.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>

#include "debug_info.h"
#include "machine.h"

namespace orvsim {

struct Trace {
    std::FILE* to = stderr;
    // Names for addresses, from a link map; empty without one.
    std::unordered_map<unsigned, std::string> names;
    // The image's debug information, for the source line and the nearest
    // label of each instruction.
    std::optional<orv::dbg::DebugInfo> debug;
};

// "0400  20 0F 04  JSR PUTC          A=00 X=00 Y=00 P=24 S=FD  cyc=0":
// address, bytes, disassembly, registers and the cycles before it; with
// debug information, then "  main.s:12  START+3" (the line, the label).
std::string trace_line(const Machine& m, const Trace& t);

// "  main.s:12  START+3": where addr came from, for the trace; "" when d
// knows nothing of it.
std::string source_place(const orv::dbg::DebugInfo& d, unsigned addr);

// Tracer::before for a Trace given as the context.
bool trace_before(const Machine& m, void* trace);

}  // namespace orvsim
