// orva: operands and "=" constants that are settled at the end of the pass.
//
// The source is read once, so some values are not known on their line: a
// name defined further down with "=", or the difference of two labels,
// which is a constant only once the module is sized. Such an operand gets a
// fragment of its final size now and is evaluated again at the end of the
// pass, each name as its line saw it; it then becomes literal bytes or a
// relocation, or is reported on its line.
#pragma once

#include <string>
#include <string_view>

#include "assembler_state.h"

namespace orva {

// Appends the operand evaluated from text (e) for use: at once when its
// form is known on this line, else as a fragment settled at the end of the
// pass. opcode is the branch opcode of a long branch.
void gen_operand(State& a, late_use use, std::string_view text, const expr& e, int opcode = 0);

// ldax: LDA #low, LDX #high of the value of text (e).
void gen_ldax(State& a, std::string_view text, const expr& e);

// The "=" of the current line gives s the value of text (e), or, when that
// value depends on what is known only at the end of the pass, marks s as a
// constant to be settled then.
void set_equate(State& a, sym* s, std::string_view text, const expr& e);

// .assert: the condition text (e) is known only at the end of the pass;
// message is reported on the line then when it is 0.
void defer_assertion(State& a, std::string_view text, const expr& e, const std::string& message);

// Before sizing: the targets of long branches that waited for the end of
// the pass.
void settle_long_branches(State& a);
// After sizing: the "=" constants and operands that waited, in source order,
// then the assertions.
void settle_late(State& a);

// The reports for a byte or word value out of range; true when it fits.
bool check_byte_range(State& a, int origin, std::int32_t value);
bool check_word_range(State& a, int origin, std::int32_t value);

}  // namespace orva
