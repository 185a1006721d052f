#include "line_parser.h"

#include <algorithm>
#include <cctype>

#include "diagnostics.h"

namespace orva {

bool string_equal(std::string_view a, const char* b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (b[i] == '\0' || upcase((unsigned char)a[i]) != upcase((unsigned char)b[i])) return false;
    return b[a.size()] == '\0';
}

bool string_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upcase((unsigned char)a[i]) != upcase((unsigned char)b[i])) return false;
    return true;
}

void name_index::build() {
    std::size_t size = 16;
    while (size < names.size() * 4) size *= 2;
    slots.assign(size, -1);
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::size_t i = fold_hash(names[k]) & (size - 1);
        while (slots[i] >= 0 && !string_equal(names[k], names[std::size_t(slots[i])])) i = (i + 1) & (size - 1);
        if (slots[i] < 0) slots[i] = int(k);  // the first of equal names answers
    }
}

int name_index::find(std::string_view name) const {
    std::size_t mask = slots.size() - 1;
    for (std::size_t i = fold_hash(name) & mask; slots[i] >= 0; i = (i + 1) & mask)
        if (string_equal(name, names[std::size_t(slots[i])])) return slots[i];
    return -1;
}

void string_upcase(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

std::size_t find_string_end(std::string_view text, std::size_t index, char quote) {
    if (index < text.size() && text[index] == quote) ++index;
    while (index < text.size() && text[index] != quote) ++index;
    return index;
}

namespace {

// End of an operand that starts at i; the operand is s[i, end).
std::size_t operand_end(std::string_view s, std::size_t i) {
    std::size_t len = s.size();
    std::size_t end = i;
    if (s[i] == '"') {
        // Text behind the closing quote stays in the operand, to be refused
        // there rather than lost.
        std::size_t q = find_string_end(s, i, '"');
        if (q >= len) return len;
        end = q + 1;
    }
    // A character constant is the quote, its character (a blank, comma or
    // semicolon too) and a closing quote if one follows, wherever it stands
    // in the operand: #' ', 'a'+1 and #';' are each one operand.
    while (end < len) {
        if (s[end] == '\'') {
            end = std::min(end + 2, len);
            if (end < len && s[end] == '\'') ++end;
            continue;
        }
        if (s[end] == ';' || s[end] == ',' || white_p(s[end])) break;
        ++end;
    }
    return end;
}

// The fields of the line being split. Fields are assigned into the strings
// of the line before, and only those left unset are emptied at the end, so
// that splitting a line needs no allocation once the buffers have grown.
struct field_writer {
    parsed_line& p;
    bool label = false, suffix = false, opcode = false, comment = false;
    std::size_t operands = 0;

    void put(std::optional<std::string>& f, std::string_view text) {
        if (!f) f.emplace(std::move(p.spare[spare_of(f)]));
        f->clear();
        f->append(text);
    }
    std::size_t spare_of(const std::optional<std::string>& f) const {
        return &f == &p.label ? 0 : &f == &p.suffix ? 1 : &f == &p.opcode ? 2 : 3;
    }
    void drop(std::optional<std::string>& f) {
        if (!f) return;
        p.spare[spare_of(f)] = std::move(*f);
        f.reset();
    }
    void put_operand(std::string_view text, int col) {
        if (operands < p.operand.size()) {
            p.operand[operands].clear();
            p.operand[operands].append(text);
        } else
            p.operand.emplace_back(text);
        p.operand_col.push_back(col);
        ++operands;
    }
    explicit field_writer(parsed_line& fields) : p(fields) {
        p.operand_col.clear();
        p.comment_col = 0;
        p.opcode_col = 0;
        p.operation_end = 0;
    }
    ~field_writer() {
        if (!label) drop(p.label);
        if (!suffix) drop(p.suffix);
        if (!opcode) drop(p.opcode);
        if (!comment) drop(p.comment);
        p.operand.resize(operands);
    }
};

}  // namespace

void parse_fields(std::string_view line, parsed_line& p, bool nul) {
    field_writer w(p);
    // The line ends at its first NUL, as a C string would.
    std::string_view s = nul ? line.substr(0, line.find('\0')) : line;
    std::size_t len = s.size(), i = 0;
    auto skip_blanks = [&] {
        while (i < len && white_p(s[i])) ++i;
    };
    auto set_comment = [&](std::size_t at) {
        w.put(p.comment, s.substr(at));
        w.comment = true;
        p.comment_col = int(at);
    };

    if (len == 0) return;
    if (s[0] == ';') {
        set_comment(0);
        return;
    }

    // Label field.
    if (white_p(s[0]) || s[0] == '.') {
        // no label
    } else if (id_start_p(s[0]) || local_start_p(s)) {
        i = 1;
        while (i < len && id_char_p(s[i])) ++i;
        w.put(p.label, s.substr(0, i));
        w.label = true;
        if (i == len) return;
        if (!white_p(s[i])) {
            std::size_t k = i;
            while (k < len && !white_p(s[k]) && !id_char_p(s[k]) && !special_p(s[k])) ++k;
            w.put(p.suffix, s.substr(i, k - i));
            w.suffix = true;
            i = k;
        }
    } else {
        i = 0;  // an illegal label char: read as if there were no label
    }

    skip_blanks();
    if (i == len) return;
    if (s[i] == ';') {
        set_comment(i);
        return;
    }

    // Operation field.
    p.opcode_col = int(i) + 1;
    w.opcode = true;
    if (s[i] == '*' && i + 1 < len && s[i + 1] == '=') {
        w.put(p.opcode, "*=");
        i += 2;
    } else if (s[i] == '=') {
        w.put(p.opcode, "=");
        ++i;
    } else if (id_start_p(s[i])) {
        std::size_t start = i;
        while (i < len && id_char_p(s[i])) ++i;
        w.put(p.opcode, s.substr(start, i - start));
    } else {
        w.put(p.opcode, std::string_view());
    }
    p.operation_end = i;

    skip_blanks();
    if (i == len) return;
    if (s[i] == ';') {
        set_comment(i);
        return;
    }

    // Operands, as many as the line holds; each one's terminator is consumed.
    for (;;) {
        std::size_t end = operand_end(s, i);
        w.put_operand(s.substr(i, end - i), int(i) + 1);
        char term = end < len ? s[end] : '\0';
        i = end + 1;
        if (term == ',') skip_blanks();
        if (i >= len) return;
        if (term == ';' || white_p(term) || (term == ',' && s[i] == ';')) break;
    }

    // Comment after the operands.
    skip_blanks();
    if (i < len) set_comment(i);
}

bool illegal_label_p(std::string_view line) {
    if (line.empty() || line[0] == '\0') return false;
    char c = line[0];
    return !(white_p(c) || c == ';' || id_start_p(c) || local_start_p(line));
}

void parse_line(State& a) {
    if (illegal_label_p(a.line)) {
        a.p = parsed_line{};  // the report lists the line with no field yet
        barf_col(a, 1, "illegal label char");
    }
    parse_fields(a.line, a.p, a.line_nul);
    // The label is looked up soon; its slot of the name index is fetched
    // meanwhile, as the index is too large to stay in the cache.
    if (a.p.label && !a.sym_index.empty())
        __builtin_prefetch(&a.sym_index[fold_hash(*a.p.label) & (a.sym_index.size() - 1)]);
}

std::string operation_field(std::string_view line) { return std::string(operation_word(line).value_or("")); }

std::optional<std::string_view> operation_word(std::string_view line, bool nul) {
    std::string_view s = nul ? line.substr(0, line.find('\0')) : line;
    std::size_t len = s.size(), i = 0;
    if (len == 0 || s[0] == ';') return std::nullopt;
    if (white_p(s[0]) || s[0] == '.') {
        // no label
    } else if (id_start_p(s[0]) || local_start_p(s)) {
        i = 1;
        while (i < len && id_char_p(s[i])) ++i;
        if (i == len) return std::nullopt;
        while (i < len && !white_p(s[i]) && !id_char_p(s[i]) && !special_p(s[i])) ++i;  // the suffix
    }
    while (i < len && white_p(s[i])) ++i;
    if (i == len || s[i] == ';') return std::nullopt;
    if (s[i] == '*' && i + 1 < len && s[i + 1] == '=') return s.substr(i, 2);
    if (s[i] == '=') return s.substr(i, 1);
    if (!id_start_p(s[i])) return std::string_view();
    std::size_t start = i;
    while (i < len && id_char_p(s[i])) ++i;
    return s.substr(start, i - start);
}

bool extra_operands(State& a, std::size_t allowed) {
    if (a.p.operand.size() <= allowed) return false;
    barf_col(a, operand_column(a, allowed), "too many operands");
    return true;
}

}  // namespace orva
