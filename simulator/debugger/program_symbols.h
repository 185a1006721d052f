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

// Reads the image's debug information into s: dbg_path, or when it is
// empty IMAGE.dbg beside the image if there is one. Returns "" or what is
// wrong with it (a damaged one, or one written for another image, is then
// left out); a named file that cannot be read is wrong, a missing one
// beside the image is not.
std::string load_image_debug_info(Symbols& s, const std::string& image_path, const std::string& dbg_path = "");

}  // namespace orvsim::dbg
