// orva: the symbol table, 53 chained buckets in a fixed walking order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assembler_state.h"

namespace orva {

void init_sym(State& a);
// Bucket 0 to 52 of a name.
int hash(std::string_view name);
// The record of name, compared without regard to case; created (upper-cased,
// at the head of its bucket) when missing and create is set, else null.
sym* find_sym(State& a, std::string_view name, bool create);
// Finds or creates name and gives it value and the defined flag; with check,
// a defined symbol whose value differs is reported as redefined.
sym* assign_sym(State& a, std::string_view name, int value, bool check);
// The same for the record r of name.
sym* assign_value(State& a, sym* r, std::string_view name, int value, bool check);
// Notes the current line as where s is first defined; for a symbol defined
// already, reports the second definition, naming the first. A label over a
// constant of another value is left to the classic check of assign_sym.
// False when the new definition must not replace the old one ("=" over a
// label).
bool note_definition(State& a, sym* s, std::string_view name, bool as_label);
// Every record in table order: bucket 0 to 52, newest first in a bucket.
// Kept until a name is added, so that the walks after the pass do not
// follow the chains record by record.
const std::vector<sym*>& table_order(State& a);
template <class Fn>
void map_syms(State& a, Fn&& fn) {
    for (sym* s : table_order(a)) fn(*s);
}

}  // namespace orva
