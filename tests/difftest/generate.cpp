#include "generate.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "expr.h"
#include "render.h"

namespace difftest {
namespace {

// Addressing modes, one bit each.
enum : unsigned {
    IMM = 1, ZP = 2, ZPX = 4, ZPY = 8, ABS = 16, ABSX = 32, ABSY = 64,
    INDX = 128, INDY = 256, IND = 512, ACC = 1024, REL = 2048,
    // The 65c02's (zp), JMP (abs,X) and BBR/BBS zp,target; IMP: the
    // mnemonic may also stand without an operand (the 6502x's NOP).
    ZPIND = 4096, IAX = 8192, ZPREL = 16384, IMP = 32768
};
constexpr unsigned ALU = IMM | ZP | ZPX | ABS | ABSX | ABSY | INDX | INDY;
constexpr unsigned SHIFT = ACC | ZP | ZPX | ABS | ABSX;

struct Op {
    const char* name;
    unsigned modes;
    const char* tass = nullptr;  // 64tass's spelling when it differs ("rmb 3," for RMB3)
};

// The 56 mnemonics and the modes each has.
const Op ops[] = {
    {"LDA", ALU}, {"STA", ALU & ~IMM}, {"JMP", ABS | IND}, {"JSR", ABS}, {"RTS", 0},
    {"LDX", IMM | ZP | ZPY | ABS | ABSY}, {"STX", ZP | ZPY | ABS},
    {"LDY", IMM | ZP | ZPX | ABS | ABSX}, {"STY", ZP | ZPX | ABS},
    {"AND", ALU}, {"BIT", ZP | ABS}, {"CMP", ALU}, {"CPX", IMM | ZP | ABS}, {"CPY", IMM | ZP | ABS},
    {"ADC", ALU}, {"SBC", ALU}, {"ORA", ALU}, {"EOR", ALU},
    {"INC", ZP | ZPX | ABS | ABSX}, {"DEC", ZP | ZPX | ABS | ABSX},
    {"INX", 0}, {"DEX", 0}, {"INY", 0}, {"DEY", 0},
    {"ASL", SHIFT}, {"ROL", SHIFT}, {"LSR", SHIFT}, {"ROR", SHIFT},
    {"TAX", 0}, {"TXA", 0}, {"TAY", 0}, {"TYA", 0}, {"TSX", 0}, {"TXS", 0},
    {"CLV", 0}, {"CLD", 0}, {"SED", 0}, {"CLI", 0}, {"SEI", 0}, {"CLC", 0}, {"SEC", 0},
    {"BPL", REL}, {"BMI", REL}, {"BVC", REL}, {"BVS", REL}, {"BCC", REL}, {"BCS", REL},
    {"BNE", REL}, {"BEQ", REL},
    {"BRK", 0}, {"RTI", 0}, {"PHP", 0}, {"PLP", 0}, {"PHA", 0}, {"PLA", 0}, {"NOP", 0},
};
constexpr int n_ops = sizeof ops / sizeof ops[0];
static_assert(n_ops == 56);

// The other CPUs: what they add to the 56, and the modes they add to some.
constexpr unsigned NMOS_RMW = ZP | ZPX | ABS | ABSX | ABSY | INDX | INDY;
const Op nmos_x_ops[] = {
    {"SLO", NMOS_RMW}, {"RLA", NMOS_RMW}, {"SRE", NMOS_RMW}, {"LSE", NMOS_RMW, "sre"}, {"RRA", NMOS_RMW},
    {"DCP", NMOS_RMW}, {"DCM", NMOS_RMW}, {"ISB", NMOS_RMW}, {"ISC", NMOS_RMW}, {"INS", NMOS_RMW},
    {"SAX", ZP | ZPY | ABS | INDX}, {"LAX", IMM | ZP | ZPY | ABS | ABSY | INDX | INDY},
    {"ANC", IMM}, {"ASR", IMM}, {"ALR", IMM}, {"ARR", IMM}, {"ANE", IMM}, {"XAA", IMM}, {"SBX", IMM},
    {"AXS", IMM}, {"SHA", ABSY | INDY}, {"AHX", ABSY | INDY}, {"SHS", ABSY}, {"TAS", ABSY}, {"SHX", ABSY},
    {"SHY", ABSX}, {"LDS", ABSY}, {"LAS", ABSY}, {"JAM", 0}, {"KIL", 0, "jam"},
    {"NOP", IMP | IMM | ZP | ZPX | ABS | ABSX}, {"SKB", IMM | ZP | ZPX, "nop"}, {"SKW", ABS | ABSX, "nop"},
};
const Op cmos_ops[] = {
    {"BRA", REL}, {"PHX", 0}, {"PHY", 0}, {"PLX", 0}, {"PLY", 0}, {"WAI", 0}, {"STP", 0}, {"INA", 0}, {"DEA", 0},
    {"INC", ACC | ZP | ZPX | ABS | ABSX}, {"DEC", ACC | ZP | ZPX | ABS | ABSX},
    {"STZ", ZP | ZPX | ABS | ABSX}, {"TRB", ZP | ABS}, {"TSB", ZP | ABS},
    {"BIT", IMM | ZP | ZPX | ABS | ABSX}, {"JMP", ABS | IND | IAX},
    {"ORA", ALU | ZPIND}, {"AND", ALU | ZPIND}, {"EOR", ALU | ZPIND}, {"ADC", ALU | ZPIND},
    {"STA", (ALU & ~IMM) | ZPIND}, {"LDA", ALU | ZPIND}, {"CMP", ALU | ZPIND}, {"SBC", ALU | ZPIND},
    {"RMB0", ZP, "rmb 0,"}, {"RMB1", ZP, "rmb 1,"}, {"RMB2", ZP, "rmb 2,"}, {"RMB3", ZP, "rmb 3,"},
    {"RMB4", ZP, "rmb 4,"}, {"RMB5", ZP, "rmb 5,"}, {"RMB6", ZP, "rmb 6,"}, {"RMB7", ZP, "rmb 7,"},
    {"SMB0", ZP, "smb 0,"}, {"SMB1", ZP, "smb 1,"}, {"SMB2", ZP, "smb 2,"}, {"SMB3", ZP, "smb 3,"},
    {"SMB4", ZP, "smb 4,"}, {"SMB5", ZP, "smb 5,"}, {"SMB6", ZP, "smb 6,"}, {"SMB7", ZP, "smb 7,"},
    {"BBR0", ZPREL, "bbr 0,"}, {"BBR1", ZPREL, "bbr 1,"}, {"BBR2", ZPREL, "bbr 2,"}, {"BBR3", ZPREL, "bbr 3,"},
    {"BBR4", ZPREL, "bbr 4,"}, {"BBR5", ZPREL, "bbr 5,"}, {"BBR6", ZPREL, "bbr 6,"}, {"BBR7", ZPREL, "bbr 7,"},
    {"BBS0", ZPREL, "bbs 0,"}, {"BBS1", ZPREL, "bbs 1,"}, {"BBS2", ZPREL, "bbs 2,"}, {"BBS3", ZPREL, "bbs 3,"},
    {"BBS4", ZPREL, "bbs 4,"}, {"BBS5", ZPREL, "bbs 5,"}, {"BBS6", ZPREL, "bbs 6,"}, {"BBS7", ZPREL, "bbs 7,"},
};

// The CPUs by number, as orva names them (render.cpp has 64tass's names).
const char* const cpu_names[] = {"6502", "6502x", "65c02"};

const int long_branch_ops[] = {0xF0, 0xD0, 0xB0, 0x90, 0x10, 0x30};
const char* const long_branch_names[] = {"lbeq", "lbne", "lbcs", "lbcc", "lbpl", "lbmi"};

struct Macro {
    std::string name;              // 64tass-style canonical name; orva spells it in any case
    std::vector<bool> addr_param;  // per parameter: an address (label, import) or a byte constant
    struct Line {
        const Op* op = nullptr;  // nullptr: a .byte or .word line
        int syntax = 0;          // see Syntax
        Expr operand;
        bool loop = false;       // an @ label on dey, then bne back to it
        int lbr = -1;            // a long branch (index into long_branch_ops) to the parameter
        int call = -1;           // a call of an earlier macro with call_args
        std::vector<Atom> call_args;
    };
    std::vector<Line> body;
};

enum Syntax { S_IMPLIED, S_IMM, S_PLAIN, S_X, S_Y, S_INDX, S_INDY, S_IND, S_ACC, S_BYTE, S_WORD, S_ZPIND, S_IAX };

struct Pair {
    std::string a, b;  // 64tass names
    std::string oa, ob;
    long dist;         // b - a
};

struct Gen {
    std::mt19937_64 rng;
    Features f;
    Program prog;
    int next_id = 1;
    int next_name = 0;
    int next_file = 0;

    // The module being made.
    int mi = 0;
    Module* mod = nullptr;
    std::vector<std::string> pool;    // its labels not yet defined
    std::vector<std::string> labels;  // its labels, defined or planned
    std::vector<std::string> defined; // its labels defined so far
    std::vector<Atom> consts;         // constants usable from here on
    std::vector<Atom> fwd;            // constants defined at the end of the module
    std::vector<std::string> variables;  // constants that may be given new values
    bool in_macro_body = false;          // a body names no such constant: its value at the call may differ
    bool variable(const Atom& c) const { return std::find(variables.begin(), variables.end(), c.tass) != variables.end(); }
    std::vector<std::string> imports; // names other modules export
    std::vector<Pair> pairs;          // labels whose distance is known
    std::vector<Macro> macros;
    std::vector<std::string> span_names, prev_span_names;  // @ labels (orva names)
    int file_token = 0, prev_span_token = -1;
    int include_depth = 0, cond_depth = 0, rept_depth = 0;
    std::string star_mark;  // the 64tass label for '*' in the data line being made
    int cpu = 0;  // of the module being made, see Module::cpu

    explicit Gen(std::uint64_t seed, const Features& features) : rng(seed), f(features) {}

    int pick(int n) { return n <= 1 ? 0 : static_cast<int>(rng() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    bool on(Feature x) const { return f[x]; }
    int id() { return next_id++; }
};

// ---- spelling -----------------------------------------------------------

std::string hex(std::int64_t v, bool upper) {
    char b[32];
    std::snprintf(b, sizeof b, upper ? "%llX" : "%llx", static_cast<unsigned long long>(v));
    return b;
}

std::string base_n(std::int64_t v, int radix) {
    if (v == 0) return "0";
    std::string s;
    while (v > 0) {
        s.insert(s.begin(), static_cast<char>('0' + v % radix));
        v /= radix;
    }
    return s;
}

bool char_constant_ok(std::int64_t v) {
    return v >= 33 && v <= 126 && v != '\'' && v != '"' && v != ';' && v != '\\' && v != '<' && v != '>';
}

// A number in one of orva's spellings.
std::string spell(Gen& g, std::int64_t v) {
    bool neg = v < 0;
    std::int64_t m = neg ? -v : v;
    std::string sign = neg ? "-" : "";
    switch (g.pick(neg ? 7 : 10)) {
    case 0: return "$" + sign + hex(m, g.chance(50));
    case 1: return "@" + sign + base_n(m, 8);
    case 2: return "%" + sign + base_n(m, 2);
    case 3: return "^d" + sign + std::to_string(m);
    case 4: return "^x" + sign + hex(m, g.chance(50));
    case 5: return "^o" + sign + base_n(m, 8);
    case 6: return sign + std::to_string(m);
    case 7: return "0" + base_n(m, 8);
    case 8:
        // A bracket stands closed, or it would read as the end of an indirect operand.
        if (char_constant_ok(m))
            return std::string("'") + static_cast<char>(m) + (m == '(' || m == ')' || g.chance(50) ? "'" : "");
        if (m == ' ' || m == ',') return std::string("'") + static_cast<char>(m) + "'";
        return std::to_string(m);
    default: return std::to_string(m);
    }
}

std::string spell_name(Gen& g, const std::string& name) {
    std::string s = name;
    int how = g.pick(3);
    for (char& c : s) {
        if (how == 1 || (how == 2 && g.chance(50))) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string spell_op(Gen& g, const std::string& op) { return spell_name(g, op); }

std::string new_name(Gen& g, const char* prefix) {
    return std::string(prefix) + std::to_string(g.mi) + "_" + std::to_string(g.next_name++);
}

// One orva line: label, operation, operands and maybe a comment.
std::string line(Gen& g, const std::string& label, const std::string& op, const std::string& operands) {
    static const char* const seps[] = {"\t", " ", "  ", "\t\t"};
    std::string s = label;
    if (!label.empty() && label[0] != '@' && g.chance(20)) s += ':';
    s += seps[g.pick(4)];
    s += spell_op(g, op);
    if (!operands.empty()) s += seps[g.pick(2)] + operands;
    if (g.chance(12)) {
        // A blank ends the operand: what follows is a comment, even when it
        // reads like more of the operand (orva warns; the bytes stay).
        static const char* const after_blank[] = {" comment here", " - 1", " +2 more", " ------"};
        if (!operands.empty() && g.chance(50))
            s += after_blank[g.pick(4)];
        else
            s += "\t; note";
    }
    return s;
}

Unit code_unit(Gen& g, const std::string& orva, std::vector<std::string> tass, int size) {
    Unit u;
    u.kind = Unit::Code;
    u.id = g.id();
    u.orva.push_back(orva);
    u.tass = std::move(tass);
    u.size = size;
    return u;
}

void add_refs(Unit& u, const Expr& e) { names_used(e, u.refs); }

// ---- operands -----------------------------------------------------------

Atom number(Gen& g, std::int64_t v) { return num_atom(v, spell(g, v)); }

Atom const_name(Gen& g, const Atom& c) {
    Atom a = c;
    a.text = spell_name(g, c.tass);
    return a;
}

// A constant atom: a number, or a constant (known on the line if asked);
// at most `small` where that is asked.
Atom const_quantity(Gen& g, bool known_only, std::int64_t small, bool only_small = false) {
    std::vector<const Atom*> choice;
    for (const Atom& c : g.consts)
        if ((c.known || !known_only) && (!only_small || c.value <= small) && !(g.in_macro_body && g.variable(c)))
            choice.push_back(&c);
    if (!known_only)
        for (const Atom& c : g.fwd)
            if (!only_small || c.value <= small) choice.push_back(&c);
    if (!choice.empty() && g.chance(30)) return const_name(g, *choice[g.pick(static_cast<int>(choice.size()))]);
    return number(g, g.range(0, small));
}

bool has_selector(const Expr& e) {
    auto in = [](const Atom& a) { return a.kind == Atom::Bracket && has_selector(*a.inner); };
    if (in(e.first)) return true;
    for (const Step& st : e.steps)
        if (st.op == '^' || st.op == '\\' || in(st.rhs)) return true;
    return false;
}

Expr const_expr_any(Gen& g, std::int64_t lo, std::int64_t hi, bool known_only, int depth);

// A constant expression worth a value in lo..hi. A selector on a constant
// beside a name whose value is not known on the line is left out unless
// that feature is on.
Expr const_expr(Gen& g, std::int64_t lo, std::int64_t hi, bool known_only, int depth = 0) {
    for (;;) {
        Expr e = const_expr_any(g, lo, hi, known_only, depth);
        if (g.on(F_SELECTOR_CONST) || known_on_line(e) || !has_selector(e)) return e;
    }
}

Expr const_expr_any(Gen& g, std::int64_t lo, std::int64_t hi, bool known_only, int depth) {
    std::int64_t target = g.chance(20) ? (g.chance(50) ? lo : hi) : g.range(lo, hi);
    if (g.chance(35)) return expr_of(number(g, target));
    Expr e = expr_of(depth < 2 && g.chance(15) ? bracket_atom(const_expr(g, 0, 300, known_only, depth + 1))
                                              : const_quantity(g, known_only, 300));
    int steps = g.pick(3);
    for (int i = 0; i < steps; ++i) {
        static const char opchars[] = "+-*/&|!^\\";
        char op = opchars[g.pick(9)];
        Expr tried = e;
        if (op == '^' || op == '\\')
            select(tried, op);
        else if (op == '*' || op == '/')
            then(tried, op, number(g, g.range(1, 9)));
        else
            then(tried, op, const_quantity(g, known_only, 400));
        if (const_value(tried)) e = tried;
    }
    std::int64_t v = *const_value(e);
    if (v < lo || v > hi || g.chance(40)) {
        std::int64_t d = target - v;
        if (d >= 0)
            then(e, '+', number(g, d));
        else if (g.chance(70))
            then(e, '-', number(g, -d));
        else
            then(e, '+', number(g, d));
    }
    std::optional<std::int64_t> r = const_value(e);
    if (!r || *r < lo || *r > hi) return expr_of(number(g, target));
    return e;
}

// A label of this module or a name another module exports.
Atom reloc_name(Gen& g) {
    bool use_import = !g.imports.empty() && (g.labels.empty() || g.chance(30));
    const std::string& n = use_import ? g.imports[g.pick(static_cast<int>(g.imports.size()))]
                                      : g.labels[g.pick(static_cast<int>(g.labels.size()))];
    return name_atom(spell_name(g, n), n);
}

bool have_reloc(Gen& g) { return !g.labels.empty() || !g.imports.empty(); }

Atom label_atom(Gen& g, const std::string& tass) { return name_atom(spell_name(g, tass), tass); }

// name+c, c+name, name-c+c, or with two labels that cancel: l1-l2+name.
Expr reloc_expr(Gen& g) {
    Expr e;
    int form = g.pick(6);
    if (form == 0 && !g.labels.empty()) {
        e = expr_of(label_atom(g, g.labels[g.pick(static_cast<int>(g.labels.size()))]));
        then(e, '-', label_atom(g, g.labels[g.pick(static_cast<int>(g.labels.size()))]));
        then(e, '+', reloc_name(g));
    } else if (form == 1) {
        e = expr_of(const_quantity(g, false, 255, true));
        then(e, '+', reloc_name(g));
    } else {
        e = expr_of(reloc_name(g));
    }
    int adds = g.pick(3);
    for (int i = 0; i < adds; ++i) then(e, g.chance(60) ? '+' : '-', const_quantity(g, false, 255, true));
    return e;
}

// A relocatable byte: a selector on a label or import, constants added
// before or after it.
Expr reloc_byte(Gen& g) {
    char sel = g.chance(50) ? '^' : '\\';
    switch (g.pick(5)) {
    case 0: {
        Expr e = expr_of(reloc_name(g));
        return select(e, sel);
    }
    case 1: {
        Expr e = reloc_expr(g);
        return select(e, sel);
    }
    case 2: {
        Expr e = expr_of(reloc_name(g));
        select(e, sel);
        return then(e, g.chance(50) ? '+' : '-', number(g, g.range(0, 5)));
    }
    case 3: {
        Expr in = reloc_expr(g);
        Expr e = expr_of(bracket_atom(in));
        return select(e, sel);
    }
    default: {
        Expr in = expr_of(reloc_name(g));
        select(in, sel);
        Expr e = expr_of(bracket_atom(in));
        return then(e, '+', number(g, g.range(0, 3)));
    }
    }
}

// Selectors on constants inside a relocatable byte: lab+<k^>\ and its kin.
Expr selector_on_constant(Gen& g) {
    Expr k = expr_of(const_quantity(g, false, 0x3FF));
    select(k, g.chance(50) ? '^' : '\\');
    Atom kb = bracket_atom(k);
    Expr e;
    switch (g.pick(4)) {
    case 0: e = expr_of(reloc_name(g)); then(e, '+', kb); break;
    case 1: e = expr_of(kb); then(e, '+', reloc_name(g)); break;
    case 2: e = expr_of(reloc_name(g)); then(e, '-', kb); break;
    default:
        e = expr_of(reloc_name(g));
        select(e, g.chance(50) ? '^' : '\\');
        return then(e, '+', kb);
    }
    return select(e, g.chance(50) ? '^' : '\\');
}

// The difference of two labels whose distance is known: its value in v.
bool label_difference(Gen& g, Expr& e, std::int64_t& v, std::int64_t lo, std::int64_t hi) {
    std::vector<const Pair*> fit;
    for (const Pair& p : g.pairs) {
        if (p.dist >= lo && p.dist <= hi) fit.push_back(&p);
        if (-p.dist >= lo && -p.dist <= hi) fit.push_back(&p);
    }
    if (fit.empty()) return false;
    const Pair& p = *fit[g.pick(static_cast<int>(fit.size()))];
    bool forward = p.dist >= lo && p.dist <= hi && (-p.dist < lo || -p.dist > hi || g.chance(50));
    e = expr_of(name_atom(spell_name(g, forward ? p.b : p.a), forward ? p.b : p.a));
    then(e, '-', name_atom(spell_name(g, forward ? p.a : p.b), forward ? p.a : p.b));
    v = forward ? p.dist : -p.dist;
    return true;
}

// '*' is the location of the line's first byte; 64tass's '*' moves along
// a list of data, so there it is a label at the line.
Expr star_expr(Gen& g) {
    Atom star = star_atom();
    star.tass = g.star_mark;
    if (g.chance(25)) star.text = ".";
    Expr e = expr_of(star);
    if (g.chance(50)) then(e, g.chance(50) ? '+' : '-', number(g, g.range(0, 9)));
    return e;
}

// '*' less a label: a label difference.
Expr star_difference(Gen& g) {
    Expr e = star_expr(g);
    then(e, '-', label_atom(g, g.labels[g.pick(static_cast<int>(g.labels.size()))]));
    return e;
}

// An operand of one byte: -128..255 or a selected byte.
Expr byte_operand(Gen& g, bool dead) {
    if (dead) return const_expr(g, -128, 255, true);
    int k = g.pick(100);
    if (k < 40) return const_expr(g, -128, 255, false);
    if (k < 75 && have_reloc(g)) return reloc_byte(g);
    if (k < 85) {
        Expr e;
        std::int64_t v;
        if (label_difference(g, e, v, -128, 255)) return e;
    }
    if (k < 92 && g.on(F_SELECTOR_CONST) && have_reloc(g)) return selector_on_constant(g);
    if (k < 96 && g.on(F_STAR)) {
        Expr e = star_expr(g);
        return select(e, g.chance(50) ? '^' : '\\');
    }
    return const_expr(g, -128, 255, false);
}

// An operand of a word: -32768..65535, a label or import with an addend,
// or a label difference.
Expr word_operand(Gen& g, bool dead) {
    if (dead) return const_expr(g, -32768, 65535, true);
    int k = g.pick(100);
    if (k < 30) return const_expr(g, -32768, 65535, false);
    if (k < 80 && have_reloc(g)) return reloc_expr(g);
    if (k < 90 && g.labels.size() >= 1) {
        Expr e = expr_of(label_atom(g, g.labels[g.pick(static_cast<int>(g.labels.size()))]));
        then(e, '-', label_atom(g, g.labels[g.pick(static_cast<int>(g.labels.size()))]));
        if (g.chance(30)) then(e, '+', number(g, g.range(0, 9)));
        return e;
    }
    if (k < 95 && g.on(F_STAR)) return g.labels.empty() || g.chance(60) ? star_expr(g) : star_difference(g);
    return const_expr(g, -32768, 65535, false);
}

// An operand the assembler must give the absolute form: a label, an
// import, a constant with a high byte, or (strict off) any value; with
// strict on a small constant only when it is not known on the line.
Expr abs_operand(Gen& g, bool strict, bool dead) {
    if (dead) return const_expr(g, strict ? 256 : 0, 65535, true);
    int k = g.pick(100);
    if (k < 45 && have_reloc(g)) return reloc_expr(g);
    if (k < 60) return g.chance(80) ? const_expr(g, 256, 65535, false) : const_expr(g, -32768, -1, false);
    if (k < 75) {
        Expr e;
        std::int64_t v;
        if (label_difference(g, e, v, 0, 255)) return e;
        std::vector<const Atom*> small;
        for (const Atom& c : g.fwd)
            if (c.value >= 0 && c.value < 200) small.push_back(&c);
        for (const Atom& c : g.consts)
            if (!c.known && c.value >= 0 && c.value < 200) small.push_back(&c);
        if (!small.empty()) {
            e = expr_of(const_name(g, *small[g.pick(static_cast<int>(small.size()))]));
            if (g.chance(40)) then(e, '+', number(g, g.range(0, 50)));
            return e;
        }
    }
    if (k < 85 && !strict) return const_expr(g, 0, 255, g.chance(50));
    if (k < 90 && g.on(F_STAR)) return star_expr(g);
    return const_expr(g, 256, 65535, false);
}

// A zero-page variable the module declared, plus an offset within it.
Expr zp_var_expr(Gen& g) {
    std::vector<const ZeroPageVar*> mine;
    for (const ZeroPageVar& v : g.prog.zp_vars) mine.push_back(&v);
    const ZeroPageVar& v = *mine[static_cast<size_t>(g.pick(static_cast<int>(mine.size())))];
    Expr e = expr_of(name_atom(spell_name(g, v.name), v.name));
    if (v.size > 1 && g.chance(50)) then(e, '+', number(g, g.range(1, v.size - 1)));
    return e;
}

bool zp_var_p(Gen& g) { return g.on(F_ZP) && !g.prog.zp_vars.empty() && g.chance(40); }

Expr zp_operand(Gen& g) { return zp_var_p(g) ? zp_var_expr(g) : const_expr(g, 0, 255, true); }

std::string b(const Expr& e) { return "$ff & " + tass_group(tass_text(e)); }
std::string w(const Expr& e) { return "$ffff & " + tass_group(tass_text(e)); }
std::string w_text(const Expr& e) { return w(e); }

// ---- instructions -------------------------------------------------------

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// orva's operand text and 64tass's line for one instruction with an
// operand already chosen; size in bytes.
struct Written {
    std::string orva, tass;
    int size;
};

Written write_instruction(Gen& g, const Op& op, int syntax, const Expr& e, bool zero_page) {
    std::string o = syntax == S_IMPLIED || syntax == S_ACC ? "" : orva_text(e);
    std::string m = op.tass ? op.tass : lower(op.name);
    // "rmb 3," is followed by its operand directly.
    if (m.back() != ',') m += "\t";
    auto idx = [&](const char* r) { return std::string(",") + (g.chance(50) ? r : lower(r).c_str()); };
    switch (syntax) {
    case S_IMPLIED: return {"", "\t" + lower(op.tass ? op.tass : op.name), 1};
    case S_ACC: return {g.chance(50) ? "A" : "a", "\t" + m + "a", 1};
    case S_IMM: return {(g.chance(85) ? "#" : "=") + o, "\t" + m + "#" + b(e), 2};
    case S_IND: return {"(" + o + ")", "\t" + m + "(" + w(e) + ")", 3};
    case S_INDX: return {"(" + o + idx("X") + ")", "\t" + m + "(" + b(e) + ",x)", 2};
    case S_INDY: return {"(" + o + ")" + idx("Y"), "\t" + m + "(" + b(e) + "),y", 2};
    case S_ZPIND: return {"(" + o + ")", "\t" + m + "(" + b(e) + ")", 2};
    case S_IAX: return {"(" + o + idx("X") + ")", "\t" + m + "(" + w(e) + ",x)", 3};
    default: break;
    }
    std::string reg = syntax == S_X ? "X" : syntax == S_Y ? "Y" : "";
    std::string ot = o + (reg.empty() ? "" : idx(reg.c_str()));
    // 64tass takes no @b after "rmb 3,", which has only the zero-page form.
    std::string width = m.back() == ',' ? "" : zero_page ? "@b " : "@w ";
    std::string tt = "\t" + m + width + (zero_page ? b(e) : w(e)) + (reg.empty() ? "" : "," + lower(reg));
    return {ot, tt, zero_page ? 2 : 3};
}

// The zero-page and absolute modes behind one syntax.
void mode_pair(int syntax, unsigned& zp, unsigned& ab) {
    zp = syntax == S_PLAIN ? ZP : syntax == S_X ? ZPX : ZPY;
    ab = syntax == S_PLAIN ? ABS : syntax == S_X ? ABSX : ABSY;
}

std::vector<int> syntaxes(const Op& op) {
    std::vector<int> s;
    if (op.modes & IMM) s.push_back(S_IMM);
    if (op.modes & (ZP | ABS)) s.push_back(S_PLAIN);
    if (op.modes & (ZPX | ABSX)) s.push_back(S_X);
    if (op.modes & (ZPY | ABSY)) s.push_back(S_Y);
    if (op.modes & INDX) s.push_back(S_INDX);
    if (op.modes & INDY) s.push_back(S_INDY);
    if (op.modes & IND) s.push_back(S_IND);
    if (op.modes & ACC) s.push_back(S_ACC);
    if (op.modes & ZPIND) s.push_back(S_ZPIND);
    if (op.modes & IAX) s.push_back(S_IAX);
    if (op.modes & IMP) s.push_back(S_IMPLIED);
    return s;
}

// A branch to a number: the displacement is the number less 2.
Unit branch_to_number(Gen& g, const Op& op, const std::string& label_orva) {
    std::int64_t n = g.range(-126, 129);
    std::string o;
    switch (g.pick(3)) {
    case 0: o = "*" + std::string(n >= 0 ? "+" : "") + std::to_string(n); break;
    case 1: o = spell(g, n < 0 ? n + 0x10000 : n); break;
    default: o = spell(g, n); break;
    }
    std::string t = "\t" + lower(op.name) + "\t*" + (n >= 0 ? "+" : "") + std::to_string(n);
    return code_unit(g, line(g, label_orva, op.name, o), {t}, 2);
}

// BBR and BBS: a byte and a branch to a number, whose displacement is the
// number less 3.
Unit bit_branch(Gen& g, const Op& op, bool dead, const std::string& label_orva) {
    Expr e = byte_operand(g, dead);
    std::int64_t n = g.range(-125, 130);
    std::string o;
    switch (g.pick(3)) {
    case 0: o = "*" + std::string(n >= 0 ? "+" : "") + std::to_string(n); break;
    case 1: o = spell(g, n < 0 ? n + 0x10000 : n); break;
    default: o = spell(g, n); break;
    }
    std::string t = "\t" + std::string(op.tass) + b(e) + ",*" + (n >= 0 ? "+" : "") + std::to_string(n);
    Unit u = code_unit(g, line(g, label_orva, op.name, orva_text(e) + "," + o), {t}, 3);
    add_refs(u, e);
    return u;
}

// A mnemonic of the module's CPU: one of the 56, or one the CPU adds or
// gives more modes.
const Op& random_op(Gen& g) {
    if (g.cpu == 0) return ops[g.pick(n_ops)];
    const Op* more = g.cpu == 1 ? nmos_x_ops : cmos_ops;
    int n_more = g.cpu == 1 ? int(std::size(nmos_x_ops)) : int(std::size(cmos_ops));
    // Half the time the CPU's own; a classic one of those is taken as the
    // CPU has it.
    const Op& op = g.chance(50) ? more[g.pick(n_more)] : ops[g.pick(n_ops)];
    for (int i = 0; i < n_more; ++i)
        if (std::string(more[i].name) == op.name) return more[i];
    return op;
}

Unit instruction(Gen& g, bool dead, const std::string& label_orva = "") {
    const Op& op = random_op(g);
    if (op.modes == 0) {
        std::string l = line(g, label_orva, op.name, "");
        return code_unit(g, l, {"\t" + lower(op.tass ? op.tass : op.name)}, 1);
    }
    if (op.modes & REL) return branch_to_number(g, op, label_orva);
    if (op.modes & ZPREL) return bit_branch(g, op, dead, label_orva);
    std::vector<int> s = syntaxes(op);
    int syntax = s[g.pick(static_cast<int>(s.size()))];
    Expr e;
    bool zero_page = false;
    switch (syntax) {
    case S_IMM: e = byte_operand(g, dead); break;
    case S_INDX:
    case S_INDY:
    case S_ZPIND: e = zp_var_p(g) ? zp_var_expr(g) : byte_operand(g, dead); break;
    case S_IND:
    case S_IAX: e = word_operand(g, dead); break;
    case S_ACC:
    case S_IMPLIED: break;
    default: {
        unsigned zp, ab;
        mode_pair(syntax, zp, ab);
        bool has_zp = op.modes & zp, has_abs = op.modes & ab;
        zero_page = has_zp && (!has_abs || g.chance(40));
        // A mnemonic with a zero-page form and no absolute one (RMB3, SKB)
        // takes any byte there, a label's too.
        if (zero_page && syntax == S_PLAIN && !has_abs)
            e = byte_operand(g, dead);
        else if (zero_page)
            e = zp_operand(g);
        else
            e = abs_operand(g, has_zp, dead);
        break;
    }
    }
    Written wr = write_instruction(g, op, syntax, e, zero_page);
    Unit u = code_unit(g, line(g, label_orva, op.name, wr.orva), {wr.tass}, wr.size);
    if (syntax != S_ACC && syntax != S_IMPLIED) add_refs(u, e);
    return u;
}

// ---- labels -------------------------------------------------------------

// Defines an ordinary label at the next unit: a new span of @ labels begins.
void ordinary_label_defined(Gen& g, const std::string& name) {
    g.defined.push_back(name);
    g.prev_span_names = g.span_names;
    g.prev_span_token = g.file_token;
    g.span_names.clear();
}

void make_byte(Gen& g, std::vector<Unit>& out, bool dead);
void make_word(Gen& g, std::vector<Unit>& out, bool dead);

void make_label(Gen& g, std::vector<Unit>& out, bool) {
    std::string name;
    if (!g.pool.empty()) {
        size_t i = static_cast<size_t>(g.pick(static_cast<int>(g.pool.size())));
        name = g.pool[i];
        g.pool.erase(g.pool.begin() + static_cast<long>(i));
    } else {
        name = new_name(g, "L");
        g.labels.push_back(name);
    }
    std::string lo = spell_name(g, name);
    Unit u;
    if (g.chance(25)) {
        // on a data line
        std::vector<Unit> data;
        (g.chance(50) ? make_byte : make_word)(g, data, false);
        u = data.back();
        u.orva[0] = lo + u.orva[0];
    } else {
        u = g.chance(60) ? instruction(g, false, lo) : code_unit(g, lo, {}, 0);
    }
    u.label = name;
    ordinary_label_defined(g, name);
    out.push_back(u);
}

// ---- data ---------------------------------------------------------------

std::string random_string(Gen& g) {
    static const char chars[] = "abcXYZ019 ,!#$%&()*+-./:=?@[]^_";
    std::string s;
    int n = g.pick(8);
    for (int i = 0; i < n; ++i) s += chars[g.pick(static_cast<int>(sizeof chars) - 1)];
    return s;
}

// While a data line is made: the label that stands for '*' in 64tass.
struct Marked {
    Gen& g;
    explicit Marked(Gen& gen) : g(gen) { g.star_mark = new_name(g, "S"); }
    ~Marked() { g.star_mark.clear(); }
    void on(Unit& u) const {
        for (const std::string& t : u.tass)
            if (t.find(g.star_mark) != std::string::npos) u.tass_mark = g.star_mark;
    }
};

void make_byte(Gen& g, std::vector<Unit>& out, bool dead) {
    Marked mark(g);
    int n = g.pick(5);
    std::vector<std::string> os, ts;
    std::vector<Expr> used;
    int size = 0;
    std::string pending;  // 64tass .byte items not yet written
    auto flush = [&] {
        if (!pending.empty()) ts.push_back("\t.byte\t" + pending);
        pending.clear();
    };
    for (int i = 0; i < n; ++i) {
        if (g.chance(20)) {
            std::string s = random_string(g);
            os.push_back("\"" + s + "\"");
            size += static_cast<int>(s.size());
            flush();
            if (!s.empty()) ts.push_back("\t.text\t\"" + s + "\"");
        } else {
            Expr e = byte_operand(g, dead);
            os.push_back(orva_text(e));
            used.push_back(e);
            pending += (pending.empty() ? "" : ", ") + b(e);
            ++size;
        }
    }
    flush();
    if (n == 0) {
        ts.push_back("\t.byte\t0");
        size = 1;
    }
    std::string operands;
    for (const std::string& o : os) operands += (operands.empty() ? "" : ",") + o;
    Unit u = code_unit(g, line(g, "", ".byte", operands), ts, size);
    for (const Expr& e : used) add_refs(u, e);
    mark.on(u);
    out.push_back(u);
}

void make_word(Gen& g, std::vector<Unit>& out, bool dead) {
    Marked mark(g);
    int n = g.pick(4);
    std::string operands, tass;
    Unit u;
    std::vector<Expr> used;
    for (int i = 0; i < n; ++i) {
        Expr e = word_operand(g, dead);
        used.push_back(e);
        operands += (i ? "," : "") + orva_text(e);
        tass += (i ? ", " : "") + w(e);
    }
    if (n == 0) tass = "0";
    u = code_unit(g, line(g, "", ".word", operands), {"\t.word\t" + tass}, n == 0 ? 2 : 2 * n);
    for (const Expr& e : used) add_refs(u, e);
    mark.on(u);
    out.push_back(u);
}

void make_dbyt(Gen& g, std::vector<Unit>& out, bool dead) {
    Marked mark(g);
    int n = g.pick(3);
    std::string operands, tass;
    std::vector<Expr> used;
    for (int i = 0; i < n; ++i) {
        Expr e = g.on(F_DBYT_LABEL) && !dead && have_reloc(g) && g.chance(50) ? reloc_expr(g)
                                                                             : const_expr(g, -32768, 65535, dead);
        used.push_back(e);
        operands += (i ? "," : "") + orva_text(e);
        tass += (i ? ", " : "") + ("$ff & (" + tass_group(tass_text(e)) + " >> 8), " + b(e));
    }
    std::vector<std::string> ts;
    if (n) ts.push_back("\t.byte\t" + tass);
    Unit u = code_unit(g, line(g, "", ".dbyt", operands), ts, 2 * n);
    for (const Expr& e : used) add_refs(u, e);
    mark.on(u);
    out.push_back(u);
}

void make_blkb(Gen& g, std::vector<Unit>& out, bool) {
    Expr e = const_expr(g, 0, 12, true);
    int n = static_cast<int>(*const_value(e));
    out.push_back(code_unit(g, line(g, "", ".blkb", orva_text(e)), {"\t.fill\t" + std::to_string(n) + ", 0"}, n));
}

// name = constant expression, or the difference of two labels.
// name = constant expression, or the difference of two labels; or a new
// value for a constant given one before (64tass: a variable, ':=').
void make_constant(Gen& g, std::vector<Unit>& out, bool) {
    std::string name = new_name(g, "K");
    Expr e;
    std::int64_t v;
    bool known = true;
    Atom* again = nullptr;
    if (!g.variables.empty() && g.chance(25)) {
        const std::string& n = g.variables[g.pick(static_cast<int>(g.variables.size()))];
        for (Atom& c : g.consts)
            if (c.tass == n) again = &c;
        name = n;
    }
    bool variable = again || g.chance(25);
    if (!variable && g.chance(25) && label_difference(g, e, v, -100, 300)) {
        known = false;
    } else {
        e = const_expr(g, g.chance(60) ? 0 : -1000, g.chance(60) ? 255 : 70000, true);
        v = *const_value(e);
    }
    Unit u = code_unit(g, line(g, spell_name(g, name), "=", orva_text(e)),
                       {name + (variable ? " := " : " = ") + w(e)}, 0);
    add_refs(u, e);
    out.push_back(u);
    if (again) {
        again->value = v & 0xFFFF;
        return;
    }
    g.consts.push_back(const_atom(name, name, v & 0xFFFF, known));
    if (variable) g.variables.push_back(name);
}

void make_ldax(Gen& g, std::vector<Unit>& out, bool) {
    Marked mark(g);
    Expr e;
    if (g.on(F_SELECTOR_CONST) && have_reloc(g) && g.chance(15)) {
        Expr k = expr_of(const_quantity(g, false, 0x3FF));
        select(k, '\\');
        select(k, '^');
        e = expr_of(reloc_name(g));
        then(e, '+', bracket_atom(k));
    } else {
        e = word_operand(g, false);
    }
    std::string t = tass_text(e);
    Unit u = code_unit(g, line(g, "", g.chance(50) ? "ldax" : "LDAX", "#" + orva_text(e)),
                       {"\tlda\t#$ff & " + tass_group(t), "\tldx\t#$ff & (" + tass_group(t) + " >> 8)"}, 4);
    add_refs(u, e);
    mark.on(u);
    out.push_back(u);
}

// ---- short branches and known distances ----------------------------------

const Op& random_branch(Gen& g) { return ops[41 + g.pick(8)]; }

// A few instructions of fixed size (no names of unknown distance).
int fixed_units(Gen& g, std::vector<Unit>& out, int n) {
    int size = 0;
    for (int i = 0; i < n; ++i) {
        Unit u;
        if (g.chance(25)) {
            Expr e = const_expr(g, 0, 30, true);
            int k = static_cast<int>(*const_value(e));
            u = code_unit(g, line(g, "", ".blkb", orva_text(e)), {"\t.fill\t" + std::to_string(k) + ", 0"}, k);
        } else {
            u = instruction(g, false);
        }
        size += u.size;
        out.push_back(u);
    }
    return size;
}

// label A, a few instructions, label B: B-A is known; branches inside.
// A branch to the label target: one of the eight; in a module for the
// 65c02 also BRA, or BBR/BBS with a byte.
Unit branch_unit(Gen& g, const std::string& target) {
    if (g.cpu == 2 && g.chance(30)) {
        int k = g.pick(17);
        if (k == 16) return code_unit(g, line(g, "", "BRA", spell_name(g, target)), {"\tbra\t" + target}, 2);
        const Op& op = cmos_ops[std::size(cmos_ops) - 16 + std::size_t(k)];  // BBR0 ... BBS7
        Expr e = byte_operand(g, false);
        Unit u = code_unit(g, line(g, "", op.name, orva_text(e) + "," + spell_name(g, target)),
                           {"\t" + std::string(op.tass) + b(e) + "," + target}, 3);
        add_refs(u, e);
        return u;
    }
    const Op& br = random_branch(g);
    return code_unit(g, line(g, "", br.name, spell_name(g, target)), {"\t" + lower(br.name) + "\t" + target}, 2);
}

void make_block(Gen& g, std::vector<Unit>& out, bool) {
    std::string a = new_name(g, "L"), bn = new_name(g, "L");
    Unit ua = code_unit(g, spell_name(g, a), {}, 0);
    ua.label = a;
    out.push_back(ua);
    ordinary_label_defined(g, a);
    int size = 0;
    bool fwd = g.chance(50);
    if (fwd) {
        Unit u = branch_unit(g, bn);
        size += u.size;
        out.push_back(u);
    }
    int first = size;
    std::vector<Unit> mid;
    int budget = g.pick(6) + 1;
    size += fixed_units(g, mid, budget);
    if (size > 120) {
        mid.clear();
        size = first;
    }
    for (Unit& u : mid) out.push_back(u);
    if (!fwd && g.chance(70)) {
        Unit u = branch_unit(g, a);
        size += u.size;
        out.push_back(u);
    }
    Unit ub = code_unit(g, spell_name(g, bn), {}, 0);
    ub.label = bn;
    out.push_back(ub);
    ordinary_label_defined(g, bn);
    g.labels.push_back(a);
    g.labels.push_back(bn);
    g.pairs.push_back({a, bn, "", "", size});
}

// @ labels: a loop back, a skip forward, or a jump.
void make_local_block(Gen& g, std::vector<Unit>& out, bool) {
    std::string name;
    if (!g.prev_span_names.empty() && g.prev_span_token == g.file_token && g.chance(40)) {
        name = g.prev_span_names[g.pick(static_cast<int>(g.prev_span_names.size()))];
        if (std::find(g.span_names.begin(), g.span_names.end(), name) != g.span_names.end()) name.clear();
    }
    if (name.empty()) name = "@LP" + std::to_string(g.next_name++);
    g.span_names.push_back(name);
    name = spell_name(g, name);
    std::string t = new_name(g, "LOC");
    const Op& br = random_branch(g);
    std::string bo = lower(br.name);
    if (g.chance(50)) {
        // backward: @x ... bxx @x
        std::vector<Unit> mid;
        int size = fixed_units(g, mid, g.pick(3) + 1);
        if (size > 100) mid.clear();
        Unit head = code_unit(g, name, {}, 0);
        head.label = t;
        out.push_back(head);
        for (Unit& u : mid) out.push_back(u);
        out.push_back(code_unit(g, line(g, "", br.name, name), {"\t" + bo + "\t" + t}, 2));
    } else {
        bool jump = g.chance(30);
        if (jump)
            out.push_back(code_unit(g, line(g, "", "JMP", name), {"\tjmp\t@w " + t}, 3));
        else
            out.push_back(code_unit(g, line(g, "", br.name, name), {"\t" + bo + "\t" + t}, 2));
        std::vector<Unit> mid;
        int size = fixed_units(g, mid, g.pick(3) + 1);
        if (size > 100) mid.clear();
        for (Unit& u : mid) out.push_back(u);
        Unit tail = jump || g.chance(50) ? instruction(g, false, name) : code_unit(g, name, {}, 0);
        tail.label = t;
        out.push_back(tail);
    }
}

// ---- long branches --------------------------------------------------------

Unit long_branch_unit(Gen& g, int which, Unit::Target kind, const std::string& target_tass,
                      const std::string& target_orva, std::int64_t offset) {
    Unit u;
    u.kind = Unit::LongBranch;
    u.id = g.id();
    u.opcode = long_branch_ops[which];
    u.target_kind = kind;
    u.target = target_tass;
    u.offset = offset;
    std::string o = target_orva;
    if (kind != Unit::ToNumber && offset) o += (offset > 0 ? "+" : "-") + std::to_string(offset > 0 ? offset : -offset);
    u.orva.push_back(line(g, "", long_branch_names[which], o));
    if (kind == Unit::ToLabel || kind == Unit::ToOutside) u.refs.push_back(target_tass);
    return u;
}

void make_long_branch(Gen& g, std::vector<Unit>& out, bool) {
    int which = g.pick(6);
    int k = g.pick(10);
    std::int64_t off = g.chance(25) ? g.range(-3, 5) : 0;
    std::vector<const std::string*> targets;  // labels, not names given '*' by '='
    for (const std::string& l : g.labels)
        if (l[0] == 'L' || l[0] == 'G') targets.push_back(&l);
    if (k < 5 && !targets.empty()) {
        const std::string& t = *targets[g.pick(static_cast<int>(targets.size()))];
        out.push_back(long_branch_unit(g, which, Unit::ToLabel, t, spell_name(g, t), off));
    } else if (k < 7 && !g.imports.empty()) {
        const std::string& t = g.imports[g.pick(static_cast<int>(g.imports.size()))];
        out.push_back(long_branch_unit(g, which, Unit::ToOutside, t, spell_name(g, t), off));
    } else if (k < 8) {
        std::vector<const Atom*> c;
        for (const Atom& a : g.consts)
            if (a.known && a.value >= 0 && a.value <= 0xFFFF) c.push_back(&a);
        if (!c.empty()) {
            const Atom& a = *c[g.pick(static_cast<int>(c.size()))];
            out.push_back(long_branch_unit(g, which, Unit::ToConstant, a.tass, spell_name(g, a.tass), 0));
            return;
        }
        out.push_back(instruction(g, false));
    } else {
        std::int64_t n = g.range(-126, 129);
        std::string o = g.chance(50) ? "*" + std::string(n >= 0 ? "+" : "") + std::to_string(n) : spell(g, n);
        out.push_back(long_branch_unit(g, which, Unit::ToNumber, "", o, n));
    }
}

// A long branch at and around the 120-byte limit, backward or forward,
// with another long branch in between now and then.
void make_long_probe(Gen& g, std::vector<Unit>& out, bool) {
    std::string l = new_name(g, "L");
    int which = g.pick(6);
    int n = static_cast<int>(g.range(114, 124));
    auto filler = [&](int bytes) {
        if (g.chance(30) && bytes > 10 && !g.imports.empty()) {
            int first = g.pick(bytes - 5);
            out.push_back(code_unit(g, line(g, "", ".blkb", spell(g, first)), {"\t.fill\t" + std::to_string(first) + ", 0"}, first));
            const std::string& t = g.imports[g.pick(static_cast<int>(g.imports.size()))];
            out.push_back(long_branch_unit(g, g.pick(6), Unit::ToOutside, t, spell_name(g, t), 0));
            bytes -= first + 5;
        }
        out.push_back(code_unit(g, line(g, "", ".blkb", spell(g, bytes)), {"\t.fill\t" + std::to_string(bytes) + ", 0"}, bytes));
    };
    if (g.chance(50)) {
        Unit head = code_unit(g, spell_name(g, l), {}, 0);
        head.label = l;
        out.push_back(head);
        ordinary_label_defined(g, l);
        filler(n);
        out.push_back(long_branch_unit(g, which, Unit::ToLabel, l, spell_name(g, l), 0));
    } else {
        out.push_back(long_branch_unit(g, which, Unit::ToLabel, l, spell_name(g, l), 0));
        filler(n);
        Unit tail = code_unit(g, spell_name(g, l), {}, 0);
        tail.label = l;
        out.push_back(tail);
        ordinary_label_defined(g, l);
    }
    g.labels.push_back(l);
}

// ---- macros ---------------------------------------------------------------

Expr param_expr(int i, const std::string& name) {
    Atom a;
    a.kind = Atom::Param;
    a.param = i;
    a.text = name;
    return expr_of(a);
}

Atom macro_arg(Gen& g, bool addr) {
    if (addr) {
        // a label or an import, not a name given '*' by '='
        std::vector<const std::string*> names;
        for (const std::string& l : g.labels)
            if (l[0] == 'L' || l[0] == 'G') names.push_back(&l);
        for (const std::string& l : g.imports) names.push_back(&l);
        const std::string& n = *names[g.pick(static_cast<int>(names.size()))];
        return name_atom(spell_name(g, n), n);
    }
    std::vector<const Atom*> c;
    for (const Atom& a : g.consts)
        if (a.value >= 0 && a.value <= 255 && !(g.in_macro_body && g.variable(a))) c.push_back(&a);
    for (const Atom& a : g.fwd)
        if (a.value >= 0 && a.value <= 255) c.push_back(&a);
    int k = g.pick(3);
    if (k == 0 && !c.empty()) return const_name(g, *c[g.pick(static_cast<int>(c.size()))]);
    if (k == 1) return bracket_atom(const_expr(g, 0, 255, false));
    return number(g, g.range(0, 255));
}

bool have_addr_names(Gen& g) {
    for (const std::string& l : g.labels)
        if (l[0] == 'L' || l[0] == 'G') return true;
    return !g.imports.empty();
}

std::string arg_text(const std::vector<Atom>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? "," : "") + (args[i].kind == Atom::Bracket ? "<" + orva_text(*args[i].inner) + ">" : args[i].text);
    return text;
}

void define_macro(Gen& g, std::vector<Unit>& out) {
    struct InBody {
        Gen& g;
        explicit InBody(Gen& gen) : g(gen) { g.in_macro_body = true; }
        ~InBody() { g.in_macro_body = false; }
    } in_body(g);
    Macro m;
    m.name = new_name(g, "MAC");
    int np = g.pick(3) + 1;
    std::vector<std::string> pnames;
    for (int i = 0; i < np; ++i) {
        m.addr_param.push_back(g.chance(50));
        pnames.push_back(std::string("P") + static_cast<char>('A' + i));
    }
    int lines = g.pick(4) + 1;
    static const char* const byte_ops[] = {"LDA", "LDX", "LDY", "CMP", "ADC", "AND", "ORA", "EOR", "SBC"};
    static const char* const zp_abs_ops[] = {"LDA", "STA", "LDX", "LDY", "STX", "STY", "INC", "DEC", "BIT", "ASL"};
    for (int i = 0; i < lines; ++i) {
        Macro::Line ln;
        int p = g.pick(np);
        Expr e = param_expr(p, pnames[p]);
        if (g.chance(20)) {
            ln.loop = true;
        } else if (!g.macros.empty() && have_addr_names(g) && g.chance(15)) {
            ln.call = g.pick(static_cast<int>(g.macros.size()));
            for (bool addr : g.macros[static_cast<size_t>(ln.call)].addr_param) {
                int same = -1;
                for (int k = 0; k < np; ++k)
                    if (m.addr_param[static_cast<size_t>(k)] == addr && g.chance(70)) same = k;
                ln.call_args.push_back(same >= 0 ? param_expr(same, pnames[static_cast<size_t>(same)]).first
                                                 : macro_arg(g, addr));
            }
        } else if (m.addr_param[p] && g.on(F_LONG_BRANCH) && g.chance(20)) {
            ln.lbr = g.pick(6);
        } else if (m.addr_param[p]) {
            switch (g.pick(5)) {
            case 0: ln.syntax = S_PLAIN; ln.op = &ops[3]; break;  // JSR
            case 1: ln.syntax = S_X; ln.op = &ops[0]; break;      // LDA P,X
            case 2: ln.syntax = S_WORD; break;
            case 3: ln.syntax = S_IMM; ln.op = &ops[0]; select(e, g.chance(50) ? '^' : '\\'); break;
            default: ln.syntax = S_PLAIN; ln.op = &ops[1]; then(e, '+', num_atom(1, "1")); break;  // STA P+1
            }
        } else {
            switch (g.pick(3)) {
            case 0: {
                const char* name = byte_ops[g.pick(9)];
                for (const Op& o : ops)
                    if (std::string(o.name) == name) ln.op = &o;
                ln.syntax = S_IMM;
                break;
            }
            case 1: ln.syntax = S_BYTE; break;
            default: {
                const char* name = zp_abs_ops[g.pick(10)];
                for (const Op& o : ops)
                    if (std::string(o.name) == name) ln.op = &o;
                ln.syntax = S_PLAIN;
                break;
            }
            }
        }
        ln.operand = e;
        m.body.push_back(ln);
    }
    // orva's definition
    Unit u;
    u.kind = Unit::MacroDef;
    u.id = g.id();
    std::string params;
    for (size_t i = 0; i < pnames.size(); ++i) params += (i ? "," : "") + pnames[i];
    u.orva.push_back("\t.macro\t" + spell_name(g, m.name) + "\t" + params);
    int loops = 0;
    for (const Macro::Line& ln : m.body) {
        if (ln.loop) {
            std::string l = "@ml" + std::to_string(loops++);
            u.orva.push_back(l + "\tdey");
            u.orva.push_back("\tbne\t" + l);
            continue;
        }
        if (ln.lbr >= 0) {
            u.orva.push_back(std::string("\t") + long_branch_names[ln.lbr] + "\t" + orva_text(ln.operand));
            continue;
        }
        if (ln.call >= 0) {
            u.orva.push_back("\t" + spell_name(g, g.macros[static_cast<size_t>(ln.call)].name) + "\t" +
                             arg_text(ln.call_args));
            continue;
        }
        std::string o = orva_text(ln.operand);
        switch (ln.syntax) {
        case S_BYTE: u.orva.push_back("\t.byte\t" + o); break;
        case S_WORD: u.orva.push_back("\t.word\t" + o); break;
        case S_IMM: u.orva.push_back(std::string("\t") + ln.op->name + "\t#" + o); break;
        case S_X: u.orva.push_back(std::string("\t") + ln.op->name + "\t" + o + ",x"); break;
        default: u.orva.push_back(std::string("\t") + ln.op->name + "\t" + o); break;
        }
    }
    u.orva.push_back("\t.endm");
    out.push_back(u);
    g.macros.push_back(m);
}

// The units a call assembles, for 64tass and the layout: each @ label new.
void expand(Gen& g, const Macro& m, const std::vector<Atom>& args, std::vector<Unit>& out) {
    for (const Macro::Line& ln : m.body) {
        if (ln.loop) {
            std::string t = new_name(g, "MLOC");
            Unit a = code_unit(g, "", {"\tdey"}, 1);
            a.label = t;
            a.id = -1;
            Unit bq = code_unit(g, "", {"\tbne\t" + t}, 2);
            bq.id = -1;
            out.push_back(a);
            out.push_back(bq);
            continue;
        }
        if (ln.call >= 0) {
            std::vector<Atom> inner;
            for (const Atom& a : ln.call_args) inner.push_back(a.kind == Atom::Param ? args[static_cast<size_t>(a.param)] : a);
            expand(g, g.macros[static_cast<size_t>(ln.call)], inner, out);
            continue;
        }
        Expr e = substitute(ln.operand, args);
        Unit u;
        if (ln.lbr >= 0) {
            const std::string& t = e.first.tass;
            bool outside = std::find(g.imports.begin(), g.imports.end(), t) != g.imports.end();
            u = long_branch_unit(g, ln.lbr, outside ? Unit::ToOutside : Unit::ToLabel, t, t, 0);
            u.id = -1;
            out.push_back(u);
            continue;
        }
        switch (ln.syntax) {
        case S_BYTE: u = code_unit(g, "", {"\t.byte\t" + b(e)}, 1); break;
        case S_WORD: u = code_unit(g, "", {"\t.word\t" + w(e)}, 2); break;
        default: {
            bool zp = false;
            if (ln.syntax == S_PLAIN && (ln.op->modes & ZP)) {
                std::optional<std::int64_t> v = const_value(e);
                zp = known_on_line(e) && v && *v >= 0 && *v <= 255;
            }
            Written wr = write_instruction(g, *ln.op, ln.syntax, e, zp);
            u = code_unit(g, "", {wr.tass}, wr.size);
        }
        }
        u.id = -1;
        add_refs(u, e);
        out.push_back(u);
    }
}

void make_macro_call(Gen& g, std::vector<Unit>& out, bool dead) {
    if (g.macros.empty() || !have_addr_names(g)) return make_byte(g, out, dead);
    const Macro& m = g.macros[g.pick(static_cast<int>(g.macros.size()))];
    std::vector<Atom> args;
    for (size_t i = 0; i < m.addr_param.size(); ++i) args.push_back(macro_arg(g, m.addr_param[i]));
    Unit call;
    call.kind = Unit::MacroCall;
    call.id = g.id();
    std::string label_orva;
    if (g.chance(20)) {
        call.label = new_name(g, "L");
        label_orva = spell_name(g, call.label);
        g.labels.push_back(call.label);
    }
    call.orva.push_back(line(g, label_orva, m.name, arg_text(args)));
    expand(g, m, args, call.body);
    if (!call.label.empty()) ordinary_label_defined(g, call.label);
    for (const Unit& u : call.body)
        for (const std::string& r : u.refs) call.refs.push_back(r);
    out.push_back(call);
}

// ---- includes and conditionals --------------------------------------------

// The rest of the file is not read after .end, whatever it holds.
Unit end_of_file(Gen& g) {
    Unit u = code_unit(g, line(g, "", ".end", ""), {}, 0);
    u.orva.push_back("\tthis line is not read");
    u.orva.push_back("\tlda\t#(((");
    u.orva.push_back(" .if 1");
    return u;
}

void gen_units(Gen& g, std::vector<Unit>& out, int n, bool dead);

void make_include(Gen& g, std::vector<Unit>& out, bool dead) {
    if (g.include_depth >= 2) return make_word(g, out, dead);
    Unit u;
    u.kind = Unit::Include;
    u.id = g.id();
    u.file = g.mod->name + "_" + std::to_string(g.next_file++) + ".inc";
    std::string label_orva;
    if (g.chance(25)) {
        u.label = new_name(g, "L");
        label_orva = spell_name(g, u.label);
        g.labels.push_back(u.label);
        ordinary_label_defined(g, u.label);
    }
    u.orva.push_back(line(g, label_orva, ".include", "\"" + u.file + "\""));
    ++g.include_depth;
    ++g.file_token;
    if (g.on(F_MACRO) && g.chance(30)) define_macro(g, u.body);
    gen_units(g, u.body, g.pick(8) + 1, dead);
    if (g.chance(20)) u.body.push_back(end_of_file(g));
    ++g.file_token;
    --g.include_depth;
    out.push_back(u);
}

void make_cond(Gen& g, std::vector<Unit>& out, bool dead) {
    if (g.cond_depth >= 3) return make_byte(g, out, dead);
    static const char* const nonzero[] = {".if", ".ifnz", ".ifne"};
    static const char* const zero[] = {".ifeq", ".ifz"};
    Unit u;
    u.kind = Unit::Cond;
    u.id = g.id();
    bool want_zero = g.chance(50);
    Expr e = want_zero ? const_expr(g, 0, 0, true) : const_expr(g, 1, 300, true);
    if (want_zero && g.chance(20)) {
        // A name defined nowhere counts as 0, with a warning.
        std::string n = new_name(g, "UNDEF");
        e = expr_of(name_atom(spell_name(g, n), n));
    }
    std::string text = orva_text(e), relation;
    if (g.on(F_RELATION) && g.chance(50)) {
        // A relation of two constants: 64tass judges it too, below.
        static const char* const relations[] = {"==", "!=", "<", "<=", ">", ">="};
        Expr x = const_expr(g, -300, 300, true), y = g.chance(30) ? x : const_expr(g, -300, 300, true);
        relation = relations[g.pick(6)];
        std::int64_t p = *const_value(x), q = *const_value(y);
        bool holds = relation == "==" ? p == q : relation == "!=" ? p != q : relation == "<" ? p < q
                   : relation == "<=" ? p <= q : relation == ">" ? p > q : p >= q;
        want_zero = !holds;
        text = orva_text(x) + relation + orva_text(y);
        relation = "(" + tass_group(tass_text(x)) + " " + relation + " " + tass_group(tass_text(y)) + ")";
    }
    bool zero_kind = g.chance(50);
    const char* d = zero_kind ? zero[g.pick(2)] : nonzero[g.pick(3)];
    u.taken = zero_kind == want_zero;
    u.has_else = g.chance(50);
    u.orva.push_back(line(g, "", d, text));
    u.orva.push_back(line(g, "", ".else", ""));
    u.orva.push_back(line(g, "", ".endc", ""));
    ++g.cond_depth;
    gen_units(g, u.body, g.pick(4) + 1, dead || !u.taken);
    if (u.has_else) gen_units(g, u.other, g.pick(3) + 1, dead || u.taken);
    --g.cond_depth;
    if (!relation.empty()) {
        // The branch orva takes is assembled by 64tass only where 64tass
        // finds the relation to say the same; otherwise a byte $55 stands in
        // its place, and the images differ.
        std::vector<Unit>& branch = u.taken ? u.body : u.other;
        bool nonzero_wanted = zero_kind != u.taken;
        std::string t = relation + (nonzero_wanted ? " != 0" : " == 0");
        Unit open = code_unit(g, "", {"\t.if\t" + t}, 0), close = code_unit(g, "", {"\t.else", "\t.byte\t$55", "\t.endif"}, 0);
        open.orva.clear();
        close.orva.clear();
        branch.insert(branch.begin(), open);
        branch.push_back(close);
    }
    out.push_back(u);
}

// ---- '*' -----------------------------------------------------------------

void make_star(Gen& g, std::vector<Unit>& out, bool) {
    switch (g.pick(3)) {
    case 0: out.push_back(code_unit(g, line(g, "", "JMP", "*"), {"\tjmp\t@w *"}, 3)); break;
    case 1: {
        Expr e = star_expr(g);
        out.push_back(code_unit(g, line(g, "", ".word", orva_text(e)), {"\t.word\t" + w(e)}, 2));
        break;
    }
    default: {
        std::string name = new_name(g, "H");
        out.push_back(code_unit(g, line(g, spell_name(g, name), "=", "*"), {name + " = *"}, 0));
        g.labels.push_back(name);
        break;
    }
    }
}

// ---- .fill, .null, .rept and .incbin --------------------------------------

// .fill N or .fill N,VALUE (a byte, as for .byte).
void make_fill(Gen& g, std::vector<Unit>& out, bool dead) {
    Expr n = const_expr(g, 0, 12, true);
    int k = static_cast<int>(*const_value(n));
    if (g.chance(25)) {
        out.push_back(code_unit(g, line(g, "", ".fill", orva_text(n)), {"\t.fill\t" + std::to_string(k) + ", 0"}, k));
        return;
    }
    Expr v = byte_operand(g, dead);
    Unit u = code_unit(g, line(g, "", ".fill", orva_text(n) + "," + orva_text(v)),
                       {"\t.fill\t" + std::to_string(k) + ", " + b(v)}, k);
    add_refs(u, v);
    out.push_back(u);
}

// .null "text" (or .asciiz): the text and a 0.
void make_null(Gen& g, std::vector<Unit>& out, bool) {
    std::string s = random_string(g);
    out.push_back(code_unit(g, line(g, "", g.chance(50) ? ".null" : ".asciiz", "\"" + s + "\""),
                            {"\t.null\t\"" + s + "\""}, static_cast<int>(s.size()) + 1));
}

// .rept N[,NAME] ... .endr around a few lines that name no label of their
// own; with NAME, some lines use it (64tass counts with .for).
void make_rept(Gen& g, std::vector<Unit>& out, bool dead) {
    if (g.rept_depth >= 2) return make_byte(g, out, dead);
    Expr count = const_expr(g, 0, 4, true);
    int n = static_cast<int>(*const_value(count));
    bool counter = g.chance(60);
    std::string name = counter ? new_name(g, "I") : "";
    Unit u;
    u.kind = Unit::Code;
    u.id = g.id();
    u.orva.push_back(line(g, "", ".rept", orva_text(count) + (counter ? "," + spell_name(g, name) : "")));
    u.tass.push_back(counter ? "\t.for\t" + name + " := 0, " + name + " < " + std::to_string(n) + ", " + name + " += 1"
                             : "\t.rept\t" + std::to_string(n));
    ++g.rept_depth;
    // 64tass's '*' in a list of data is a label at the line, which a loop
    // cannot define in each repetition: the body goes without.
    bool star = g.f[F_STAR];
    g.f[F_STAR] = false;
    int body = 0;
    for (int i = 0, m = g.pick(3) + 1; i < m; ++i) {
        std::vector<Unit> part;
        if (counter && g.chance(40)) {
            // NAME*c+d, at most 255 in the last repetition.
            std::int64_t c = g.range(0, 9), d = g.range(0, 255 - c * 4);
            Expr e = expr_of(const_atom(spell_name(g, name), name, 0, true));
            then(e, '*', number(g, c));
            then(e, '+', number(g, d));
            part.push_back(code_unit(g, line(g, "", ".byte", orva_text(e)), {"\t.byte\t" + b(e)}, 1));
        } else if (g.chance(12)) {
            make_rept(g, part, dead);
        } else {
            switch (g.pick(4)) {
            case 0: make_byte(g, part, dead); break;
            case 1: make_word(g, part, dead); break;
            case 2: make_fill(g, part, dead); break;
            default: part.push_back(instruction(g, dead)); break;
            }
        }
        for (const Unit& p : part) {
            for (const std::string& l : p.orva) u.orva.push_back(l);
            for (const std::string& l : p.tass) u.tass.push_back(l);
            // A body repeated 0 times is never assembled: its names are not used.
            if (n > 0)
                for (const std::string& r : p.refs) u.refs.push_back(r);
            body += p.size;
        }
    }
    g.f[F_STAR] = star;
    --g.rept_depth;
    u.orva.push_back(line(g, "", ".endr", ""));
    u.tass.push_back(counter ? "\t.next" : "\t.endrept");
    u.size = n * body;
    out.push_back(u);
}

// .incbin "FILE"[,OFFSET[,LENGTH]] of a file of random bytes.
void make_incbin(Gen& g, std::vector<Unit>& out, bool) {
    std::string data;
    for (int i = 0, n = g.pick(40); i < n; ++i) data += static_cast<char>(g.pick(256));
    int size = static_cast<int>(data.size());
    int offset = g.chance(50) ? 0 : g.pick(size + 1);
    int length = g.chance(50) ? size - offset : g.pick(size - offset + 1);
    std::string file = g.mod->name + "_" + std::to_string(g.next_file++) + ".bin";
    std::string ops = "\"" + file + "\"", tass = ops;
    if (offset > 0 || length < size - offset || g.chance(30)) {
        ops += "," + spell(g, offset);
        tass += ", " + std::to_string(offset);
        if (length < size - offset || g.chance(30)) {
            ops += "," + spell(g, length);
            tass += ", " + std::to_string(length);
        }
    }
    Unit u = code_unit(g, line(g, "", ".incbin", ops), {"\t.binary\t" + tass}, length);
    u.file = file;
    u.data = data;
    out.push_back(u);
}

// ---- the table of unit makers ---------------------------------------------

// Each entry: the feature it needs (F_COUNT: none), its weight, whether it
// may appear in a branch that is not assembled, and the maker. A new kind
// of line is one new maker and one row here.
struct Maker {
    Feature needs;
    int weight;
    bool dead_ok;
    void (*make)(Gen&, std::vector<Unit>&, bool dead);
};

void make_instruction(Gen& g, std::vector<Unit>& out, bool dead) { out.push_back(instruction(g, dead)); }

// A blank line or a line of comment only.
void make_comment(Gen& g, std::vector<Unit>& out, bool) {
    static const char* const lines[] = {"", "; a comment, with \"quotes\" and lda #1", "\t; indented comment",
                                        "  \t", ";;;;"};
    out.push_back(code_unit(g, lines[g.pick(5)], {}, 0));
}


const Maker makers[] = {
    {F_COUNT, 40, true, make_instruction},
    {F_COUNT, 2, true, make_comment},
    {F_COUNT, 8, true, make_byte},
    {F_COUNT, 5, true, make_word},
    {F_COUNT, 3, true, make_dbyt},
    {F_COUNT, 3, true, make_blkb},
    {F_COUNT, 6, false, make_label},
    {F_COUNT, 5, false, make_constant},
    {F_COUNT, 4, false, make_block},
    {F_COUNT, 3, false, make_ldax},
    {F_LONG_BRANCH, 4, false, make_long_branch},
    {F_LONG_BRANCH, 2, false, make_long_probe},
    {F_LOCAL, 3, false, make_local_block},
    {F_MACRO, 3, false, make_macro_call},
    {F_INCLUDE, 1, false, make_include},
    {F_COND, 2, true, make_cond},
    {F_STAR, 2, false, make_star},
    {F_FILL, 3, true, make_fill},
    {F_NULL, 2, true, make_null},
    {F_REPT, 3, true, make_rept},
    {F_INCBIN, 2, false, make_incbin},
};

void gen_units(Gen& g, std::vector<Unit>& out, int n, bool dead) {
    int total = 0;
    for (const Maker& m : makers)
        if ((m.needs == F_COUNT || g.on(m.needs)) && (!dead || m.dead_ok)) total += m.weight;
    for (int i = 0; i < n; ++i) {
        int k = g.pick(total);
        for (const Maker& m : makers) {
            if (!((m.needs == F_COUNT || g.on(m.needs)) && (!dead || m.dead_ok))) continue;
            if (k < m.weight) {
                m.make(g, out, dead);
                break;
            }
            k -= m.weight;
        }
    }
}

// ---- modules --------------------------------------------------------------

// A fixed block of data: bytes, and words that name labels and imports
// (relocated there as anywhere). Its address is the renderer's.
Unit fixed_block(Gen& g) {
    Unit u;
    u.kind = Unit::Block;
    u.id = g.id();
    for (int i = g.pick(4) + 1; i > 0; --i) {
        if (g.chance(50) || !have_reloc(g)) {
            std::string os, ts;
            const int n = g.pick(3) + 1;
            for (int k = 0; k < n; ++k) {
                Expr e = const_expr(g, 0, 255, true);
                os += (os.empty() ? "" : ",") + orva_text(e);
                ts += (ts.empty() ? "" : ", ") + b(e);
            }
            u.body.push_back(code_unit(g, line(g, "", ".byte", os), {"\t.byte\t" + ts}, n));
        } else {
            Expr e = reloc_expr(g);
            Unit w = code_unit(g, line(g, "", ".word", orva_text(e)), {"\t.word\t" + w_text(e)}, 2);
            add_refs(w, e);
            u.body.push_back(w);
        }
    }
    return u;
}

std::string globl_line(Gen& g, const std::vector<std::string>& names) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i) s += (i ? "," : "") + spell_name(g, names[i]);
    return line(g, "", ".globl", s);
}

void gen_module(Gen& g, int mi, const std::vector<std::string>& exported_consts,
                const std::vector<std::int64_t>& const_values) {
    g.mi = mi;
    g.mod = &g.prog.modules[static_cast<size_t>(mi)];
    Module& mod = *g.mod;
    g.pool = mod.exports;
    g.labels = mod.exports;
    g.defined.clear();
    g.consts.clear();
    g.fwd.clear();
    g.variables.clear();
    g.pairs.clear();
    g.macros.clear();
    g.span_names.clear();
    g.prev_span_names.clear();
    g.imports.clear();
    for (const Module& other : g.prog.modules)
        if (&other != &mod)
            for (const std::string& e : other.exports) g.imports.push_back(e);
    for (size_t i = 0; i < exported_consts.size(); ++i)
        if (exported_consts[i].compare(1, std::to_string(mi).size() + 1, std::to_string(mi) + "_") != 0)
            g.imports.push_back(exported_consts[i]);

    // Its CPU, named at its top or on orva's command line.
    g.cpu = 0;
    if (g.on(F_CPU_6502X) || g.on(F_CPU_65C02)) {
        int k = g.pick(3);
        if ((k == 1 && g.on(F_CPU_6502X)) || (k == 2 && g.on(F_CPU_65C02))) g.cpu = k;
        if (g.cpu != 0 && g.chance(30)) {
            mod.cpu_option = cpu_names[g.cpu];
        } else if (g.cpu != 0 || g.chance(10)) {
            std::string name = cpu_names[g.cpu];
            if (g.chance(30)) name = g.cpu == 1 ? "6502X" : g.cpu == 2 ? "65C02" : name;
            mod.cpu_line = line(g, "", ".cpu", name);
        }
    }
    mod.cpu = g.cpu;
    // Zero page: its own variable, if it has one, and the others'.
    if (g.on(F_ZP))
        for (const ZeroPageVar& v : g.prog.zp_vars) {
            if (v.owner == mi) {
                mod.prelude.push_back(line(g, "", ".zp", spell_name(g, v.name) + "," + std::to_string(v.size)));
                if (g.chance(50)) mod.prelude.push_back(line(g, "", ".globl", spell_name(g, v.name)));
            } else {
                mod.prelude.push_back(line(g, "", ".globlzp", spell_name(g, v.name)));
            }
        }

    std::vector<Unit>& out = mod.units;
    std::vector<std::string> mine;
    for (const std::string& e : mod.exports) mine.push_back(e);
    for (size_t i = 0; i < exported_consts.size(); ++i)
        if (exported_consts[i].compare(1, std::to_string(mi).size() + 1, std::to_string(mi) + "_") == 0) {
            mine.push_back(exported_consts[i]);
            out.push_back(code_unit(g, line(g, spell_name(g, exported_consts[i]), "=", spell(g, const_values[i])),
                                    {exported_consts[i] + " = " + std::to_string(const_values[i])}, 0));
            g.consts.push_back(const_atom(exported_consts[i], exported_consts[i], const_values[i], true));
        }
    if (!mine.empty()) out.push_back(code_unit(g, globl_line(g, mine), {}, 0));
    if (!g.imports.empty() && g.chance(50)) {
        std::vector<std::string> decl;
        for (const std::string& n : g.imports)
            if (g.chance(30)) decl.push_back(n);
        if (!decl.empty()) {
            Unit u = code_unit(g, globl_line(g, decl), {}, 0);
            u.refs = decl;
            out.push_back(u);
        }
    }
    // constants defined at the end, used before; they hold 16 bits
    std::vector<std::int64_t> fwd_values;
    int nf = g.pick(3);
    for (int i = 0; i < nf; ++i) {
        std::string name = new_name(g, "K");
        std::int64_t v = g.chance(60) ? g.range(0, 255) : g.range(-500, 70000);
        g.fwd.push_back(const_atom(name, name, v & 0xFFFF, false));
        fwd_values.push_back(v);
    }
    if (g.on(F_MACRO))
        for (int i = g.pick(3); i > 0; --i) define_macro(g, out);

    gen_units(g, out, mod.member ? g.pick(20) + 3 : g.pick(60) + 10, false);

    for (const std::string& l : g.pool) {
        Unit u = g.chance(50) ? instruction(g, false, spell_name(g, l)) : code_unit(g, spell_name(g, l), {}, 0);
        u.label = l;
        ordinary_label_defined(g, l);
        out.push_back(u);
    }
    g.pool.clear();
    g.consts.clear();
    for (size_t i = 0; i < g.fwd.size(); ++i) {
        Expr e = const_expr(g, fwd_values[i], fwd_values[i], true);
        out.push_back(code_unit(g, line(g, spell_name(g, g.fwd[i].tass), "=", orva_text(e)), {g.fwd[i].tass + " = " + w(e)}, 0));
    }
    if (g.on(F_AT) && g.prog.base >= 0x0300 && !g.in_macro_body && g.chance(50)) out.push_back(fixed_block(g));
    if (g.chance(10)) out.push_back(end_of_file(g));
}

}  // namespace

Program generate(std::uint64_t seed, const Features& features) {
    Gen g(seed, features);
    g.prog.seed = seed;
    static const unsigned bases[] = {0x0400, 0x1000, 0x0800, 0x2000, 0x8000, 0xC000, 0x0000, 0x0001, 0x0300};
    g.prog.base = bases[g.pick(9)];
    int mains = g.pick(3) + 1;
    int members = g.on(F_LIBRARY) ? g.pick(4) : 0;
    std::vector<std::string> exported_consts;
    std::vector<std::int64_t> const_values;
    for (int i = 0; i < mains + members; ++i) {
        Module m;
        m.member = i >= mains;
        m.name = m.member ? "l" + std::to_string(i - mains) : "m" + std::to_string(i);
        int ne = g.pick(3) + (m.member ? 1 : 0);
        for (int k = 0; k < ne; ++k) m.exports.push_back("G" + std::to_string(i) + "_" + std::to_string(k));
        if (!m.member && g.chance(50)) {
            exported_consts.push_back("X" + std::to_string(i) + "_0");
            const_values.push_back(g.chance(50) ? g.range(0, 255) : g.range(0, 65535));
        }
        g.prog.modules.push_back(m);
    }
    // Zero-page variables, each of an object module (always linked).
    if (g.on(F_ZP))
        for (int i = 0; i < mains; ++i)
            if (g.chance(60)) g.prog.zp_vars.push_back({"Z" + std::to_string(i), int(g.range(1, 4)), i});
    for (int i = 0; i < mains + members; ++i) gen_module(g, i, exported_consts, const_values);
    return g.prog;
}

}  // namespace difftest
