/*
 * Builds one line at a time in a.listbuf and writes it to a.out, placing the fields that parsing
 * left in a.p at fixed columns. init_list has to run first: it resets the page state and hands the
 * diagnostics code the callbacks that list and split a line. A source line listed again shows only
 * its value, because the first listing sets line_listed_p.
 */
#include "listing.h"

#include <string>

#include "line_parser.h"

namespace orva {

namespace {

constexpr const char hexchar[] = "0123456789ABCDEF";

// Writes the line being built, cut to the listing width, and its newline.
void write_listbuf(State& a) {
    // The cut comes before the newline, so a full line is 130 characters plus the newline.
    if (a.listbuf.size() > list_width) a.listbuf.resize(list_width);
    a.listbuf.push_back('\n');
    std::fwrite(a.listbuf.data(), 1, a.listbuf.size(), a.out);
}

}  // namespace

void init_list(State& a) {
    a.page_title.clear();
    a.page_nbr = 1;
    // Any count above 55 makes the first listed line open a page.
    a.line_in_page = 999;
    a.diag.list_line = [](State& s) { list_line(s, true); };
    a.diag.split_line = parse_fields;
}

void outlchar(State& a, char c) { a.listbuf.push_back(c); }

void outlstr(State& a, std::string_view s) { a.listbuf.append(s); }

void out2col(State& a, int col) {
    // The unconditional space keeps fields apart when the previous one already runs past col.
    outlchar(a, ' ');
    while (a.listbuf.size() < std::size_t(col)) outlchar(a, ' ');
}

void outnum(State& a, unsigned value, int radix, int width, char fill) {
    // Digits from the right while the value lasts; fill where it has none.
    std::string field(std::size_t(width > 0 ? width : 0), fill);
    for (std::size_t k = field.size(); k-- > 0 && value != 0; value /= unsigned(radix))
        field[k] = hexchar[value % unsigned(radix)];
    outlstr(a, field);
}

void new_page(State& a) {
    a.listbuf.clear();
    outlchar(a, '\f');
    outlstr(a, a.page_title);
    out2col(a, 64);
    outlstr(a, "Page ");
    outnum(a, unsigned(a.page_nbr), 10, 4, ' ');
    write_listbuf(a);
    std::fputs("\n\n", a.out);
    ++a.page_nbr;
    a.line_in_page = 0;
}

void list_line(State& a, bool force) {
    if (!force) return;
    // This must come before the line is built, since new_page uses and clears the same buffer.
    if (a.line_in_page > lines_per_page - 1) new_page(a);
    a.listbuf.clear();
    const parsed_line& p = a.p;
    if (!a.line_listed_p) {
        outnum(a, unsigned(a.line_nbr), 10, 5, ' ');
        a.listed_serial = a.line_serial;
    }
    if (a.list_v_p) {
        out2col(a, 10);
        // The mask keeps a negative value to four digits: -1 prints as FFFF.
        outnum(a, unsigned(a.list_v) & 0xFFFF, 16, 4, '0');
    }
    if (!a.line_listed_p) {
        if (p.label) {
            out2col(a, 26);
            outlstr(a, *p.label);
            if (p.suffix) outlstr(a, *p.suffix);
        }
        if (p.opcode) {
            out2col(a, 34);
            outlstr(a, *p.opcode);
        }
        if (!p.operand.empty()) {
            out2col(a, 40);
            outlstr(a, p.operand[0]);
            for (std::size_t k = 1; k < p.operand.size(); ++k) {
                outlchar(a, ',');
                outlstr(a, p.operand[k]);
            }
        }
        if (p.comment) {
            // A comment with comment_col 0 takes the label's column.
            out2col(a, p.comment_col > 0 ? 50 : 26);
            outlstr(a, *p.comment);
        }
    }
    write_listbuf(a);
    a.obj_count = 0;
    a.line_listed_p = true;
    a.list_v_p = false;
    ++a.line_in_page;
}

}  // namespace orva
