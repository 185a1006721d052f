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
// beside the object is one of the command line's inputs: it is never
// written over. Looked at before the pass.
bool side_outputs_allowed(State& a);

// The same, once the last line is read, for the object and the files
// beside it against every file the run read, included files among them;
// the object's temporary file is dropped then, and nothing is removed.
bool outputs_clear_of_inputs(State& a);

// Writes the listing, dependency and debug files that were asked for (the
// dependency and debug files only with the object) and puts them in place
// with the object when object_wanted (gen_o_write said so), all together:
// a failure to write any of them is reported and counted, and leaves every
// old output as it was.
void put_outputs_in_place(State& a, bool object_wanted);

}  // namespace orva
