// orvdump: shows what object modules, libraries and executable images hold.
// run() is the whole program; it keeps everything in one State, so tests and
// fuzz harnesses may call it in-process as often as they like.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpu_kind.h"
#include "map_reader.h"

namespace orvdump {

inline constexpr const char* version = "1.0";

struct Options {
    bool symbols = false;      // -s
    bool disassembly = false;  // -d
    bool relocations = false;  // -r
    bool source = false;       // -a
    bool with_lines = false;   // -S: disassembly with the source lines of the .dbg file
    std::string map_file;      // -m
    orv::CpuKind cpu = orv::CpuKind::mos6502;  // -c
    bool cpu_given = false;    // else -S takes the CPU the .dbg records
    std::vector<std::string> files;
    // No -s, -d, -r, -a or -S: everything.
    bool all() const { return !symbols && !disassembly && !relocations && !source && !with_lines; }
};

struct State {
    Options opt;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    int status = 0;
    std::optional<orv::map::LinkMap> map;
};

// Runs orvdump with args (program name not included); returns the exit
// status: 0, or 1 after a usage error or any file that could not be read
// whole and sound.
int run(const std::vector<std::string>& args);
int run(State& s, const std::vector<std::string>& args);

// Parses the command line into s.opt; returns false (after a message) on a
// usage error. Sets done for --help and --version, which print and stop.
bool parse_args(State& s, const std::vector<std::string>& args, bool& done);

// Reports what is wrong with a file (or member) on the error stream, as
// "orvdump: NAME: what", and makes the status 1.
void problem(State& s, const std::string& name, const std::string& what);

// One object module, standalone or a library member; name is how messages
// and headings call it. Returns false when the module was damaged.
bool dump_module(State& s, const std::string& name, std::span<const std::uint8_t> bytes, bool member);

}  // namespace orvdump
