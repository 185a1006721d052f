// Putting a program into the simulated memory: a linked image at the base
// address its header gives, or a raw file at an address of the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "machine.h"

namespace orvsim {

// Loads an executable image and sets pc to its base. Returns "" or what is
// wrong with the file (memory is then untouched).
std::string load_image(Machine& m, std::span<const std::uint8_t> file);

// Copies the file's bytes to memory from at and sets pc there. Returns "" or
// why the file does not fit below $10000.
std::string load_raw(Machine& m, std::span<const std::uint8_t> file, std::uint16_t at);

}  // namespace orvsim
