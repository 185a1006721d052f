// The trace: one line per executed instruction, written before it runs.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>

#include "address_names.h"
#include "debug_info.h"
#include "machine.h"

namespace orvsim {

struct Trace {
    std::FILE* to = stderr;
    // Names for the addresses of operands: a link map's, else the labels of
    // the debug information; empty without either.
    orv::names::Labels names;
    // The map's absolute names, for an operand no label stands at.
    std::unordered_map<unsigned, std::string> constants;
    // The image's debug information, for the source line and the nearest
    // label of each instruction, and its labels.
    std::optional<orv::dbg::DebugInfo> debug;
    orv::names::Labels debug_labels;
};

// "0400  20 0F 04  JSR PUTC          A=00 X=00 Y=00 P=24 S=FD  cyc=0":
// address, bytes, disassembly, registers and the cycles before it; with
// debug information, then "  main.s:12  START+3" (the line, the label).
std::string trace_line(const Machine& m, const Trace& t);

// "  main.s:12  START+3": where addr came from, for the trace; "" when d
// and its labels know nothing of it.
std::string source_place(const orv::dbg::DebugInfo& d, const orv::names::Labels& labels, unsigned addr);

// Tracer::before for a Trace given as the context.
bool trace_before(const Machine& m, void* trace);

}  // namespace orvsim
