// The cycles an instruction takes on a CPU, from the opcode tables of
// disassembler.h: the base count and the additions a run may add. orva's
// listing (--cycles) and orvls's hovers and hints show them alike.
#pragma once

#include <cstdint>
#include <string>

#include "cpu_kind.h"

namespace orv {

struct Cycles {
    int base = 0;
    bool page = false;    // one more when an indexed read crosses a page
    bool branch = false;  // one more when taken, another when to another page
    bool far = false;     // a branch always taken (BRA): one more when to another page
    bool known = false;   // an instruction of the CPU
};

Cycles cycles_of(CpuKind cpu, std::uint8_t opcode);

// "4", "4-5" (a page crossed), "2-4" (a branch taken, and to another page).
std::string cycles_text(const Cycles& c);

}  // namespace orv
