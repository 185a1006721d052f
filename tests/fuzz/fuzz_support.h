// What the harnesses share: a private working folder, inputs cut into
// files, and quiet standard streams.
//
// An input is an option byte followed by files separated by the line
// "=====\n"; the option byte's bits choose command-line options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvfuzz {

inline constexpr const char* separator = "=====\n";

struct Input {
    std::uint8_t options = 0;
    std::vector<std::string> files;
};

// Cuts data into the option byte and at most max_files files.
Input split(const std::uint8_t* data, std::size_t size, std::size_t max_files);

// Once per process: a fresh temporary folder (in /dev/shm unless TMPDIR is
// set; removed at exit) becomes the working folder, standard input reads
// /dev/null, standard output goes to /dev/null, and ORVCLIB is unset, so
// that nothing outside the folder is read or written.
void start();

// Empties the working folder and writes the files there.
void write_files(const std::vector<std::pair<std::string, std::string>>& files);

// True when the text could make a tool read outside the working folder
// (absolute paths, devices); such inputs are skipped.
bool reaches_outside(const std::string& text);

}  // namespace orvfuzz
