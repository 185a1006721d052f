// orva: the listing file (-l). Every source line with its number, the
// segment offset of its first byte and the bytes it produced in their final
// form, the messages reported on it, and at the end every symbol.
#pragma once

#include <string>

#include "assembler_state.h"

namespace orva {

// The listing file's name: the object's with ".lst" in place of ".obj".
std::string listing_name(const std::string& object_name);

// Notes the line just read (a.line, from the top frame of a.inputs): for
// the listing, its record and text go to the spool; for the debug file,
// where it begins.
void list_record_line(State& a);

// Shows value beside the line just read: the constant it defines.
void list_value(State& a, int value);

// Writes the listing of the whole run to file, once the module has been
// sized: the lines' records are read back from the spool in order, and each
// row is written as it is made. Throws orv::write_failed.
void write_listing(State& a, orv::OutFile& file);

}  // namespace orva
