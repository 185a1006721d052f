#include "line_parser.h"

#include <cctype>

#include "diagnostics.h"

namespace orva {

bool string_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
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
    if (s[i] == '"') {
        std::size_t q = find_string_end(s, i, '"');
        return q < len ? q + 1 : len;
    }
    if (s[i] == '\'') {
        std::size_t end = i + 1;
        if (end < len) ++end;
        if (end < len && s[end] == '\'') ++end;
        return end;
    }
    std::size_t end = i;
    while (end < len && s[end] != ';' && s[end] != ',' && !white_p(s[end])) ++end;
    return end;
}

}  // namespace

void parse_fields(std::string_view line, parsed_line& p) {
    p = parsed_line{};
    // The line ends at its first NUL, as a C string would.
    std::string_view s = line.substr(0, line.find('\0'));
    std::size_t len = s.size(), i = 0;
    auto skip_blanks = [&] {
        while (i < len && white_p(s[i])) ++i;
    };
    auto set_comment = [&](std::size_t at) {
        p.comment = std::string(s.substr(at));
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
        p.label = std::string(s.substr(0, i));
        if (i == len) return;
        if (!white_p(s[i])) {
            std::size_t k = i;
            while (k < len && !white_p(s[k]) && !id_char_p(s[k]) && !special_p(s[k])) ++k;
            p.suffix = std::string(s.substr(i, k - i));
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
    if (s[i] == '*' && i + 1 < len && s[i + 1] == '=') {
        p.opcode = "*=";
        i += 2;
    } else if (s[i] == '=') {
        p.opcode = "=";
        ++i;
    } else if (id_start_p(s[i])) {
        std::size_t start = i;
        while (i < len && id_char_p(s[i])) ++i;
        p.opcode = std::string(s.substr(start, i - start));
    } else {
        p.opcode = std::string();
    }
    p.operation_end = i;

    skip_blanks();
    if (i == len) return;
    if (s[i] == ';') {
        set_comment(i);
        return;
    }

    // Operands; each one's terminator is consumed.
    for (std::size_t k = 0; k < max_operands; ++k) {
        std::size_t end = operand_end(s, i);
        p.operand.emplace_back(s.substr(i, end - i));
        p.operand_col.push_back(int(i) + 1);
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
    a.p = parsed_line{};
    if (illegal_label_p(a.line)) barf_col(a, 1, "illegal label char");
    parse_fields(a.line, a.p);
}

std::string operation_field(std::string_view line) {
    parsed_line p;
    parse_fields(line, p);
    return p.opcode ? *p.opcode : std::string();
}

}  // namespace orva
