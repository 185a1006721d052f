// orva: the object module writer.
#pragma once

#include <optional>
#include <string>

#include "assembler_state.h"

namespace orva {

// The object file's name: the output name when given and not empty, else
// the first input's name, cut at the first '.' after the last '/', + ".obj".
std::string object_name(const std::optional<std::string>& out_name, const std::string& first_input);

// True when both names lead to one existing file.
bool same_file(const std::string& x, const std::string& y);

// Creates the object file and empties the fragment list. False when the
// file cannot be created (the message is on the error stream).
bool gen_o_open(State& a, const std::optional<std::string>& out_name, const std::string& first_input);

// Sizes, numbers and writes the module into the object's temporary file.
// True when it is to be put in place (no error was counted, or -k asked to
// keep it); otherwise it is dropped as gen_o_drop does.
bool gen_o_write(State& a);
// Drops the temporary file and removes an older object of the name.
void gen_o_drop(State& a);
// Reports that the object could not be written or put in place, and drops
// its temporary file; the old object stays, and no other output is put in
// place after it.
void gen_o_failed(State& a, const std::string& reason);
// Both steps at once: writes the module and puts it in place when it is to
// be. (The driver puts the files beside the object in place first.)
void gen_o_close(State& a);

// How a fragment's symbol reaches the code stream: by the segment offset
// of a label of the module, by the index of a numbered symbol, or as a
// final value.
enum class ref_form { segment, symbol, literal };
// For word and byte fragments.
ref_form operand_ref(const frag& f);
// For the JMP of a long branch in its long form.
ref_form jump_ref(const frag& f);
// The address a long branch goes to (a label's offset when it is one).
unsigned jump_address(const frag& f);
// The offset byte of a relative branch whose byte stands at offset.
int branch_offset_value(const frag& f, long offset);

void out8(State& a, unsigned b);
void out16(State& a, unsigned w);
void outsym(State& a, const sym& s);

void asgn_sym_numbers(State& a);
void compute_seg_size(State& a);
void output_header(State& a);
void output_symtab(State& a);
void out_frags(State& a);

}  // namespace orva
