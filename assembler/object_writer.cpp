#include "object_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include <sys/stat.h>

#include "diagnostics.h"
#include "fragment_list.h"
#include "late_operands.h"
#include "local_labels.h"
#include "memory_layout.h"
#include "open_file.h"
#include "replace_file.h"
#include "segment_sizing.h"
#include "symbol_table.h"

namespace orva {

namespace obj = orv::obj;

std::string object_name(const std::optional<std::string>& out_name, const std::string& first_input) {
    std::string name = out_name && !out_name->empty() ? *out_name : first_input;
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot != std::string::npos) name.resize(dot);
    return name + ".obj";
}

bool same_file(const std::string& x, const std::string& y) {
    struct stat sx, sy;
    return ::stat(x.c_str(), &sx) == 0 && ::stat(y.c_str(), &sy) == 0 && sx.st_dev == sy.st_dev &&
           sx.st_ino == sy.st_ino;
}

bool gen_o_open(State& a, const std::optional<std::string>& out_name, const std::string& first_input) {
    std::uintptr_t shown = out_name ? std::uintptr_t(out_name->c_str()) : 0;
    std::fprintf(a.out, "gen-output-open(%jx, %s)\n", std::uintmax_t(shown), first_input.c_str());
    a.outname_buf = object_name(out_name, first_input);
    // Creating the object file truncates it: never let that destroy a source.
    for (const std::string& in : a.in_name) {
        if (same_file(a.outname_buf, in)) {
            std::fflush(a.out);
            std::fprintf(a.diag.err, "Object file '%s' is also an input file\n", a.outname_buf.c_str());
            return false;
        }
    }
    try {
        // Atomic but not synced: an object file is simply made again.
        a.output_file = std::make_unique<orv::ReplaceFile>(a.outname_buf, orv::object_perms, false);
    } catch (const orv::replace_error& e) {
        std::fflush(a.out);
        // The classic line, then which file could not be made and why.
        std::fprintf(a.diag.err, "Can't open output file, %d\n", -1);
        std::fprintf(a.diag.err, "orva: error: can't create the object file '%s': %s\n", a.outname_buf.c_str(),
                     std::strerror(e.error));
        return false;
    }
    std::fprintf(a.out, "output '%s'->%x\n", a.outname_buf.c_str(), unsigned(a.output_file->fd()));
    // -o a.o: an extension of its own is replaced, which is worth a word.
    if (out_name && !out_name->empty() && *out_name != a.outname_buf &&
        out_name->find('.', out_name->rfind('/') == std::string::npos ? 0 : out_name->rfind('/') + 1) !=
            std::string::npos) {
        std::fflush(a.out);
        std::fprintf(a.diag.err, "orva: note: the object is written as '%s', not '%s': objects are NAME.obj\n",
                     a.outname_buf.c_str(), out_name->c_str());
    }
    // Runs writing one object take turns from here to the last rename, so
    // that the object and the files beside it always come from one run.
    // (Taken after the file is made, so that its descriptor is the one the
    // line above has always shown.)
    a.output_lock = orv::lock_output_name(a.outname_buf);
    a.frags.clear();
    a.lit_bytes.clear();
    a.late_ops.clear();
    a.late_equates.clear();
    a.sized = false;
    a.origins.clear();
    a.cond_names.clear();
    a.min_seg_bytes = 0;
    a.segment_overflow = false;
    a.blocks.clear();
    a.open_block = -1;
    a.segment_full = false;
    return true;
}

void out8(State& a, unsigned b) { a.output_file->out().put_byte(b); }
void out16(State& a, unsigned w) { a.output_file->out().put_word(w); }

void outsym(State& a, const sym& s) {
    out8(a, unsigned(s.name.size()));
    a.output_file->out().write_block(reinterpret_cast<const std::uint8_t*>(s.name.data()), s.name.size());
    out16(a, (s.flags & sym_reserve) ? s.reserve_size : s.value);
    out16(a, s.flags);
}

void asgn_sym_numbers(State& a) {
    a.sym_num = 0;
    map_syms(a, [&](sym& s) {  // assign_next_num
        // @ labels stay inside the module, even when never defined; a name
        // only tested in a condition, never defined nor used, is no import.
        bool only_tested = s.flags == 0 && s.tested && s.first_use < 0;
        if (((s.flags & (sym_global | sym_reserve)) || s.flags == 0) && !is_local(s) && !only_tested) {
            s.number = int(a.sym_num++);
            ++a.seg_nsyms;
            a.seg_nsbytes += long(s.name.size() + obj::entry_overhead);
        }
    });
}

// Word and byte fragments: a label of the module by its offset, a numbered
// symbol by its index, and an unnumbered constant (a name used before its
// "=" line) by its value.
ref_form operand_ref(const frag& f) {
    if (!f.sym) return ref_form::literal;
    if (f.sym->flags & sym_relocatable) return ref_form::segment;
    if (f.sym->number >= 0) return ref_form::symbol;
    return ref_form::literal;
}

// The JMP of a long branch: a label by its offset, a constant or a plain
// number as the absolute address, an external name by its index.
ref_form jump_ref(const frag& f) {
    if (!f.sym) return ref_form::literal;
    if (f.sym->flags & sym_relocatable) return ref_form::segment;
    if (f.sym->flags & sym_absolute) return ref_form::literal;
    if (f.sym->number >= 0) return ref_form::symbol;
    return ref_form::literal;
}

// The address a long branch goes to: a label or a constant with the
// offset written beside it, or an absolute address.
unsigned jump_address(const frag& f) {
    if (!f.sym) return unsigned(f.target);
    return f.sym->value + unsigned(f.target);
}

namespace {

// The length of a branch's instruction, from whose start a plain number
// counts: 3 for BBR and BBS, else 2.
long plain_branch_length(const frag& f) { return f.bit_branch ? 3 : 2; }

int symbol_item_size(const sym& s) { return obj::needs_index_byte(unsigned(s.number)) ? 4 : 3; }

obj::Select select_of(int type) {
    return type == frag_word ? obj::Select::word : type == frag_high ? obj::Select::high : obj::Select::low;
}

void out_symbol_item(State& a, obj::Select select, const sym& s, unsigned addend) {
    unsigned index = unsigned(s.number);
    out8(a, obj::symbol_item_byte(select, index));
    if (obj::needs_index_byte(index)) out8(a, index & 0xFF);
    out16(a, addend);
}

// The offset byte of a relative branch whose byte stands at offset: a
// segment offset, or an address in the fixed block block (-1 for none).
int branch_offset(State& a, const frag& f, long offset, int block) {
    const sym* t = f.sym;
    if (t && !(t->flags & (sym_relocatable | sym_absolute)) && !is_local(*t)) {
        barf_at(a, f.origin, "branch to '%s' outside this module", std::string(display_name(t->name)).c_str());
    } else if (t && (block >= 0 ? (t->flags & sym_relocatable) != 0 : t->block >= 0)) {
        // Only the linker knows how far the segment lies from a fixed block.
        barf_at(a, f.origin, "branch to '%s' between a fixed block and the segment (use a JMP)",
                std::string(display_name(t->name)).c_str());
    } else if (t && (t->flags & (sym_relocatable | sym_absolute))) {
        long diff = (t->flags & sym_absolute) && t->block < 0
                        ? std::int16_t(std::uint16_t((long(t->value) + f.value - plain_branch_length(f)) & 0xFFFF))
                        : long(t->value) + f.value - (offset + 1);
        if (diff < -128 || diff > 127)
            barf_at(a, f.origin, "branch to '%s' out of reach: displacement %ld (a branch reaches -128 to 127)",
                    std::string(display_name(t->name)).c_str(), diff);
    }
    return branch_offset_value(f, offset);
}

}  // namespace

int branch_offset_value(const frag& f, long offset) {
    if (!f.sym) return int(f.value - plain_branch_length(f));
    const sym& t = *f.sym;
    // A constant defined after the branch: a branch to a plain number. Out
    // of reach (reported) gives the low 8 bits of the difference. A name
    // outside the module (reported) and an @ label missing from its span
    // count as 0.
    if ((t.flags & sym_absolute) && t.block < 0) return int(long(t.value) + f.value - plain_branch_length(f));
    return int(long(t.value) + f.value - (offset + 1));
}

void compute_seg_size(State& a) {
    for (const frag& f : a.frags) {
        switch (f.type) {
        case frag_literal: a.seg_nbytes += 1 + f.lit_count; break;
        case frag_label: break;
        case frag_block: a.seg_nbytes += 3; break;
        case frag_block_end: a.seg_nbytes += 1; break;
        case frag_zp: a.seg_nbytes += 5; break;
        case frag_word: case frag_high: case frag_low:
            switch (operand_ref(f)) {
            case ref_form::segment: a.seg_nbytes += 3; break;
            case ref_form::symbol: a.seg_nbytes += symbol_item_size(*f.sym); break;
            case ref_form::literal: a.seg_nbytes += f.type == frag_word ? 3 : 2; break;
            }
            break;
        case frag_branch: a.seg_nbytes += 2; break;
        case frag_long_branch:
            if (size_code(f) == long_branch_short) {
                a.seg_nbytes += 3;
            } else if (size_code(f) == long_branch_long) {
                a.seg_nbytes += 4;
                a.seg_nbytes += jump_ref(f) == ref_form::symbol ? symbol_item_size(*f.sym) : 3;
            } else {
                barf(a, "Bogus long branch size code %d\n", size_code(f));
            }
            break;
        default: barf(a, "compute_seg_size: unknown frag type %x", unsigned(f.type)); break;
        }
    }
}

bool layout_p(const State& a) {
    if (!a.blocks.empty()) return true;
    bool any = false;
    for (const sym& s : a.sym_store) any = any || (s.number >= 0 && (s.flags & (sym_zeropage | sym_reserve)));
    return any;
}

void output_header(State& a) {
    a.rf = {layout_p(a) ? obj::magic_layout : obj::magic, unsigned(a.seg_nsbytes) & 0xFFFF, unsigned(a.seg_max_pc) & 0xFFFF,
            unsigned(a.seg_nbytes) & 0xFFFF, unsigned(a.seg_nsyms) & 0xFFFF};
    for (unsigned w : a.rf) out16(a, w);
    if (a.verbose)
        std::fprintf(a.out, " %04x segment bytes in %d object bytes\n", unsigned(a.seg_max_pc),
                     int(a.seg_nbytes));
}

void output_symtab(State& a) {
    map_syms(a, [&](sym& s) {  // out_global_sym
        if (s.number >= 0) outsym(a, s);
    });
}

void out_frags(State& a) {
    long seg_offset = 0, block_offset = 0;
    int block = -1;
    for (const frag& f : a.frags) {
        // offset counts the bytes of the segment or of the open fixed
        // block; a branch's place is its address there.
        long& offset = block >= 0 ? block_offset : seg_offset;
        const long here = block >= 0 ? long(a.blocks[std::size_t(block)].address) + block_offset : seg_offset;
        switch (f.type) {
        case frag_block:
            out8(a, obj::item_block);
            out16(a, a.blocks[std::size_t(f.value)].address);
            block = int(f.value);
            block_offset = 0;
            break;
        case frag_block_end:
            out8(a, obj::item_block_end);
            block = -1;
            break;
        case frag_zp:
            out8(a, obj::item_sym_zp);
            out16(a, unsigned(f.sym->number));
            out16(a, unsigned(f.value));
            offset += 1;
            break;
        case frag_literal:
            out8(a, unsigned(f.lit_count) % obj::max_literal_run);
            a.output_file->out().write_block(literal_bytes(a, f), f.lit_count);
            offset += f.lit_count;
            break;
        case frag_label: break;
        case frag_word: case frag_high: case frag_low: {
            obj::Select select = select_of(f.type);
            switch (operand_ref(f)) {
            case ref_form::segment:
                out8(a, select == obj::Select::word   ? obj::item_seg_word
                        : select == obj::Select::high ? obj::item_seg_high
                                                      : obj::item_seg_low);
                out16(a, f.sym->value + unsigned(f.value));
                break;
            case ref_form::symbol: out_symbol_item(a, select, *f.sym, unsigned(f.value)); break;
            case ref_form::literal: {
                unsigned v = (f.sym ? f.sym->value : 0) + unsigned(f.value);
                if (select == obj::Select::word) {
                    out8(a, 2);
                    out16(a, v);
                } else {
                    out8(a, 1);
                    out8(a, select == obj::Select::high ? v >> 8 : v);
                }
                break;
            }
            }
            offset += f.type == frag_word ? 2 : 1;
            break;
        }
        case frag_branch:
            out8(a, 1);
            out8(a, unsigned(branch_offset(a, f, here, block)));
            offset += 1;
            break;
        case frag_long_branch: {
            int code = size_code(f);
            if (code == long_branch_short) {
                out8(a, 2);
                out8(a, unsigned(branch_opcode(f)));
                // A plain number is the displacement from the branch.
                out8(a, f.plain ? unsigned(f.target - 2) : unsigned(long(jump_address(f)) - (here + 2)));
                offset += 2;
                break;
            }
            if (code != long_branch_long) barf(a, "bogus long branch size %d", code);
            // The opposite branch over an absolute JMP.
            out8(a, 3);
            out8(a, unsigned(branch_opcode(f)) ^ 0x20);
            out8(a, 3);
            out8(a, 0x4C);
            switch (jump_ref(f)) {
            case ref_form::segment:
                out8(a, obj::item_seg_word);
                out16(a, jump_address(f));
                break;
            case ref_form::symbol: out_symbol_item(a, obj::Select::word, *f.sym, unsigned(f.target)); break;
            case ref_form::literal:
                out8(a, 2);
                out16(a, jump_address(f));
                break;
            }
            offset += 5;
            break;
        }
        default: barf(a, "out_frags: unknown frag type %x", unsigned(f.type)); break;
        }
    }
    if (seg_offset != a.seg_max_pc)
        barf(a, "segment output mismatch, expected %04X, got %04X", unsigned(a.seg_max_pc),
             unsigned(seg_offset));
}

namespace {

// What the object format cannot express is reported instead of written.
bool module_fits(State& a) {
    bool fits = !a.segment_overflow;  // already reported
    if (a.seg_nsyms > long(obj::max_symbols)) {
        barf(a, "too many symbols for an object module (%ld, at most %u)", a.seg_nsyms,
             obj::max_symbols);
        fits = false;
    }
    map_syms(a, [&](sym& s) {
        if (s.number >= 0 && s.name.size() > obj::max_name_length) {
            barf(a, "symbol name longer than %zu characters: '%s'", obj::max_name_length,
                 s.name.c_str());
            fits = false;
        }
    });
    if (a.seg_max_pc > 0xFFFF && !a.segment_full) {  // else said on the line that passed it
        barf(a, "segment too large for an object module (%ld bytes)", a.seg_max_pc);
        fits = false;
    }
    if (a.seg_nbytes > 0xFFFF && !a.segment_full) {
        barf(a, "code stream too large for an object module (%ld bytes)", a.seg_nbytes);
        fits = false;
    }
    if (a.seg_nsbytes > 0xFFFF) {
        barf(a, "symbol table too large for an object module (%ld bytes)", a.seg_nsbytes - 2);
        fits = false;
    }
    return fits;
}

// Names neither defined in the module nor declared global become imports;
// a misspelt name would otherwise show only at link time. Warned about in
// the order of their first uses; with --strict each is an error.
void warn_implicit_imports(State& a) {
    std::vector<const sym*> imports;
    map_syms(a, [&](sym& s) {
        if (s.flags == 0 && s.number >= 0 && s.first_use >= 0) imports.push_back(&s);
    });
    std::sort(imports.begin(), imports.end(),
              [](const sym* x, const sym* y) { return x->first_use < y->first_use; });
    for (const sym* s : imports) {
        std::size_t use = std::size_t(s->first_use);
        if (a.strict && use < a.first_use_origins.size())
            barf_at(a, a.first_use_origins[use], "'%s' is not defined in this module nor declared with .globl",
                    s->name.c_str());
        else
            warn(a, place_loc(a, a.first_uses[use]),
                 "'%s' is not defined in this module; it is taken as an import (declare it with .globl)",
                 s->name.c_str());
    }
}

}  // namespace

bool gen_o_write(State& a) {
    a.seg_nsyms = 0;
    a.seg_max_pc = 0;
    a.seg_nbytes = 0;
    a.seg_nsbytes = 2;
    check_blocks(a);
    settle_long_branches(a);
    ass_sym_values(a);
    check_block_sizes(a);
    a.sized = true;
    settle_late(a);
    asgn_sym_numbers(a);
    warn_implicit_imports(a);
    compute_seg_size(a);
    bool fits = module_fits(a);
    // A module with errors is not left behind (nor an older one of that
    // name) unless -k asks to keep it; one the format cannot hold never is.
    bool wanted = fits && (a.errcount == 0 || a.keep_p);
    if (wanted) {
        try {
            output_header(a);
            output_symtab(a);
            out_frags(a);
            if (a.errcount == 0 || a.keep_p) return true;
        } catch (const orv::write_failed& e) {
            gen_o_failed(a, e.what());
            return false;
        } catch (const orv::replace_error& e) {
            gen_o_failed(a, e.what());
            return false;
        }
    }
    gen_o_drop(a);
    if (!fits) std::fprintf(a.out, "Object file '%s' not written\n", a.outname_buf.c_str());
    return false;
}

void gen_o_drop(State& a) {
    if (!a.output_file) return;
    a.output_file->discard();
    a.output_file.reset();
    orv::remove_output(a.outname_buf);
}

void gen_o_failed(State& a, const std::string& reason) {
    barf(a, "can't write object file '%s': %s", a.outname_buf.c_str(), reason.c_str());
    // The old object stays, as every other old output does.
    a.output_failed = true;
    if (a.output_file) a.output_file->discard();
    a.output_file.reset();
}

void gen_o_close(State& a) {
    if (!gen_o_write(a)) return;
    try {
        a.output_file->commit();
        a.output_file.reset();
        a.object_written = true;
    } catch (const orv::replace_error& e) {
        gen_o_failed(a, e.what());
    }
}

}  // namespace orva
