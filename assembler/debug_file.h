// orva: the debug file (-g): every line that put bytes into the segment with
// its offset, every label, local label and constant with its definition,
// the imports and where they are used (the format is common/debug_info.h).
#pragma once

#include <string>
#include <string_view>

#include "assembler_state.h"

namespace orva {

// The debug file's name: the object's with ".dbg" in place of ".obj".
std::string debug_name(const std::string& object_name);

// A path with "." and "x/.." taken out and each run of '/' made one, as
// std::filesystem's lexically_normal makes it.
std::string lexically_normal(const std::string& path);
// The absolute, normal form of a file's name, as the file table of a .dbg
// gives it; the name itself when the current folder cannot be found.
std::string full_path(const std::string& name);

// The debug file of the module just written, whose file holds object.
std::string debug_text(State& a, const std::string& object_name, std::string_view object);

}  // namespace orva
