// What orvsim --test and --coverage write to files: the results as JUnit
// XML, which CI servers read, and the coverage as an lcov tracefile, which
// genhtml turns into its HTML report.
#pragma once

#include <string>
#include <vector>

#include "cpu_kind.h"
#include "machine.h"
#include "symbols.h"
#include "test_runner.h"

namespace orvsim::test {

// One testsuite named suite holding a testcase per test: an assertion that
// failed is a <failure>, a stop an <error>; what a test wrote to the output
// port is its <system-out>. Times are the simulated ones at 1 MHz.
std::string junit_xml(const std::string& suite, const std::vector<TestCase>& tests, const std::vector<Result>& results);

// The lcov tracefile: for every source line of the debug information that
// holds an instruction (a DA record) how often its first instruction ran,
// for every conditional branch on it (BRDA, block by line record) how often
// it was taken and not taken, and the sums per file. image holds the
// program's bytes, as loaded.
std::string lcov_trace(const orv::dbg::DebugInfo& info, const Machine& image, const Counts& counts);

}  // namespace orvsim::test
