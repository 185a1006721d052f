#include "shrink.h"

#include <vector>

namespace difftest {
namespace {

void droppable(const std::vector<Unit>& units, std::vector<int>& ids) {
    for (const Unit& u : units) {
        if (u.id <= 0) continue;
        ids.push_back(u.id);
        if (u.kind == Unit::Include || u.kind == Unit::Cond || u.kind == Unit::Block) {
            droppable(u.body, ids);
            droppable(u.other, ids);
        }
    }
}

}  // namespace

Dropped shrink(const Program& program, const Outcome& failure, const std::string& dir, const Tools& tools,
               bool round_trip) {
    std::vector<int> ids;
    for (const Module& m : program.modules) droppable(m.units, ids);
    Dropped dropped;
    int tries = 0;
    auto still_fails = [&](const Dropped& d) {
        ++tries;
        Outcome o = run_program(program, d, dir, tools, round_trip);
        return o.kind == failure.kind && o.signature == failure.signature;
    };
    // Halves, quarters, ... then single units, until a round drops nothing.
    size_t chunk = ids.size() / 2;
    if (chunk == 0) chunk = 1;
    while (tries < 3000) {
        bool progress = false;
        for (size_t i = 0; i < ids.size() && tries < 3000; i += chunk) {
            Dropped d = dropped;
            bool any = false;
            for (size_t k = i; k < i + chunk && k < ids.size(); ++k)
                if (d.insert(ids[k]).second) any = true;
            if (any && still_fails(d)) {
                dropped = d;
                progress = true;
            }
        }
        if (chunk > 1)
            chunk /= 2;
        else if (!progress)
            break;
    }
    return dropped;
}

}  // namespace difftest
