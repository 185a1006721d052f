#include "line_parser.h"

#include <algorithm>
#include <cctype>
#include <functional>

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

inline std::uint8_t class_of(char c) { return char_classes[(unsigned char)c]; }

// End of the operand that starts at s[i]: the operand is s[i, end). s[len]
// is a NUL, which ends every scan.
std::size_t operand_end(const char* s, std::size_t i, std::size_t len) {
    std::size_t end = i;
    if (s[i] == '"') {
        // Text behind the closing quote stays in the operand, to be refused
        // there rather than lost.
        const void* q = std::memchr(s + i + 1, '"', len - i - 1);
        if (!q) return len;
        end = std::size_t(static_cast<const char*>(q) - s) + 1;
    }
    // A character constant is the quote, its character (a blank, comma or
    // semicolon too) and a closing quote if one follows, wherever it stands
    // in the operand: #' ', 'a'+1 and #';' are each one operand.
    for (;;) {
        while (!(class_of(s[end]) & char_operand_stop)) ++end;
        if (s[end] != '\'' || end >= len) return end;
        end = end + 1 == len ? len : end + 2;
        if (s[end] == '\'') ++end;
    }
}

}  // namespace

void parse_fields(std::string_view line, parsed_line& p, bool nul) {
    // The line ends at its first NUL, as a C string would.
    std::size_t len = line.size();
    if (nul)
        if (const void* z = std::memchr(line.data(), 0, len)) len = std::size_t(static_cast<const char*>(z) - line.data());
    std::vector<char>& text = p.text;
    std::less<const char*> before;
    if (!text.empty() && !before(line.data(), text.data()) && before(line.data(), text.data() + text.size())) {
        // The line is p's own text: copied aside first.
        std::string own(line.substr(0, len));
        parse_fields(own, p, false);
        return;
    }
    // The copy ends with a NUL, so that the scans below need no bound.
    if (text.size() < len + 1) text.resize(len + 1);
    std::memcpy(text.data(), line.data(), len);
    text[len] = 0;
    const char* s = text.data();
    auto field = [s](std::size_t from, std::size_t to) { return std::string_view(s + from, to - from); };
    auto skip_blanks = [s](std::size_t i) {
        while (class_of(s[i]) & char_white) ++i;
        return i;
    };
    // The same for the indent and the gap before a comment, often long:
    // eight blanks at a time first.
    auto skip_gap = [s, len, skip_blanks](std::size_t i) {
        while (i + 8 <= len && load_bytes(s + i, 8) == 0x2020202020202020u) i += 8;
        return skip_blanks(i);
    };

    p.label.reset();
    p.suffix.reset();
    p.opcode.reset();
    p.operand.clear();
    p.comment.reset();
    p.comment_col = 0;
    p.opcode_col = 0;
    p.operand_col.clear();
    p.operation_end = 0;
    auto set_comment = [&](std::size_t at) {
        p.comment = field(at, len);
        p.comment_col = int(at);
    };

    if (len == 0) return;
    if (s[0] == ';') {
        set_comment(0);
        return;
    }

    // Label field.
    std::size_t i = 0;
    std::uint8_t first = class_of(s[0]);
    if ((first & char_white) || s[0] == '.') {
        // no label
    } else if ((first & char_id_start) || (s[0] == '@' && (class_of(s[1]) & char_id_start))) {
        i = 1;
        while (class_of(s[i]) & char_id) ++i;
        p.label = field(0, i);
        if (i == len) return;
        if (!(class_of(s[i]) & char_white)) {
            std::size_t k = i;
            while (!(class_of(s[k]) & (char_white | char_id | char_special | char_nul))) ++k;
            p.suffix = field(i, k);
            i = k;
        }
    }  // else an illegal label char: read as if there were no label

    i = skip_gap(i);
    if (i == len) return;
    if (s[i] == ';') {
        set_comment(i);
        return;
    }

    // Operation field.
    p.opcode_col = int(i) + 1;
    std::size_t start = i;
    if (s[i] == '*' && s[i + 1] == '=')
        i += 2;
    else if (s[i] == '=')
        ++i;
    else if (class_of(s[i]) & char_id_start)
        while (class_of(s[++i]) & char_id) {
        }
    p.opcode = field(start, i);
    p.operation_end = i;

    i = skip_blanks(i);
    if (i == len) return;
    if (s[i] == ';') {
        set_comment(i);
        return;
    }

    // Operands, as many as the line holds; each one's terminator is consumed.
    for (;;) {
        std::size_t end = operand_end(s, i, len);
        p.operand.push_back(field(i, end));
        p.operand_col.push_back(int(i) + 1);
        char term = s[end];
        if (end == len) return;
        i = end + 1;
        if (term == ',') i = skip_blanks(i);
        if (i >= len) return;
        if (term == ';' || (class_of(term) & char_white) || (term == ',' && s[i] == ';')) break;
    }

    // Comment after the operands.
    i = skip_gap(i);
    if (i < len) set_comment(i);
}

bool illegal_label_p(std::string_view line) {
    if (line.empty() || line[0] == '\0') return false;
    char c = line[0];
    return !(white_p(c) || c == ';' || id_start_p(c) || local_start_p(line));
}

void parse_line(State& a) {
    // In a false branch a line is skipped, whatever its first column holds.
    if (!a.disabled && illegal_label_p(a.line)) {
        a.p = parsed_line{};  // the report lists the line with no field yet
        barf_col(a, 1, "illegal label char");
    }
    parse_fields(a.line, a.p, a.line_nul);
}

std::string operation_field(std::string_view line) { return std::string(operation_word(line).value_or("")); }

std::optional<std::string_view> operation_word(std::string_view line, bool nul) {
    std::string_view s = nul ? line.substr(0, line.find('\0')) : line;
    std::size_t len = s.size(), i = 0;
    if (len == 0 || s[0] == ';') return std::nullopt;
    std::uint8_t first = class_of(s[0]);
    if ((first & char_white) || s[0] == '.') {
        // no label
    } else if ((first & char_id_start) || local_start_p(s)) {
        i = 1;
        while (i < len && (class_of(s[i]) & char_id)) ++i;
        if (i == len) return std::nullopt;
        while (i < len && !(class_of(s[i]) & (char_white | char_id | char_special))) ++i;  // the suffix
    }
    // An indent of eight spaces is passed at once.
    for (std::uint64_t w; i + 8 <= len && (std::memcpy(&w, s.data() + i, 8), w == 0x2020202020202020u);) i += 8;
    while (i < len && (class_of(s[i]) & char_white)) ++i;
    if (i == len || s[i] == ';') return std::nullopt;
    if (s[i] == '*' && i + 1 < len && s[i + 1] == '=') return s.substr(i, 2);
    if (s[i] == '=') return s.substr(i, 1);
    if (!(class_of(s[i]) & char_id_start)) return std::string_view();
    std::size_t start = i;
    while (++i < len && (class_of(s[i]) & char_id)) {
    }
    return s.substr(start, i - start);
}

bool extra_operands(State& a, std::size_t allowed) {
    if (a.p.operand.size() <= allowed) return false;
    barf_col(a, operand_column(a, allowed), "too many operands");
    return true;
}

}  // namespace orva
