#include "segment_sizing.h"

#include "diagnostics.h"

namespace orva {

int gen_n_passes() { return 1; }

namespace {

// Chooses short or long for the long branch at index, starting at offset P:
// short when the target, the label T plus the addend A, is surely within
// -121 to 120 bytes of the branch's end.
// block: the fixed block the branch lies in, -1 for the segment; P is a
// segment offset or an address in that block. A branch to a label of
// another block or of the segment is always long.
int long_branch_form(State& a, std::size_t index, long P, int block) {
    const frag& f = a.frags[index];
    if (f.plain) return long_branch_short;  // a displacement, as for a short branch
    const sym* T = f.sym;
    long A = f.target;
    if (T && T->block >= 0 && T->block != block) return long_branch_long;
    if (T && ((T->flags & sym_relocatable) || T->block >= 0)) {
        if (T->block != block) return long_branch_long;
        // The label was passed already: it lies behind the branch.
        long offset = long(T->value) + A - (P + 2);
        return offset >= -(long_branch_reach + 1) && offset <= long_branch_reach ? long_branch_short
                                                                                  : long_branch_long;
    }
    // Ahead: S counts later long branches with their long size, whatever
    // they get, and low with their short one.
    long S = 0, low = 0;
    for (std::size_t k = index + 1; k < a.frags.size(); ++k) {
        if (S + A > long_branch_reach) return long_branch_long;
        const frag& g = a.frags[k];
        if (g.type == frag_block || g.type == frag_block_end) return long_branch_long;
        if (g.type == frag_label && T && g.sym == T)
            return low + A >= -(long_branch_reach + 1) ? long_branch_short : long_branch_long;
        bool lbr = g.type == frag_long_branch;
        S += lbr ? long_branch_long : frag_gen_size(a, k, 0);
        low += lbr ? long_branch_short : frag_gen_size(a, k, 0);
    }
    return long_branch_long;
}

}  // namespace

int frag_gen_size(State& a, std::size_t index, long offset) {
    const frag& f = a.frags[index];
    switch (f.type) {
    case frag_literal: return f.lit_count;
    case frag_label: case frag_block: case frag_block_end: return 0;
    case frag_word: return 2;
    case frag_high: case frag_low: case frag_branch: case frag_zp: return 1;
    case frag_long_branch:
        if (size_code(f) != 0) return size_code(f);
        return long_branch_form(a, index, offset, -1);
    default:
        barf(a, "frag_gen_size: unknown frag type %x", unsigned(f.type));
        return 0;
    }
}

void ass_sym_values(State& a) {
    long offset = 0;        // in the segment
    long block_offset = 0;  // in the open fixed block
    int block = -1;
    auto here = [&] { return block >= 0 ? long(a.blocks[std::size_t(block)].address) + block_offset : offset; };
    for (std::size_t k = 0; k < a.frags.size(); ++k) {
        frag& f = a.frags[k];
        long& at = block >= 0 ? block_offset : offset;
        switch (f.type) {
        case frag_label:
            if (f.sym) {
                f.sym->value = std::uint16_t(here());
                if (block >= 0) {
                    f.sym->flags |= sym_absolute;
                    f.sym->block = block;
                } else {
                    f.sym->flags |= sym_relocatable;
                }
            }
            break;
        case frag_long_branch: {
            int size = size_code(f) != 0 ? size_code(f) : long_branch_form(a, k, here(), block);
            f.value |= size << 8;
            at += size;
            break;
        }
        case frag_literal: case frag_word: case frag_high: case frag_low: case frag_branch: case frag_zp:
            at += frag_gen_size(a, k, at);
            break;
        case frag_block:
            block = int(f.value);
            block_offset = 0;
            break;
        case frag_block_end:
            if (block >= 0) a.blocks[std::size_t(block)].size = block_offset;
            block = -1;
            break;
        default:
            barf(a, "ass_sym_values: unknown frag type %x", unsigned(f.type));
            break;
        }
    }
    if (block >= 0) a.blocks[std::size_t(block)].size = block_offset;
    a.seg_max_pc = offset;
}

int frag_places::block_at(long pos) const {
    for (const run& r : runs)
        if (pos >= r.from && pos < r.to) return r.block;
    return -1;
}

long frag_places::location(long pos) const {
    long before = 0;  // block bytes before pos
    for (const run& r : runs) {
        if (pos >= r.to) {
            before += r.to - r.from;
        } else if (pos >= r.from) {
            return long(r.address) + (pos - r.from);
        }
    }
    return pos - before;
}

frag_places place_frags(State& a) {
    frag_places p;
    p.offsets.assign(a.frags.size() + 1, 0);
    long offset = 0;
    bool open = false;
    for (std::size_t k = 0; k < a.frags.size(); ++k) {
        const frag& f = a.frags[k];
        p.offsets[k] = offset;
        if (f.type == frag_block && f.value >= 0 && std::size_t(f.value) < a.blocks.size()) {
            p.runs.push_back({offset, offset, a.blocks[std::size_t(f.value)].address, int(f.value)});
            open = true;
        }
        offset += frag_gen_size(a, k, offset);
        if (open) p.runs.back().to = offset;
        if (f.type == frag_block_end) open = false;
    }
    p.offsets.back() = offset;
    return p;
}

}  // namespace orva
