#include "symbol_table.h"

#include <cctype>

#include "diagnostics.h"
#include "line_parser.h"
#include "local_labels.h"

namespace orva {

void init_sym(State& a) {
    a.symtab.fill(nullptr);
    a.sym_store.clear();
    a.sym_index.clear();
}

int hash(std::string_view name) {
    unsigned h = 0;
    for (unsigned char c : name) h = ((h * 2) & 0x3FFF) ^ unsigned(std::toupper(c));
    return int(h % symtab_size);
}

sym* find_sym(State& a, std::string_view name, bool create) {
    std::string key(name);
    string_upcase(key);
    if (auto it = a.sym_index.find(key); it != a.sym_index.end()) return it->second;
    if (!create) return nullptr;
    sym& r = a.sym_store.emplace_back();
    r.name = key;
    int b = hash(key);
    r.next = a.symtab[b];
    a.symtab[b] = &r;
    a.sym_index.emplace(std::move(key), &r);
    return &r;
}

sym* assign_sym(State& a, std::string_view name, int value, bool check) {
    sym* r = find_sym(a, name, true);
    if (check && (r->flags & sym_defined) && int(r->value) != value)
        barf_col(a, 1, "'%s' redefined: %X vs %X\n", std::string(display_name(name)).c_str(), unsigned(r->value),
             unsigned(value));
    r->value = std::uint16_t(value);
    r->flags |= sym_defined;
    return r;
}

void map_syms(State& a, const std::function<void(sym&)>& fn) {
    for (sym* head : a.symtab)
        for (sym* s = head; s; s = s->next) fn(*s);
}

}  // namespace orva
