// orvsim --test: the unit tests of an image, found by name, each run from a
// fresh copy of the loaded machine on a thread of its own, reported one
// line per test in the order they are defined.
//
// A test is every global label beginning with TEST_, except those ending
// in _SETUP or _TEARDOWN. A label P_SETUP runs before every test named P or
// beginning with P_, a label P_TEARDOWN after it when it passed: TEST_SETUP
// runs before every test, TEST_MATH_SETUP before TEST_MATH_MUL, the
// shorter prefix first (teardowns the longer first).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine.h"
#include "symbols.h"
#include "test_run.h"

namespace orvsim::test {

struct TestCase {
    std::string name;
    std::uint16_t addr = 0;
    std::vector<std::uint16_t> setups, teardowns;  // in the order they run
};

struct Result {
    bool passed = false;
    bool stopped = false;      // ended by a stop of the machine, not an assertion
    std::uint64_t cycles = 0;  // from the test's first instruction to its return
    std::string message;       // why it failed
    std::string output;        // what it wrote to the output port
};

// The tests among the image's global labels (the debug information's
// exported labels in the file's order, else the map's labels by address),
// those whose name matches filter (a glob, any case; empty: all).
std::vector<TestCase> find_tests(const dbg::Symbols& syms, const std::string& filter);

// Runs one test on m, a copy of the loaded machine.
Result run_test(Machine& m, const dbg::Symbols& syms, const TestCase& test, std::uint64_t limit, Counts* counts);

struct RunOptions {
    std::uint64_t limit = 0;
    unsigned jobs = 0;  // threads; 0: one per core
    bool count = false; // gather coverage counts
};

// Runs every test, each on its own copy of loaded; calls report(i) in the
// order of tests as soon as results[i] and those before it are known.
// Returns the results, and into counts (when options.count) the sum of the
// counts of every test.
std::vector<Result> run_tests(const Machine& loaded, const dbg::Symbols& syms, const std::vector<TestCase>& tests,
                              const RunOptions& options, Counts& counts,
                              const std::function<void(std::size_t, const Result&)>& report);

// "ok TEST_MUL16 (312 cycles)" or "FAIL TEST_DIV (math_test.s:14: A is $03,
// expected $04)".
std::string result_line(const TestCase& test, const Result& r);

}  // namespace orvsim::test
