#include "segment_sizing.h"

#include "diagnostics.h"

namespace orva {

int gen_n_passes() { return 1; }

namespace {

// Chooses short or long for the long branch at index, starting at offset P:
// short when the target, the label T plus the addend A, is surely within
// -121 to 120 bytes of the branch's end.
int long_branch_form(State& a, std::size_t index, long P) {
    const frag& f = a.frags[index];
    if (f.plain) return long_branch_short;  // a displacement, as for a short branch
    const sym* T = f.sym;
    long A = f.target;
    if (T && (T->flags & sym_relocatable)) {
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
    case frag_label: return 0;
    case frag_word: return 2;
    case frag_high: case frag_low: case frag_branch: return 1;
    case frag_long_branch:
        if (size_code(f) != 0) return size_code(f);
        return long_branch_form(a, index, offset);
    default:
        barf(a, "frag_gen_size: unknown frag type %x", unsigned(f.type));
        return 0;
    }
}

void ass_sym_values(State& a) {
    long offset = 0;
    for (std::size_t k = 0; k < a.frags.size(); ++k) {
        frag& f = a.frags[k];
        switch (f.type) {
        case frag_label:
            if (f.sym) {
                f.sym->value = std::uint16_t(offset);
                f.sym->flags |= sym_relocatable;
            }
            break;
        case frag_long_branch: {
            int size = frag_gen_size(a, k, offset);
            f.value |= size << 8;
            offset += size;
            break;
        }
        case frag_literal: case frag_word: case frag_high: case frag_low: case frag_branch:
            offset += frag_gen_size(a, k, offset);
            break;
        default:
            barf(a, "ass_sym_values: unknown frag type %x", unsigned(f.type));
            break;
        }
    }
    a.seg_max_pc = offset;
}

}  // namespace orva
