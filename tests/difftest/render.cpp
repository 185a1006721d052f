#include "render.h"

#include <cstdio>
#include <map>
#include <set>

namespace difftest {

const char* branch_name(int opcode) {
    switch (opcode) {
    case 0x10: return "bpl";
    case 0x30: return "bmi";
    case 0x50: return "bvc";
    case 0x70: return "bvs";
    case 0x90: return "bcc";
    case 0xB0: return "bcs";
    case 0xD0: return "bne";
    case 0xF0: return "beq";
    }
    return "?";
}

namespace {

// The units orva assembles, in order: the taken branch of conditionals,
// included files and macro expansions in place.
void flatten(const std::vector<Unit>& units, const Dropped& dropped, std::vector<const Unit*>& out) {
    for (const Unit& u : units) {
        if (dropped.count(u.id)) continue;
        switch (u.kind) {
        case Unit::Code:
        case Unit::LongBranch: out.push_back(&u); break;
        case Unit::Include:
        case Unit::MacroCall:
            out.push_back(&u);  // its label, if any; size 0
            flatten(u.body, dropped, out);
            break;
        case Unit::Cond: flatten(u.taken ? u.body : u.other, dropped, out); break;
        case Unit::MacroDef: break;
        case Unit::Block: break;  // not in the segment
        }
    }
}

int item_size(const Unit& u) { return u.kind == Unit::Code ? u.size : 0; }

// Long branch forms by the assembler's one sizing walk, the target being
// the label plus the offset written beside it: backward short when the
// target lies within -121..120 of the branch's end; forward short when the
// label is reached before the bytes in between, with the offset, exceed
// 120, later long branches counted as 5 (and as 2 for the lower bound).
std::map<const Unit*, bool> size_long_branches(const std::vector<const Unit*>& items) {
    std::map<const Unit*, bool> is_long;
    std::map<std::string, long> defined;
    long offset = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Unit& u = *items[i];
        if (!u.label.empty()) defined[u.label] = offset;
        if (u.kind != Unit::LongBranch) {
            offset += item_size(u);
            continue;
        }
        bool lng = true;
        long a = static_cast<long>(u.offset);
        if (u.target_kind == Unit::ToNumber) {
            lng = false;
        } else if (u.target_kind == Unit::ToLabel) {
            auto d = defined.find(u.target);
            if (d != defined.end()) {
                long disp = d->second + a - (offset + 2);
                lng = disp < -121 || disp > 120;
            } else {
                long s = 0, low = 0;
                for (size_t j = i + 1; j < items.size(); ++j) {
                    if (s + a > 120) break;
                    if (items[j]->label == u.target) {
                        lng = low + a < -121;
                        break;
                    }
                    bool lbr = items[j]->kind == Unit::LongBranch;
                    s += lbr ? 5 : item_size(*items[j]);
                    low += lbr ? 2 : item_size(*items[j]);
                }
            }
        }
        is_long[&u] = lng;
        offset += lng ? 5 : 2;
    }
    return is_long;
}

std::string offset_text(std::int64_t off) {
    if (off == 0) return "";
    return (off > 0 ? "+" : "") + std::to_string(off);
}

void tass_long_branch(const Unit& u, bool lng, std::string& out) {
    std::string target;
    switch (u.target_kind) {
    case Unit::ToLabel:
    case Unit::ToOutside: target = u.target + offset_text(u.offset); break;
    case Unit::ToConstant: target = "$ffff & (" + u.target + ")"; break;
    case Unit::ToNumber: target = "*" + offset_text(u.offset); break;
    }
    if (!lng) {
        out += std::string("\t") + branch_name(u.opcode) + "\t" + target + "\n";
    } else {
        out += std::string("\t") + branch_name(u.opcode ^ 0x20) + "\t*+5\n";
        // An import less an offset may wrap below 0: masked, as orva wraps it.
        out += "\tjmp\t@w " + (u.target_kind == Unit::ToConstant ? target : "$ffff & (" + target + ")") + "\n";
    }
}

// The fixed blocks of the units orva assembles, in order (with flatten's
// choice of branches).
void blocks_of(const std::vector<Unit>& units, const Dropped& dropped, std::vector<const Unit*>& out) {
    for (const Unit& u : units) {
        if (dropped.count(u.id)) continue;
        if (u.kind == Unit::Block) out.push_back(&u);
        if (u.kind == Unit::Include || u.kind == Unit::MacroCall) blocks_of(u.body, dropped, out);
        if (u.kind == Unit::Cond) blocks_of(u.taken ? u.body : u.other, dropped, out);
    }
}

int block_size(const Unit& block, const Dropped& dropped) {
    int n = 0;
    for (const Unit& u : block.body)
        if (!dropped.count(u.id)) n += u.size;
    return n;
}

using Addresses = std::map<const Unit*, unsigned>;

void write_orva(const std::vector<Unit>& units, const Dropped& dropped, std::string& text,
                std::vector<std::pair<std::string, std::string>>& files, const Addresses& at) {
    for (const Unit& u : units) {
        if (dropped.count(u.id)) continue;
        switch (u.kind) {
        case Unit::Block: {
            char line[32];
            std::snprintf(line, sizeof line, "\t.at\t$%04X\n", at.count(&u) ? at.at(&u) : 0u);
            text += line;
            write_orva(u.body, dropped, text, files, at);
            text += "\t.endat\n";
            break;
        }
        case Unit::Code:
        case Unit::LongBranch:
        case Unit::MacroDef:
        case Unit::MacroCall:
            for (const std::string& l : u.orva) text += l + "\n";
            if (u.kind == Unit::Code && !u.file.empty()) files.emplace_back(u.file, u.data);
            break;
        case Unit::Include: {
            for (const std::string& l : u.orva) text += l + "\n";
            std::string inner;
            write_orva(u.body, dropped, inner, files, at);
            files.emplace_back(u.file, inner);
            break;
        }
        case Unit::Cond:
            text += u.orva[0] + "\n";
            write_orva(u.body, dropped, text, files, at);
            if (u.has_else) {
                text += u.orva[1] + "\n";
                write_orva(u.other, dropped, text, files, at);
            }
            text += u.orva[2] + "\n";
            break;
        }
    }
}

// Names a module defines (labels) and names it needs from elsewhere.
struct Linkage {
    std::set<std::string> defined, needed;
};

Linkage linkage(const std::vector<const Unit*>& items) {
    Linkage k;
    for (const Unit* u : items)
        if (!u->label.empty()) k.defined.insert(u->label);
    for (const Unit* u : items)
        for (const std::string& r : u->refs)
            if (!k.defined.count(r)) k.needed.insert(r);
    return k;
}

}  // namespace

Rendered render(const Program& program, const Dropped& dropped) {
    Rendered r;
    std::vector<std::vector<const Unit*>> items(program.modules.size()), blocks(program.modules.size());
    std::vector<Linkage> links(program.modules.size());
    for (size_t m = 0; m < program.modules.size(); ++m) {
        flatten(program.modules[m].units, dropped, items[m]);
        blocks_of(program.modules[m].units, dropped, blocks[m]);
        links[m] = linkage(items[m]);
        for (const Unit* b : blocks[m])  // a block's words name labels and imports too
            for (const Unit& u : b->body)
                if (!dropped.count(u.id))
                    for (const std::string& n : u.refs)
                        if (!links[m].defined.count(n)) links[m].needed.insert(n);
    }

    // The linker: object modules, then pass after pass the members (in
    // directory order) that offer a name still undefined.
    std::set<std::string> defined, needed;
    std::vector<size_t> order;
    std::vector<bool> loaded(program.modules.size(), false);
    auto load = [&](size_t m) {
        order.push_back(m);
        loaded[m] = true;
        for (const std::string& d : links[m].defined) defined.insert(d);
        for (const std::string& n : links[m].needed) needed.insert(n);
    };
    for (size_t m = 0; m < program.modules.size(); ++m)
        if (!program.modules[m].member) load(m);
    for (;;) {
        std::set<size_t> marked;
        for (const std::string& n : needed) {
            if (defined.count(n)) continue;
            for (size_t m = 0; m < program.modules.size(); ++m) {
                const Module& mod = program.modules[m];
                if (!mod.member || loaded[m]) continue;
                bool offers = false;
                for (const std::string& e : mod.exports)
                    if (e == n && links[m].defined.count(e)) offers = true;
                if (offers) {
                    marked.insert(m);
                    break;
                }
            }
        }
        if (marked.empty()) break;
        for (size_t m : marked) load(m);
    }

    // The segments' sizes; the fixed blocks go above them, 16 bytes apart
    // (a hole, filled with 0 as 64tass fills it), every module's blocks
    // (a member left out keeps its addresses).
    std::vector<std::map<const Unit*, bool>> is_long(program.modules.size());
    unsigned end = program.base;
    for (size_t m : order) {
        is_long[m] = size_long_branches(items[m]);
        for (const Unit* u : items[m])
            end += u->kind == Unit::LongBranch ? (is_long[m][u] ? 5 : 2) : item_size(*u);
    }
    Addresses at;
    unsigned next = end + 16;
    for (size_t m = 0; m < program.modules.size(); ++m)
        for (const Unit* b : blocks[m]) {
            at[b] = next;
            next += unsigned(block_size(*b, dropped)) + 16;
        }

    for (size_t m = 0; m < program.modules.size(); ++m) {
        const Module& mod = program.modules[m];
        std::string text;
        if (!mod.cpu_line.empty()) text = mod.cpu_line + "\n";
        for (const std::string& l : mod.prelude) text += l + "\n";
        if (!mod.cpu_option.empty()) r.orva_args[mod.name] = {"--cpu", mod.cpu_option};
        static const char* const cpus[] = {"6502", "6502x", "65c02"};
        if (mod.cpu != 0) r.dump_args[mod.name] = {"-c", cpus[mod.cpu]};
        write_orva(mod.units, dropped, text, r.files, at);
        r.files.emplace_back(mod.name + ".s", text);
        (mod.member ? r.members : r.objects).push_back(mod.name);
    }

    char head[64];
    std::snprintf(head, sizeof head, "\t* = $%04x\n", program.base);
    r.tass = "; seed " + std::to_string(program.seed) + "\n\t.cpu \"6502\"\n" + head;
    // Zero page as the linker hands it out: from $10, in the order the
    // owners are placed (each owns one variable).
    unsigned zp = 0x10;
    for (size_t m : order)
        for (const ZeroPageVar& v : program.zp_vars)
            if (size_t(v.owner) == m) {
                std::snprintf(head, sizeof head, "%s = $%02x\n", v.name.c_str(), zp);
                r.tass += head;
                zp += unsigned(v.size);
            }
    for (size_t m : order) {
        r.placed.push_back(program.modules[m].name);
        static const char* const tass_cpus[] = {"6502", "6502i", "w65c02"};
        r.tass += "; module " + program.modules[m].name + "\n\t.cpu \"" + tass_cpus[program.modules[m].cpu] + "\"\n";
        for (const Unit* u : items[m]) {
            if (!u->label.empty()) r.tass += u->label + "\n";
            if (!u->tass_mark.empty()) r.tass += u->tass_mark + "\n";
            if (u->kind == Unit::Code)
                for (const std::string& l : u->tass) r.tass += l + "\n";
            else if (u->kind == Unit::LongBranch)
                tass_long_branch(*u, is_long[m][u], r.tass);
        }
    }
    for (size_t m : order)
        for (const Unit* b : blocks[m]) {
            std::snprintf(head, sizeof head, "; fixed block of %s\n\t* = $%04x\n", program.modules[m].name.c_str(), at[b]);
            r.tass += head;
            for (const Unit& u : b->body)
                if (!dropped.count(u.id))
                    for (const std::string& l : u.tass) r.tass += l + "\n";
        }
    return r;
}

}  // namespace difftest
