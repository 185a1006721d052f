// The listing line that precedes every error message, and its pages.
#include <gtest/gtest.h>

#include "asm_test_support.h"
#include "driver.h"
#include "line_parser.h"
#include "listing.h"

using namespace asmtest;

namespace {

// The number is right-aligned in four places, so n may have at most four digits: with five, 4 -
// number.size() would wrap around to a huge count.
std::string page_header(int n) {
    std::string number = std::to_string(n);
    return "\f" + std::string(63, ' ') + "Page " + std::string(4 - number.size(), ' ') + number + "\n\n\n";
}

// The output of one error reported on line nbr holding text.
std::string listed(const std::string& text, int nbr, const char* message = "oops") {
    // A new session for each call starts the paging afresh, so the output begins with the header
    // of page 1. The line must be parsed before barf, which lists it from the parsed fields.
    Session s;
    orva::init_list(s.a);
    s.a.line = text;
    s.a.line_nbr = nbr;
    orva::parse_line(s.a);
    orva::barf(s.a, "%s", message);
    return s.output();
}

// Columns: a string with text placed at the given columns.
std::string at(std::initializer_list<std::pair<int, std::string>> fields) {
    std::string s;
    for (const auto& [col, text] : fields) {
        // Pads up to the column, but would also cut text that already runs past it, so fields must
        // come in ascending order without overlapping.
        s.resize(std::size_t(col), ' ');
        s += text;
    }
    return s;
}

TEST(AsmListing, WorkedExample) {
    std::string out = listed("loop:\tlda #$10 ; load", 12);
    EXPECT_EQ(out, page_header(1) + "   12" + std::string(21, ' ') + "loop:   lda   #$10      ; load\nError: oops\n");
    // One form feed, 63 spaces, "Page " and four places for the number make 73; the rest are the
    // three newlines.
    EXPECT_EQ(page_header(1).size(), 73u + 3);
}

// The label goes to column 26, the operation to 34, the operand to 40 and a comment to 50. A field
// that reaches the next column is followed by a single space instead: longlabel ends at 35, and
// .globl fills 34 to 39, which puts its operand at 41. Those cases are therefore written as one
// piece of text.
TEST(AsmListing, ColumnLayout) {
    const struct {
        const char* line;
        std::string expected;
    } cases[] = {
        {"lab:", at({{0, "    7"}, {26, "lab:"}})},
        {"; whole line", at({{0, "    7"}, {26, "; whole line"}})},
        {" ; indented", at({{0, "    7"}, {50, "; indented"}})},
        {" nop ; c", at({{0, "    7"}, {34, "nop"}, {50, "; c"}})},
        {"longlabel nop", at({{0, "    7"}, {26, "longlabel nop"}})},
        {" .globl a", at({{0, "    7"}, {34, ".globl a"}})},
        {" lda ($10), y", at({{0, "    7"}, {34, "lda"}, {40, "($10),y"}})},
        {" lda #1;note", at({{0, "    7"}, {34, "lda"}, {40, "#1"}, {50, "note"}})},
        {"x=1", at({{0, "    7"}, {26, "x"}, {34, "="}, {40, "1"}})},
        {" .byte 1,,2", at({{0, "    7"}, {34, ".byte"}, {40, "1,,2"}})},
        {"", "    7"},
    };
    for (const auto& c : cases) {
        std::string out = listed(c.line, 7);
        EXPECT_EQ(out, page_header(1) + c.expected + "\nError: oops\n") << c.line;
    }
}

TEST(AsmListing, NumbersInColumns) {
    // Five places hold the line number and the higher digits are dropped; the sixth character
    // taken is the newline.
    EXPECT_EQ(listed("", 123456).substr(page_header(1).size(), 6), "23456\n");
    // The digits of the value as it is: zeros below a dropped digit stay.
    EXPECT_EQ(listed("", 100012).substr(page_header(1).size(), 6), "00012\n");

    Session s;
    orva::init_list(s.a);
    s.a.listbuf.clear();
    orva::outnum(s.a, 0, 16, 4, '0');
    orva::outnum(s.a, 0x12345 & 0xFFFF, 16, 4, '0');
    // Zero padded with blanks prints no digit at all: these three blanks and the two before AB
    // make the five in the expected text.
    orva::outnum(s.a, 0, 10, 3, ' ');
    orva::outnum(s.a, 0xAB, 16, 4, ' ');
    EXPECT_EQ(s.a.listbuf, "00002345     AB");
    s.a.listbuf = "123456";
    orva::out2col(s.a, 3);  // always at least one space
    EXPECT_EQ(s.a.listbuf, "123456 ");
}

TEST(AsmListing, PendingValueColumn) {
    // An error on a line after a directive with a value shows that value.
    Result r = assemble_text(" .if $12345\n bogus\n");
    // The value column at 10 has four hex digits, so $12345 appears as 2345. It is not zero, so
    // the condition holds and the bogus line is assembled.
    EXPECT_NE(r.out.find(page_header(1) + at({{0, "    2"}, {10, "2345"}, {34, "bogus"}}) +
                         "\nError: Bogus line\n"),
              std::string::npos)
        << r.out;
    // The value of the error line's own directive, when set before the error.
    r = assemble_text("l nop\nn .blkb l\n");
    // l is at offset 0, hence 0000: the value is shown even though the operand is then refused for
    // being relocatable.
    EXPECT_NE(r.out.find(at({{0, "    2"}, {10, "0000"}, {26, "n"}, {34, ".blkb"}, {40, "l"}}) +
                         "\nError: relocatable value where a constant is required\n"),
              std::string::npos)
        << r.out;
}

TEST(AsmListing, TwoErrorsOnOneLine) {
    Result r = assemble_text(" .word 1/0,2/0\n");
    std::string line = at({{0, "    1"}, {34, ".word"}, {40, "1/0,2/0"}});
    EXPECT_NE(r.out.find(line + "\nError: division by zero\n\nError: division by zero\n"), std::string::npos)
        << r.out;

    // A second listing with a value pending shows only the value column.
    r = assemble_text("l nop\n .blkb l/0\n");
    // The division fails before the directive has a value, so the first listing has no value
    // column. The quotient then counts as 0, and the second error finds that 0000 pending.
    EXPECT_NE(r.out.find(at({{0, "    2"}, {34, ".blkb"}, {40, "l/0"}}) + "\nError: division by zero\n" +
                         std::string(10, ' ') + "0000\nError: relocatable value where a constant is required\n"),
              std::string::npos)
        << r.out;
}

// A page is full after 56 listed lines; the message under each one does not count towards that.
TEST(AsmListing, SecondPageBeforeThe57thLine) {
    std::string src;
    for (int k = 0; k < 57; ++k) src += " bogus\n";
    Result r = assemble_text(src);
    std::size_t first = r.out.find(page_header(1));
    std::size_t second = r.out.find(page_header(2));
    // A missing header has to end the test here, since substr throws when it starts at npos.
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    std::string page1 = r.out.substr(first, second - first);
    EXPECT_EQ(error_count(page1), 56);
    EXPECT_EQ(r.out.substr(second + page_header(2).size(), 5), "   57");
    EXPECT_EQ(r.out.find(page_header(3)), std::string::npos);
}

TEST(AsmListing, LongLinesAreCutAt130) {
    std::string out = listed(" nop ; " + std::string(300, 'c'), 1);
    // The header contains newlines of its own, so the search for the end of the line starts after
    // it.
    std::string line = out.substr(page_header(1).size(), out.find('\n', page_header(1).size()) - page_header(1).size());
    EXPECT_EQ(line.size(), 130u);
    // The comment starts at column 50, and its "; " with 78 of the 300 letters fills the line to
    // 130.
    EXPECT_EQ(line, at({{0, "    1"}, {34, "nop"}, {50, "; " + std::string(78, 'c')}}));
}

}  // namespace
