// Runs one program through orva, orvstow and orvbind and through 64tass,
// compares the images, and checks that orvdump -a of every object
// reassembles and relinks to the same image.
#pragma once

#include <string>

#include "program.h"

namespace difftest {

struct Tools {
    std::string orva, orvstow, orvbind, orvdump, tass;
};

struct Outcome {
    enum Kind { Same, Differ, OrvFailed, TassFailed, RoundTrip } kind = Same;
    std::string detail;     // what went wrong, with the tools' messages
    std::string signature;  // what a smaller program must still show
    int objects = 0;        // objects written back by orvdump -a
};

const char* kind_name(Outcome::Kind kind);

// dir: an empty folder of its own (absolute path), reused.
Outcome run_program(const Program& program, const Dropped& dropped, const std::string& dir,
                    const Tools& tools, bool round_trip);

}  // namespace difftest
