// Makes a failing program smaller: leaves units out while the program
// still fails the same way.
#pragma once

#include <string>

#include "program.h"
#include "runner.h"

namespace difftest {

Dropped shrink(const Program& program, const Outcome& failure, const std::string& dir, const Tools& tools,
               bool round_trip);

}  // namespace difftest
