// orva: command line and the pass over the source files.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "assembler_state.h"

namespace orva {

// The whole program: args are the arguments after the program name.
// Returns the exit status.
int run(State& a, const std::vector<std::string>& args);

// The start-up and the pass loop over a.in_name; the command line has been
// read. Returns the exit status: 0 without errors, 1 with errors, 9 when the
// object file cannot be created.
int assemble(State& a);

// The value of the option at args[i]: the text after its two characters, or
// else the next argument when it does not begin with '-' (then i advances).
std::optional<std::string> arg_value(const std::vector<std::string>& args, std::size_t& i);

// Every input file name passes through here before it is stored.
std::string frob_name(const std::string& name);

// Reads and assembles one source file.
void assemble_file(State& a, const std::string& name);

// Assembles the lines of the top frame of a.inputs, and of every frame
// pushed above it, until that frame has been read and closed.
void assemble_lines(State& a);

// Hands the parsed line a.p to the label entry, the instruction assembler
// or the pseudo-ops.
void dispatch_line(State& a);

}  // namespace orva
