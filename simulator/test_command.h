// orvsim --test on the command line: the tests run, their lines and the
// closing count on standard output, the JUnit and coverage files written.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "symbols.h"

namespace orvsim::test {

// Runs the tests of the image loaded into st.machine; returns the exit
// status: 0 when every test passed, 1 when one failed, none was found or
// an output could not be written.
int test_command(State& st, const dbg::Symbols& syms);

// Writes the outputs of a run as one set (output_set.h): each (path, text)
// through a temporary file, the last one the main output, renamed last; all
// are renamed only when every one was written. "" or what went wrong.
std::string write_outputs(const std::vector<std::pair<std::string, std::string>>& outputs);

}  // namespace orvsim::test
