// The trace: one line per executed instruction, written before it runs.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>

#include "machine.h"

namespace orvsim {

struct Trace {
    std::FILE* to = stderr;
    // Names for addresses, from a link map; empty without one.
    std::unordered_map<unsigned, std::string> names;
};

// "0400  20 0F 04  JSR PUTC          A=00 X=00 Y=00 P=24 S=FD  cyc=0":
// address, bytes, disassembly, registers and the cycles before it.
std::string trace_line(const Machine& m, const Trace& t);

// Tracer::before for a Trace given as the context.
bool trace_before(const Machine& m, void* trace);

}  // namespace orvsim
