// Writing a laid-out segment: as a disassembly listing, or as orva source.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dumper.h"
#include "segment.h"

namespace orvdump {

// Source lines to show among the disassembly (-S): by the segment offset of
// the first byte they made, the lines to print before it.
struct SourceView {
    std::map<unsigned, std::vector<std::string>> before;
};

// Address, bytes, label and instruction, line by line; with src, the
// source lines before the bytes they made.
void print_disassembly(State& s, const Segment& seg, const Layout& lay, const SourceView* src = nullptr);

// The segment as orva source (-a). sound: the module was read without a
// problem (a damaged one is written as far as it goes, and no further
// problem is reported for it).
// block_lays: the layouts of seg's fixed blocks, written as .at blocks.
void write_source(State& s, const std::string& name, const Segment& seg, const Layout& lay, bool sound,
                  const std::vector<Layout>* block_lays = nullptr);

}  // namespace orvdump
