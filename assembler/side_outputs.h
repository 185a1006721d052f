// orva: the files written beside the object: the listing (-l), the make
// dependency file (-M) and the debug file (-g).
#pragma once

#include <string>

#include "assembler_state.h"

namespace orva {

// The dependency file's name: the object's with ".d" in place of ".obj".
std::string deps_name(const std::string& object_name);

// A make rule "OBJECT: SOURCE... INCLUDE..." and an empty rule for every
// included file, so that make does not stop when one is removed.
std::string deps_text(const State& a, const std::string& object_name);

// False, after a message on standard error, when a file to be written
// beside the object is one of the inputs: it is never written over.
bool side_outputs_allowed(State& a);

// Writes the listing, dependency and debug files that were asked for; the
// dependency and debug files only when the object file was written.
void write_side_outputs(State& a);

}  // namespace orva
