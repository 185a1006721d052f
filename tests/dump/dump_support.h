// Helpers of the orvdump tests: running the tools in a folder and looking
// for lines in their output.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace dumptest {

using orvtest::Bytes;

std::vector<std::string> lines_of(const std::string& text);
// True when text has a line equal to line; trailing blanks do not count.
bool has_line(const std::string& text, const std::string& line);

// Options that run a program in dir.
orvtest::RunOptions in(const std::string& dir);

orvtest::RunResult orvdump(const std::vector<std::string>& args, const std::string& cwd = "");

// Writes source to dir/name.s and assembles it into dir/name.obj; fails the
// test when orva reports an error.
void assemble(const std::string& dir, const std::string& name, const std::string& source);
// orva on files in dir, as given.
orvtest::RunResult orva(const std::string& dir, const std::vector<std::string>& args);
// orvbind in dir with ORVCLIB set to lib (unset when empty).
orvtest::RunResult orvbind(const std::string& dir, const std::vector<std::string>& args, const std::string& lib = "");

// The example machine: runtime.run, c.olb, hello/ and calc/ built into dir by
// examples/build-examples.sh.
void build_examples(const std::string& dir);

}  // namespace dumptest
