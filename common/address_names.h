// The name shown for an address, one rule for every tool that shows one
// (the monitor, the trace, the profiler, the DAP server and orvdump): the
// nearest label at or below the address in the module whose bytes are there
// (a label at the very end of a module names no byte of the next one), and
// among the labels of one address, that module's before another's, an
// ordinary label before an @ label, a global one before one of the module's
// own, then the first defined.
#pragma once

#include <string>
#include <vector>

#include "debug_info.h"
#include "map_reader.h"

namespace orv::names {

struct Label {
    std::string name;    // as stored: upper case, an @ label as ROUTINE@NAME
    unsigned addr = 0;
    bool local = false;  // an @ label
    int file = -1;       // the defining file's number, -1: unknown
    unsigned line = 0;
    int module = -1;     // the defining module's number, -1: unknown (a map's)
    bool global = false;
};

// A module's bytes: from..to-1.
struct Span {
    unsigned from = 0, to = 0;
};

struct Labels {
    std::vector<Label> labels;  // by address once sorted, in definition order among equals
    std::vector<Span> modules;  // by module number
};

// Sorts the labels by address, keeping their order among equals.
void sort_labels(std::vector<Label>& labels);

// The labels and modules of an image's (or an object's) debug information,
// sorted.
Labels from_debug_info(const orv::dbg::DebugInfo& info);

// The relocatable symbols of a link map, global, of no known module, and
// its modules, sorted.
Labels from_map(const orv::map::LinkMap& map);

// Gives l's labels of no known module (a map's) the module, file and line of
// the same name at the same address in known, and l known's modules.
void take_modules(Labels& l, const Labels& known);

// The module whose bytes hold addr, -1 when none does or none is known.
int module_at(const std::vector<Span>& modules, unsigned addr);

// The label to name addr by, as LABEL or LABEL+n: the nearest one at or
// below addr by the rule above, in labels sorted by address; @ labels only
// when locals is set. Null when there is none.
const Label* label_for(const std::vector<Label>& labels, const std::vector<Span>& modules, unsigned addr,
                       bool locals = true);
inline const Label* label_for(const Labels& l, unsigned addr, bool locals = true) {
    return label_for(l.labels, l.modules, addr, locals);
}

// The label standing exactly at addr, by the same rule, or null.
const Label* label_exactly_at(const Labels& l, unsigned addr, bool locals = true);

// "NAME" or "NAME+n" for label_for, "" when there is none.
std::string label_text(const Labels& l, unsigned addr, bool locals = true);

}  // namespace orv::names
