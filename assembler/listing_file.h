// orva: the listing file (-l). Every source line with its number, the
// segment offset of its first byte and the bytes it produced in their final
// form, the messages reported on it, and at the end every symbol.
#pragma once

#include <string>

#include "assembler_state.h"

namespace orva {

// The listing file's name: the object's with ".lst" in place of ".obj".
std::string listing_name(const std::string& object_name);

// Notes the line just read (a.line, from the top frame of a.inputs).
void list_record_line(State& a);

// Shows value beside the line just read: the constant it defines.
void list_value(State& a, int value);

// Puts a message under the line being reported (a.list_cur), or under
// the last line read when that is none.
void list_message(State& a, const std::string& text);

// The listing of the whole run, once the module has been sized.
std::string listing_text(State& a);

}  // namespace orva
