// Putting a program into the simulated memory: a linked image at the base
// address its header gives, a raw file at an address of the caller's, or a
// file of one of the formats real machines load.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "machine.h"
#include "machine_formats.h"

namespace orvsim {

// Loads an executable image and sets pc to its base. Returns "" or what is
// wrong with the file (memory is then untouched).
std::string load_image(Machine& m, std::span<const std::uint8_t> file);

// Copies the file's bytes to memory from at and sets pc there. Returns "" or
// why the file does not fit below $10000.
std::string load_raw(Machine& m, std::span<const std::uint8_t> file, std::uint16_t at);

// Loads a PRG, Intel HEX, S-record or Atari file and sets pc to the start
// address it gives (else its first byte's). Returns "" or what is wrong with
// the file (memory is then untouched).
std::string load_machine_file(Machine& m, orv::fmt::Format format, std::span<const std::uint8_t> file);

// Loads a program file of the given format, or else of the format its first
// bytes show, else a PRG file for a name ending in .prg, else an image (whose
// reader then says what is wrong). Raw memory needs an address: load_raw.
std::string load_program(Machine& m, std::span<const std::uint8_t> file, const std::string& name,
                         std::optional<orv::fmt::Format> format);

}  // namespace orvsim
