#include "symbol_table.h"

#include "diagnostics.h"
#include "line_parser.h"
#include "local_labels.h"

namespace orva {

namespace {

// Puts a record into slots, which has a free one.
void index_insert(std::vector<sym_slot>& slots, sym_slot slot) {
    // The size is a power of two, so the mask both picks the slot and wraps the probe: with 256
    // slots, key 0x1FF starts at 255 and goes on to 0 when that is taken. Without a free slot the
    // loop would not end.
    std::size_t mask = slots.size() - 1;
    std::size_t i = slot.key & mask;
    while (slots[i].rec) i = (i + 1) & mask;
    slots[i] = slot;
}

void grow_index(State& a) {
    std::vector<sym_slot> slots(a.sym_index.empty() ? 256 : a.sym_index.size() * 2);
    // A slot's place depends on the mask, so used slots are inserted anew; the stored key saves
    // hashing the name again.
    for (sym_slot slot : a.sym_index)
        if (slot.rec) index_insert(slots, slot);
    a.sym_index.swap(slots);
}

// stored (upper case) equals name without regard to case.
bool same_name(const std::string& stored, std::string_view name) {
    if (stored.size() != name.size()) return false;
    // Only name is folded, eight bytes at a time and then the rest: 11 characters go as 8 and 3.
    for (std::size_t i = 0; i < name.size(); i += 8) {
        std::size_t n = std::min<std::size_t>(8, name.size() - i);
        if (load_bytes(stored.data() + i, n) != upcase_bytes(load_bytes(name.data() + i, n))) return false;
    }
    return true;
}

}  // namespace

void init_sym(State& a) {
    // These are cleared together: chains and order point into the store, and the index holds
    // positions in it.
    a.symtab.fill(nullptr);
    a.sym_store.clear();
    a.sym_index.clear();
    a.sym_order.clear();
}

int hash(std::string_view name) {
    unsigned h = 0;
    // "ab" and "AB" both give 65, then 130 ^ 66 = 192, and 192 % 53 is bucket 33.
    for (unsigned char c : name) h = ((h * 2) & 0x3FFF) ^ upcase(c);
    return int(h % symtab_size);
}

sym* find_sym(State& a, std::string_view name, bool create) {
    std::uint32_t key = fold_hash(name);
    if (!a.sym_index.empty()) {
        // Only a slot with the same hash leads to its record.
        std::size_t mask = a.sym_index.size() - 1;
        // The probe ends at a free slot, which exists because at most half are used. rec counts
        // from 1, with 0 for a free slot, hence the - 1 below.
        for (std::size_t i = key & mask; a.sym_index[i].rec; i = (i + 1) & mask) {
            if (a.sym_index[i].key != key) continue;
            sym& r = a.sym_store[a.sym_index[i].rec - 1];
            if (same_name(r.name, name)) return &r;
        }
    }
    if (!create) return nullptr;
    // Growing comes before the insertion: with 256 slots, the 129th name (258 > 256) doubles them.
    if ((a.sym_store.size() + 1) * 2 > a.sym_index.size()) grow_index(a);
    sym& r = a.sym_store.emplace_back();
    // The upper-case name and its bucket in one pass (as hash does).
    r.name.resize(name.size());
    unsigned h = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = upcase((unsigned char)name[i]);
        r.name[i] = char(c);
        h = ((h * 2) & 0x3FFF) ^ c;
    }
    int b = int(h % symtab_size);
    r.bucket = std::uint8_t(b);
    r.next = a.symtab[b];
    a.symtab[b] = &r;
    index_insert(a.sym_index, {key, std::uint32_t(a.sym_store.size())});
    return &r;
}

const std::vector<sym*>& table_order(State& a) {
    // Equal sizes stand for a current list, so a record must not be replaced without emptying
    // sym_order.
    if (a.sym_order.size() == a.sym_store.size()) return a.sym_order;
    // The records by bucket, newest first: the order of the chains, found
    // from the records in the order they were made.
    std::array<std::size_t, symtab_size + 1> start{};
    std::vector<std::uint8_t> bucket(a.sym_store.size());
    for (std::size_t k = 0; k < a.sym_store.size(); ++k) {
        bucket[k] = a.sym_store[k].bucket;
        ++start[bucket[k] + 1];
    }
    // Now start[b] is the first position of bucket b. Records 0, 1, 2 in buckets 2, 0, 2 give
    // starts 0, 1, 1, and the backward walk orders them 1, 2, 0.
    for (int b = 0; b < symtab_size; ++b) start[b + 1] += start[b];
    a.sym_order.assign(a.sym_store.size(), nullptr);
    for (std::size_t k = a.sym_store.size(); k-- > 0;) a.sym_order[start[bucket[k]]++] = &a.sym_store[k];
    return a.sym_order;
}

sym* assign_sym(State& a, std::string_view name, int value, bool check) {
    return assign_value(a, find_sym(a, name, true), name, value, check);
}

sym* assign_value(State& a, sym* r, std::string_view name, int value, bool check) {
    if (check && (r->flags & sym_defined) && int(r->value) != value)
        barf_col(a, 1, "'%s' redefined: %X vs %X\n", std::string(display_name(name)).c_str(), unsigned(r->value),
             unsigned(value));
    // The value is stored even after a report, cut to 16 bits.
    r->value = std::uint16_t(value);
    r->flags |= sym_defined;
    return r;
}

bool note_definition(State& a, sym* s, std::string_view name, bool as_label) {
    // The linker gives a reserved or zero-page name its address.
    if (s->flags & (sym_reserve | sym_zeropage)) {
        barf_col(a, 1, "'%s' is %s; it cannot also be %s", std::string(display_name(s->name)).c_str(),
                 (s->flags & sym_reserve) ? (s->flags & sym_zeropage) ? "reserved with .zp" : "reserved with .bss"
                                          : "declared with .globlzp",
                 as_label ? "a label" : "given a value");
        return false;
    }
    if (!(s->flags & sym_defined)) {
        sym_place at = keep_place(a, 1);
        s->defined_file = at.file;
        s->defined_line = at.line;
        return true;
    }
    // Line 0: given on the command line (-D).
    std::string n(name), first = s->defined_line == 0 ? std::string("the command line (-D)")
                                                      : a.diag.place_texts[s->defined_file] + ":" +
                                                            std::to_string(s->defined_line);
    if (!(s->flags & sym_absolute)) {
        if (as_label)
            barf_col(a, 1, "'%s' already defined at %s", n.c_str(), first.c_str());
        else
            barf_col(a, 1, "'%s' is a label (defined at %s); \"=\" cannot give it a value", n.c_str(),
                     first.c_str());
        return false;
    }
    // A constant may be given another value with "=", but not become a label.
    if (as_label && s->value == 0)
        barf_col(a, 1, "'%s' already defined at %s", n.c_str(), first.c_str());
    return true;
}

}  // namespace orva
