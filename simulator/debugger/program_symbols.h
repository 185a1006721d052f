// The symbols of a program for the debugger and the profiler: the labels
// of a link map, and the labels and lines of the image's debug information.
#pragma once

#include <string>

#include "map_reader.h"
#include "symbols.h"

namespace orvsim::dbg {

// Adds the map's relocatable symbols as labels and its absolute ones as
// values.
void add_map_symbols(Symbols& s, const orv::map::LinkMap& map);

// Reads a map file into s; "" or what went wrong.
std::string load_map_symbols(Symbols& s, const std::string& map_path);

// Reads the image's debug information (IMAGE.dbg beside it) into s when
// there is one. A damaged one, or one written for another image, is said on
// stderr and left out; "" or a line of what went wrong was said.
void load_image_debug_info(Symbols& s, const std::string& image_path);

}  // namespace orvsim::dbg
