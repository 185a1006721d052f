// orva: sizing the fragment list, label offsets and long-branch forms.
#pragma once

#include <algorithm>
#include <cstddef>

#include "assembler_state.h"

namespace orva {

// Passes over the source: one.
int gen_n_passes();

// Long-branch reach: a forward branch is short when at most this many bytes
// lie between it and its label; a backward one when its label is closer.
inline constexpr long long_branch_reach = 120;
inline constexpr int long_branch_short = 2;
inline constexpr int long_branch_long = 5;

// Segment bytes of fragment a.frags[index] when it starts at offset.
int frag_gen_size(State& a, std::size_t index, long offset);

// The sizing walk: label values, long-branch size codes, seg_max_pc.
void ass_sym_values(State& a);

// Where the sized fragments lie: each one's position in the stream of all
// the module's bytes (the segment's and the fixed blocks', in source order)
// and the runs of that stream that fixed blocks take.
struct frag_places {
    struct run {
        long from = 0, to = 0;  // stream positions
        unsigned address = 0;
        int block = 0;
    };
    std::vector<long> offsets;  // where each fragment begins, and the end
    std::vector<run> runs;      // in stream order
    // The block a stream position lies in, -1 for the segment.
    int block_at(long pos) const;
    // A stream position's segment offset, or its address in a fixed block.
    long location(long pos) const;
    // The stream position at a place in the fragment list: the fragments
    // before a line and, when the last is literal, its bytes already there.
    long at(std::size_t frag_pos, int lit_pos) const {
        std::size_t k = std::min(frag_pos, offsets.size() - 1);
        return lit_pos >= 0 && k > 0 ? offsets[k - 1] + lit_pos : offsets[k];
    }
    long end() const { return offsets.back(); }
};
frag_places place_frags(State& a);

inline int size_code(const frag& f) { return int(std::uint32_t(f.value) >> 8); }
inline int branch_opcode(const frag& f) { return f.value & 0xFF; }

}  // namespace orva
