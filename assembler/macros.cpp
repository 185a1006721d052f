#include "macros.h"

#include "debug_marks.h"
#include "diagnostics.h"
#include "fragment_list.h"
#include "instruction_set.h"
#include "instruction_table.h"
#include "line_parser.h"
#include "pseudo_ops.h"
#include "source_reader.h"

namespace orva {

namespace {

std::string upper(std::string_view s) {
    std::string u(s);
    string_upcase(u);
    return u;
}

std::size_t name_end(std::string_view s, std::size_t i) {
    while (i < s.size() && id_char_p(s[i])) ++i;
    return i;
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && white_p(s[i])) ++i;
    return i;
}

bool is_name(std::string_view s) { return !s.empty() && id_start_p(s[0]) && name_end(s, 1) == s.size(); }

// Why name cannot name a new macro; empty when it can.
std::string name_conflict(State& a, const std::string& name) {
    if (find_op(a.cpu, name)) return "is a mnemonic";
    if (directive_p(name)) return "is a directive";
    if (a.macro_index.count(upper(name))) return "is already defined";
    return {};
}

}  // namespace

void dirmacro(State& a) {
    if (a.disabled) return;
    // The name and the parameters come from the line as written, since a
    // blank would end the operand field: ".macro NAME P1, P2 ; comment".
    std::string_view s(a.line);
    std::size_t i = skip_blanks(s, a.p.operation_end);
    std::size_t end = name_end(s, i);
    std::string name(s.substr(i, end - i));
    macro_def& def = a.macros.emplace_back();
    def.name = name;
    def.file = current_file(a);
    def.line_nbr = a.line_nbr;
    a.defining = &def;
    a.defining_depth = a.inputs.size();
    a.defining_origin = keep_origin(a, a.p.opcode_col);  // a missing .endm is reported at the directive

    bool ok = true;
    if (!is_name(name)) {
        barf(a, ".macro needs a name");
        ok = false;
    } else if (std::string why = name_conflict(a, name); !why.empty()) {
        barf(a, "macro name '%s' %s", name.c_str(), why.c_str());
        ok = false;
    }
    i = skip_blanks(s, end);
    while (i < s.size() && s[i] != ';') {
        std::size_t k = i;
        while (k < s.size() && s[k] != ',' && s[k] != ';' && !white_p(s[k])) ++k;
        std::string param(s.substr(i, k - i));
        bool known = false;
        for (const std::string& p : def.params) known = known || string_equal(p, param);
        if (!is_name(param)) {
            barf(a, "bad macro parameter '%s'", param.c_str());
            ok = false;
        } else if (known) {
            barf(a, "macro parameter '%s' named twice", param.c_str());
            ok = false;
        }
        def.params.push_back(param);
        i = skip_blanks(s, k);
        if (i < s.size() && s[i] == ',') i = skip_blanks(s, i + 1);
        else if (i < s.size() && s[i] != ';') {
            barf(a, "macro parameters must be separated by commas");
            ok = false;
            break;
        }
    }
    // A definition in error still takes its body, so that the body is not
    // assembled in its place; it just cannot be called.
    if (ok) a.macro_index.emplace(upper(name), &def);
}

void direndm(State& a) {
    if (a.disabled) return;
    barf(a, ".endm without .macro");
}

bool collect_macro_line(State& a) {
    if (!a.defining) return false;
    std::string op = operation_field(a.line);
    if (string_equal(op, ".endm")) {
        a.defining = nullptr;
        return true;
    }
    if (string_equal(op, ".macro")) {
        parse_fields(a.line, a.p);
        barf(a, ".macro inside the definition of macro %s", a.defining->name.c_str());
        return true;
    }
    a.defining->body.push_back(split_body_line(a.line, a.defining->params));
    a.defining->body_nbrs.push_back(a.line_nbr);
    return true;
}

void end_definition_at_eof(State& a) {
    barf_at(a, a.defining_origin, "macro %s has no .endm", a.defining->name.c_str());
    a.defining = nullptr;
}

std::vector<body_piece> split_body_line(std::string_view line, const std::vector<std::string>& params) {
    parsed_line p;
    parse_fields(line, p);
    std::size_t end = p.comment ? std::size_t(p.comment_col) : line.size();
    if (p.comment && p.comment_col > 0 && line[std::size_t(p.comment_col) - 1] == ';') --end;
    std::vector<body_piece> pieces(1);
    std::size_t i = 0;
    auto copy_to = [&](std::size_t k) {
        pieces.back().text.append(line.substr(i, k - i));
        i = k;
    };
    while (i < end) {
        char c = line[i];
        if (c == '"') {
            std::size_t q = find_string_end(line, i, '"');
            copy_to(q < end ? q + 1 : end);
        } else if (c == '\'') {
            copy_to(std::min(i + 2, end));
        } else if (c == '$' || c == '@' || (c >= '0' && c <= '9')) {
            copy_to(std::min(name_end(line, i + 1), end));  // a number or an @ label
        } else if (c == '^' && i + 1 < end && (line[i + 1] == 'o' || line[i + 1] == 'd' || line[i + 1] == 'x')) {
            copy_to(std::min(name_end(line, i + 2), end));
        } else if (id_start_p(c)) {
            std::size_t k = std::min(name_end(line, i + 1), end);
            std::string_view word = line.substr(i, k - i);
            std::size_t n = 0;
            while (n < params.size() && !string_equal(params[n], word)) ++n;
            if (n < params.size()) {
                pieces.back().param = int(n);
                pieces.emplace_back();
                i = k;
            } else {
                copy_to(k);
            }
        } else {
            copy_to(i + 1);
        }
    }
    copy_to(line.size());
    return pieces;
}

std::string expand_body_line(const std::vector<body_piece>& pieces, const std::vector<std::string_view>& args) {
    std::string out;
    for (const body_piece& piece : pieces) {
        out += piece.text;
        if (piece.param >= 0 && std::size_t(piece.param) < args.size()) out += args[std::size_t(piece.param)];
    }
    return out;
}

void end_expansions(State& a) {
    for (input_frame& f : a.inputs)
        if (f.is_macro) {
            f.next = f.lines.size();
            f.rept_left = 0;
        }
}

bool expand_macro_call(State& a) {
    auto it = a.macro_index.find(upper(*a.p.opcode));
    if (it == a.macro_index.end()) return false;
    if (a.disabled) return true;
    const macro_def& def = *it->second;
    gen_label(a);
    if (a.p.operand.size() > def.params.size()) {
        barf_col(a, operand_column(a, def.params.size()), "macro %s takes %zu argument%s, %zu given", def.name.c_str(), def.params.size(),
             def.params.size() == 1 ? "" : "s", a.p.operand.size());
        return true;
    }
    if (a.macro_depth >= max_macro_depth) {
        barf(a, "macro calls nested deeper than %zu", max_macro_depth);
        end_expansions(a);
        return true;
    }
    if (a.expanded_lines + def.body.size() > max_expanded_lines) {
        if (!a.expansion_limit_reported)
            barf(a, "macro expansions make more than %zu lines; %s is not expanded", max_expanded_lines,
                 def.name.c_str());
        a.expansion_limit_reported = true;
        end_expansions(a);
        return true;
    }
    a.expanded_lines += def.body.size();
    input_frame f;
    f.file = def.file;
    f.local_scope = ++a.next_scope;
    f.line_nbrs = def.body_nbrs;
    for (const std::vector<body_piece>& line : def.body) f.lines.push_back(expand_body_line(line, a.p.operand));
    set_context(a, f, def.name);
    const long scope = f.local_scope;
    push_expansion(a, std::move(f));
    if (a.debug_p) debug_expansion_begins(a, scope);
    return true;
}

void set_context(const State& a, input_frame& f, const std::string& name) {
    set_call_context(a, f, " (in macro " + name + " called at " + current_file(a) + ":" + std::to_string(a.line_nbr) + ")");
    f.macro_name = name;
}

void set_call_context(const State& a, input_frame& f, const std::string& own_call) {
    f.own_call = own_call;
    const input_frame* below = nullptr;
    for (auto g = a.inputs.rbegin(); g != a.inputs.rend() && !below; ++g)
        if (g->is_macro) below = &*g;
    f.call_file = below ? below->call_file : current_file(a);
    f.call_line = below ? below->call_line : a.line_nbr;
    if (!below) {
        f.macro_level = 1;
        f.outer_call = f.own_call;
        f.context = f.own_call;
        return;
    }
    // Deep nesting shows the two innermost calls and the outermost one.
    f.macro_level = below->macro_level + 1;
    f.outer_call = below->outer_call;
    f.context = f.own_call + below->own_call;
    if (f.macro_level > 3) f.context += " ...";
    if (f.macro_level >= 3) f.context += f.outer_call;
}

}  // namespace orva
