// Writing a laid-out segment: as a disassembly listing, or as orva source.
#pragma once

#include <string>

#include "dumper.h"
#include "segment.h"

namespace orvdump {

// Address, bytes, label and instruction, line by line.
void print_disassembly(State& s, const Segment& seg, const Layout& lay);

// The segment as orva source (-a). sound: the module was read without a
// problem (a damaged one is written as far as it goes, and no further
// problem is reported for it).
void write_source(State& s, const std::string& name, const Segment& seg, const Layout& lay, bool sound);

}  // namespace orvdump
