// orva: what the pass notes for the debug file (-g) besides the listing's
// line entries: where spans of @ labels begin and end, and every use of a
// name not defined when it was used. Positions are taken in the fragment
// list, as for list entries, and become offsets once the module is sized.
#pragma once

#include "assembler_state.h"
#include "diagnostics.h"

namespace orva {

inline debug_span debug_here(const State& a) {
    debug_span s;
    s.frag_pos = a.frags.size();
    if (!a.frags.empty() && a.frags.back().type == frag_literal) s.lit_pos = a.frags.back().lit_count;
    return s;
}

// A command-line file begins a span (a.local_span).
inline void debug_file_span(State& a) {
    debug_span s = debug_here(a);
    s.scope = a.local_span;
    a.debug_spans.push_back(s);
}

// An ordinary label outside a macro expansion begins a span.
inline void debug_label_span(State& a, const sym* label) {
    if (!a.inputs.empty() && a.inputs.back().local_scope >= 0) return;
    debug_span s = debug_here(a);
    s.scope = a.local_span;
    s.opener = label;
    a.debug_spans.push_back(s);
}

// A macro expansion is a span of its own, inside the span around it.
inline void debug_expansion_begins(State& a, long scope) {
    debug_span s = debug_here(a);
    s.scope = scope;
    s.expansion = true;
    for (auto t = a.debug_spans.rbegin(); t != a.debug_spans.rend(); ++t)
        if (!t->expansion) {
            s.opener = t->opener;
            break;
        }
    a.debug_spans.push_back(s);
}

inline void debug_expansion_ends(State& a, long scope) {
    for (auto t = a.debug_spans.rbegin(); t != a.debug_spans.rend(); ++t)
        if (t->expansion && t->scope == scope) {
            const debug_span end = debug_here(a);
            t->end_frag_pos = end.frag_pos;
            t->end_lit_pos = end.lit_pos;
            return;
        }
}

// Where a name that may prove to be an import is used, at column col.
inline void debug_note_use(State& a, const sym* s, int col) { a.debug_uses.push_back({s, keep_place(a, col)}); }

}  // namespace orva
