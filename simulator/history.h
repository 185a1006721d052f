// The history of a run, for stepping back: for each instruction the
// registers and cycles before it and the bytes it overwrote, kept for the
// last `capacity` instructions in a ring. The debugger's run loop records
// into it when it is switched on; the plain run never sees it. The output
// port's bytes and the input consumed are not taken back.
#pragma once

#include <cstdint>
#include <vector>

#include "access.h"
#include "machine.h"

namespace orvsim {

struct HistoryStep {
    std::uint64_t cycles;
    std::uint16_t pc;
    std::uint8_t a, x, y, s, p;
    std::uint8_t writes;  // how many of addr and old hold
    std::uint16_t addr[3];
    std::uint8_t old[3];
};

struct History {
    std::size_t capacity = 0;  // instructions kept at most; 0: off
    std::vector<HistoryStep> ring;  // grows up to capacity
    std::size_t start = 0;  // the oldest step's slot
    std::size_t size = 0;   // steps held
};

// Steps a memory budget holds.
inline std::size_t history_steps_in(std::size_t bytes) { return bytes / sizeof(HistoryStep); }

// Records the instruction at m.pc, about to run.
template <orv::CpuKind C>
[[gnu::always_inline]] inline void record(History& h, const Machine& m) {
    std::size_t slot;
    if (h.size < h.ring.size()) {
        slot = h.start + h.size;
        if (slot >= h.ring.size()) slot -= h.ring.size();
        ++h.size;
    } else if (h.ring.size() < h.capacity) {
        slot = h.ring.size();  // still growing: start is 0
        h.ring.emplace_back();
        ++h.size;
    } else {
        slot = h.start;  // full: the oldest goes
        if (++h.start == h.ring.size()) h.start = 0;
    }
    HistoryStep& st = h.ring[slot];
    st.cycles = m.cycles;
    st.pc = m.pc;
    st.a = m.a;
    st.x = m.x;
    st.y = m.y;
    st.s = m.s;
    st.p = m.p;
    std::uint8_t n = 0;
    each_access<C>(m, [&](std::uint16_t addr, std::uint8_t kinds) {
        if (kinds & access_detail::writes) {
            st.addr[n] = addr;
            st.old[n] = m.mem[addr];
            ++n;
        }
        return n == 3;
    });
    st.writes = n;
}

inline void record_on(History& h, const Machine& m) {
    switch (m.cpu) {
    case orv::CpuKind::mos6502x: return record<orv::CpuKind::mos6502x>(h, m);
    case orv::CpuKind::wdc65c02: return record<orv::CpuKind::wdc65c02>(h, m);
    case orv::CpuKind::mos6502: break;
    }
    record<orv::CpuKind::mos6502>(h, m);
}

// The step undo would take back, or null when the history is empty.
inline const HistoryStep* last_step(const History& h) {
    if (h.size == 0) return nullptr;
    std::size_t slot = h.start + h.size - 1;
    if (slot >= h.ring.size()) slot -= h.ring.size();
    return &h.ring[slot];
}

// Takes the last instruction back; false when the history is empty.
inline bool undo(History& h, Machine& m) {
    const HistoryStep* st = last_step(h);
    if (!st) return false;
    for (int i = st->writes - 1; i >= 0; --i) m.mem[st->addr[i]] = st->old[i];
    m.cycles = st->cycles;
    m.pc = st->pc;
    m.a = st->a;
    m.x = st->x;
    m.y = st->y;
    m.s = st->s;
    m.p = st->p;
    --m.instructions;
    m.stop = Stop::none;
    --h.size;
    return true;
}

}  // namespace orvsim
