// Splitting source lines into fields, and the symbol table.
#include <gtest/gtest.h>

#include <optional>

#include "asm_test_support.h"
#include "line_parser.h"
#include "symbol_table.h"

using namespace asmtest;

namespace {

// The tests split assembler source lines into label, suffix, opcode, operands and comment, and
// check how the symbol table hashes, folds, stores and walks names. Some go through a Session: the
// text is put in s.a.line, parse_line fills s.a.p, and errors are counted in s.a.errcount. Others
// call parse_fields with a text and a record, and compare the lighter operation_word and
// operation_field with that full split. Symbol tests call init_sym before the first find_sym on a
// session. A few run a whole source through assemble_text, to see the messages and bytes that
// result.
struct Fields {
    const char* line;
    const char* label;    // nullptr: no label
    // Null and empty differ here: "FOO=5" has the operator right against the label and gives "",
    // while "FOO = 5" and a bare "lab" give nullptr.
    const char* suffix;
    const char* opcode;
    std::vector<std::string> operands;
    const char* comment;
    // Counted from 0: in " LDA #1 ; load" the semicolon has column 8. Compared only when a comment
    // is expected.
    int comment_col;
};

// The angle brackets keep a field that is present but empty, "<>", apart from one that is absent,
// "null".
std::string show(const char* s) { return s ? "<" + std::string(s) + ">" : "null"; }
// Same format as the overload above, so an expected C string and a parsed view can be compared as
// text.
std::string show(const std::optional<std::string_view>& s) { return s ? "<" + std::string(*s) + ">" : "null"; }
std::vector<std::string> strings(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

TEST(AsmParser, FieldsOfALine) {
    // The character that ends the operands decides what follows. In " LDA FOO ,X" the blank at 8
    // ends them, so ",X" at 9 is comment; in " LDA #1;load" the semicolon at 7 is itself the stop
    // and the comment starts after it, at 8. A trailing comma adds no operand, but "1,,2" keeps
    // the empty one in the middle.
    const Fields cases[] = {
        {"", nullptr, nullptr, nullptr, {}, nullptr, 0},
        {"   \t", nullptr, nullptr, nullptr, {}, nullptr, 0},
        {"; all comment", nullptr, nullptr, nullptr, {}, "; all comment", 0},
        {"\t.byte 1", nullptr, nullptr, ".byte", {"1"}, nullptr, 0},
        {".byte 1", nullptr, nullptr, ".byte", {"1"}, nullptr, 0},
        {"FOO: LDA #1", "FOO", ":", "LDA", {"#1"}, nullptr, 0},
        {"LOOP:DEX", "LOOP", ":", "DEX", {}, nullptr, 0},
        {"FOO=5", "FOO", "", "=", {"5"}, nullptr, 0},
        {"FOO = 5", "FOO", nullptr, "=", {"5"}, nullptr, 0},
        {"x*=5", "x", "", "*=", {"5"}, nullptr, 0},
        {"lab", "lab", nullptr, nullptr, {}, nullptr, 0},
        {"lab::", "lab", "::", nullptr, {}, nullptr, 0},
        {" LDA (PTR),Y", nullptr, nullptr, "LDA", {"(PTR)", "Y"}, nullptr, 0},
        {" LDA (PTR,X)", nullptr, nullptr, "LDA", {"(PTR", "X)"}, nullptr, 0},
        {" LDA FOO, X", nullptr, nullptr, "LDA", {"FOO", "X"}, nullptr, 0},
        {" LDA FOO ,X", nullptr, nullptr, "LDA", {"FOO"}, ",X", 9},
        {" LDA #1 ; load", nullptr, nullptr, "LDA", {"#1"}, "; load", 8},
        {" LDA #1;load", nullptr, nullptr, "LDA", {"#1"}, "load", 8},
        {" LDA #1,;c", nullptr, nullptr, "LDA", {"#1"}, ";c", 8},
        {" LDA #1,", nullptr, nullptr, "LDA", {"#1"}, nullptr, 0},
        {" LDA #' '", nullptr, nullptr, "LDA", {"#' '"}, nullptr, 0},
        {" CMP #';' ;c", nullptr, nullptr, "CMP", {"#';'"}, ";c", 10},
        {" .byte 'a'+1,' '-1", nullptr, nullptr, ".byte", {"'a'+1", "' '-1"}, nullptr, 0},
        {" .byte \"a, b\",0", nullptr, nullptr, ".byte", {"\"a, b\"", "0"}, nullptr, 0},
        {" .byte 'x,'y", nullptr, nullptr, ".byte", {"'x", "'y"}, nullptr, 0},
        {" .byte ' ,';", nullptr, nullptr, ".byte", {"' ", "';"}, nullptr, 0},
        {" .byte 'x'", nullptr, nullptr, ".byte", {"'x'"}, nullptr, 0},
        {" .byte \"ab\"x,1", nullptr, nullptr, ".byte", {"\"ab\"x", "1"}, nullptr, 0},
        {" .byte \"abc", nullptr, nullptr, ".byte", {"\"abc"}, nullptr, 0},
        {" .byte 1,,2", nullptr, nullptr, ".byte", {"1", "", "2"}, nullptr, 0},
        {"a b c d e", "a", nullptr, "b", {"c"}, "d e", 6},
        {" lda#1", nullptr, nullptr, "lda", {"#1"}, nullptr, 0},
        {" ;x", nullptr, nullptr, nullptr, {}, ";x", 1},
        {" @foo", nullptr, nullptr, "", {"@foo"}, nullptr, 0},
    };
    for (const Fields& c : cases) {
        Session s;
        s.a.line = c.line;
        orva::parse_line(s.a);
        const orva::parsed_line& p = s.a.p;
        EXPECT_EQ(show(p.label), show(c.label)) << c.line;
        EXPECT_EQ(show(p.suffix), show(c.suffix)) << c.line;
        EXPECT_EQ(show(p.opcode), show(c.opcode)) << c.line;
        // operation_word sees just the raw text, with no session or record, and must still agree
        // on null against empty.
        EXPECT_EQ(show(orva::operation_word(c.line)), show(c.opcode)) << c.line;
        EXPECT_EQ(strings(p.operand), c.operands) << c.line;
        EXPECT_EQ(show(p.comment), show(c.comment)) << c.line;
        if (c.comment) {
            EXPECT_EQ(p.comment_col, c.comment_col) << c.line;
        }
        // Splitting reports nothing even for an unclosed quote such as " .byte \"abc"; the text is
        // passed on as an operand.
        EXPECT_EQ(s.a.errcount, 0) << c.line;
    }
}

TEST(AsmParser, EveryOperandIsTaken) {
    Session s;
    s.a.line = " .byte 0";
    // With the 0 already in the line, 1 to 1999 make 2000 operands.
    for (int k = 1; k < 2000; ++k) s.a.line += "," + std::to_string(k);
    s.a.line += " ; c";
    orva::parse_line(s.a);
    ASSERT_EQ(s.a.p.operand.size(), 2000u);
    EXPECT_EQ(s.a.p.operand[1999], "1999");
    // Operand columns count from 1, unlike comment_col: in " .byte 0,1" the second operand is at
    // offset 9, so its column is 10.
    EXPECT_EQ(s.a.p.operand_col[1], 10);
    EXPECT_EQ(show(s.a.p.comment), "<; c>");
}

// Indents and gaps of every length up to past two words of blanks, tabs
// among them, give the same fields and columns as one blank does.
TEST(AsmParser, LongGapsKeepTheColumns) {
    // With the empty label the first gap is the line's indent; with "lab" it separates label and
    // opcode.
    for (const char* label : {"", "lab"}) {
        for (int n = 1; n <= 19; ++n) {
            // Blanks only, a tab at the end, and a tab at the front. For n = 1 the last two are
            // the same single tab.
            for (const std::string& gap : {std::string(std::size_t(n), ' '), std::string(std::size_t(n - 1), ' ') + "\t",
                                           "\t" + std::string(std::size_t(n - 1), ' ')}) {
                std::string line = label + gap + "lda #1" + gap + "; c" + gap;
                orva::parsed_line p;
                orva::parse_fields(line, p);
                // Offset of the opcode from 0. For "lab" and a gap of 2 it is 5, so opcode_col is
                // 6 and comment_col is 5 + 6 + 2 = 13, the 6 being the length of "lda #1".
                std::size_t op = std::string(label).size() + gap.size();
                EXPECT_EQ(show(p.label), show(*label ? label : nullptr)) << line;
                EXPECT_EQ(p.opcode_col, int(op) + 1) << line;
                EXPECT_EQ(show(p.opcode), "<lda>") << line;
                EXPECT_EQ(strings(p.operand), std::vector<std::string>{"#1"}) << line;
                EXPECT_EQ(p.comment_col, int(op + 6 + gap.size())) << line;
                // Blanks after the comment text stay part of it.
                EXPECT_EQ(show(p.comment), show(("; c" + gap).c_str())) << line;
                // Blanks alone, or before a NUL, hold no field.
                orva::parse_fields(gap, p);
                // The record still held the fields of the line above, so this also shows that a
                // new split clears them.
                EXPECT_FALSE(p.opcode || p.label || p.comment) << n;
                // The NUL is added as a string of its own, because a literal "\0lda" would end at
                // its first character and append nothing.
                orva::parse_fields(gap + std::string(1, '\0') + "lda", p);
                EXPECT_FALSE(p.opcode) << n;
            }
        }
    }
}

// The operation field found alone is the one a full split finds, also on
// lines the table above does not split cleanly.
TEST(AsmParser, OperationWordMatchesTheSplit) {
    using namespace std::string_literals;
    // The s suffix keeps what follows an embedded NUL; a plain literal would be cut there. The
    // runs of 8 and 16 blanks put the next field exactly on a word boundary.
    const std::string lines[] = {
        "!x lda #1", "#y", "1abc nop", "@l1 jmp @l1", "@ nop", "lab\tnop", "lab:\t ; c", "lab*=1",
        "lab:=1", "\t*= $200", " * 2", " =", "lab ;", " lda\0 x"s, "\0 lda"s, "l\0da"s, " .if DEBUG ; c",
        "lab: ??? nop", " 5", "\tinx\t; t", "        lda #1", "                nop", "        \t  x", "         ",
        "        ", "lab:        =1", "        ;        x",
    };
    for (const std::string& line : lines) {
        orva::parsed_line p;
        orva::parse_fields(line, p);
        EXPECT_EQ(show(orva::operation_word(line)), show(p.opcode)) << line;
        // operation_field has no null result: a line without an operation gives an empty view,
        // hence the value_or.
        EXPECT_EQ(orva::operation_field(line), p.opcode.value_or("")) << line;
    }
}

// An operand ends at the first blank, tab, ';', ',' or NUL, wherever it
// stands among characters close to those (and bytes from 0x80 up), and a
// quote inside takes the next character with it.
TEST(AsmParser, OperandEndsAtTheFirstStop) {
    using namespace std::string_literals;
    // The literal is broken after \xbb so that "A9" is not read as more hex digits. \xab and \xbb
    // are '+' and ';' with the top bit set.
    const std::string fill = "+-:<&(!\"\x01\x08\x0a\x1f\x80\xff\xab\xbb" "A9_.#$"s;
    orva::parsed_line p;
    for (std::size_t n = 0; n < 20; ++n) {
        std::string op = "x";
        // Starting at n as well as growing with it changes which characters stand next to the
        // stop. For n = 4 the operand ends in a double quote, which opens no string there: the
        // stop after it still counts.
        for (std::size_t k = 0; k < n; ++k) op += fill[(k + n) % fill.size()];
        for (std::string stop : {" "s, "\t"s, ";"s, ","s, "\0"s, "'q"s, ""s}) {
            std::string line = " .byte " + op + stop + "y z";
            orva::parse_fields(line, p);
            // Two of the entries are no stops. After "'q" the quote takes the q and the operand
            // runs on through y; with nothing inserted y simply joins it. Both then end at the
            // blank before z.
            std::string want = stop == "'q" ? op + "'q" + "y" : stop.empty() ? op + "y" : op;
            ASSERT_FALSE(p.operand.empty()) << n;
            EXPECT_EQ(std::string(p.operand[0]), want) << n << " " << int(stop.empty() ? -1 : stop[0]);
        }
    }
}

// The fields point into the record's own copy of the line: they outlive the
// text split, and go with the record when it is moved or swapped, short
// lines included.
TEST(AsmParser, FieldsStayWithTheRecord) {
    // Puts all fields in one string, operands in square brackets, so that one comparison covers
    // the whole record.
    auto fields = [](const orva::parsed_line& p) {
        std::string s = show(p.label) + show(p.suffix) + show(p.opcode) + show(p.comment);
        for (std::string_view op : p.operand) s += "[" + std::string(op) + "]";
        return s;
    };
    const std::string short_fields = "<FOO><:><LDA>null[#1][x]";
    orva::parsed_line p;
    {
        std::string text = "FOO: LDA #1,x";
        orva::parse_fields(text, p);
        // Same length, so the buffer is overwritten in place: a view still pointing into text
        // would now read question marks.
        text.replace(0, text.size(), text.size(), '?');  // the same buffer, other text
        EXPECT_EQ(fields(p), short_fields);
    }
    // A short std::string usually keeps its characters inside the object, so moving it changes
    // their address and the views must be set anew.
    orva::parsed_line q(std::move(p));
    EXPECT_EQ(fields(q), short_fields);
    // The record moved from must be empty, with no views left into text it no longer owns.
    EXPECT_EQ(fields(p), "nullnullnullnull");

    orva::parse_fields(" .byte \"a long string, to be sure\",2 ; and a long comment", p);
    const std::string long_fields = "nullnull<.byte><; and a long comment>[\"a long string, to be sure\"][2]";
    // std::swap is a move construction and two move assignments, here between a short and a long
    // line.
    std::swap(p, q);
    EXPECT_EQ(fields(p), short_fields);
    EXPECT_EQ(fields(q), long_fields);
    p = std::move(q);
    EXPECT_EQ(fields(p), long_fields);
    p = orva::parsed_line{};
    EXPECT_EQ(fields(p), "nullnullnullnull");

    // A record split again from its own text.
    orva::parse_fields("x lda #1 ; inx ; c", p);
    std::string_view comment = *p.comment;
    // The text passed in lies in p's own copy of the line, so the split must not destroy that copy
    // before it has read from it.
    orva::parse_fields(comment.substr(1), p);
    EXPECT_EQ(fields(p), "nullnull<inx><; c>");
}

// The bad word is not dropped: the label stays null, the opcode is present but empty, and "1abc"
// becomes the operand.
TEST(AsmParser, IllegalLabelCharacter) {
    Session s;
    s.a.line = "1abc x";
    orva::parse_line(s.a);
    EXPECT_EQ(s.a.errcount, 1);
    EXPECT_FALSE(s.a.p.label);
    EXPECT_EQ(show(s.a.p.opcode), "<>");
    EXPECT_EQ(strings(s.a.p.operand), std::vector<std::string>{"1abc"});
    EXPECT_NE(s.output().find("Error: illegal label char\n"), std::string::npos);

    // Through the driver the empty operation is also a bogus line.
    Result r = assemble_text("1abc\n");
    EXPECT_EQ(error_count(r.out), 2);
    EXPECT_NE(r.out.find("Error: Bogus line\n"), std::string::npos);
}

TEST(AsmParser, ReadLineDropsFormFeedsAndCarriageReturns) {
    char text[] = "a\r\f\tb\r\nlast";
    // One byte less than the array, to leave the terminating NUL out of the stream.
    std::FILE* f = fmemopen(text, sizeof text - 1, "r");
    std::string line;
    ASSERT_TRUE(orva::read_line(f, line));
    EXPECT_EQ(line, "a\tb");
    ASSERT_TRUE(orva::read_line(f, line));
    // The last line has no newline and is still returned; only the call after it reports the end.
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(orva::read_line(f, line));
    std::fclose(f);
}

TEST(AsmSymbolTable, HashAndTableOrder) {
    // Results are bucket numbers below 53, the same for either letter case, also for bytes from
    // 0x80 up.
    EXPECT_EQ(orva::hash("A"), 12);
    EXPECT_EQ(orva::hash("LOOP"), 13);
    EXPECT_EQ(orva::hash("loop"), 13);
    EXPECT_EQ(orva::hash("PUTC"), 36);
    EXPECT_EQ(orva::hash("START"), 46);
    EXPECT_LT(orva::hash("\xFF\xFE\xFD"), 53);

    Session s;
    orva::init_sym(s.a);
    // With true an unknown name is added, stored in upper case; with false it is only looked up,
    // and nullptr means not found.
    orva::sym* foo = orva::find_sym(s.a, "foo", true);
    EXPECT_EQ(foo->name, "FOO");
    EXPECT_EQ(orva::find_sym(s.a, "Foo", false), foo);
    EXPECT_EQ(orva::find_sym(s.a, "bar", false), nullptr);
    EXPECT_EQ(foo->number, -1);
    // AV and BP share bucket 0; the later one comes first.
    orva::find_sym(s.a, "AV", true);
    orva::find_sym(s.a, "BP", true);
    orva::find_sym(s.a, "A", true);
    std::vector<std::string> order;
    // The walk goes by bucket, not by order of entry: BP and AV from bucket 0, then A from bucket
    // 12, then FOO, though FOO was entered first.
    orva::map_syms(s.a, [&](orva::sym& y) { order.push_back(y.name); });
    EXPECT_EQ(order, (std::vector<std::string>{"BP", "AV", "A", "FOO"}));
}

TEST(AsmSymbolTable, ManyNamesStayFastAndDistinct) {
    Session s;
    orva::init_sym(s.a);
    // The value has 16 bits; 49999 still fits, so each symbol can be told by its number.
    for (int k = 0; k < 50000; ++k) orva::find_sym(s.a, "name" + std::to_string(k), true)->value = std::uint16_t(k);
    for (int k = 0; k < 50000; k += 997) EXPECT_EQ(orva::find_sym(s.a, "NAME" + std::to_string(k), false)->value, k);
    std::size_t count = 0;
    orva::map_syms(s.a, [&](orva::sym&) { ++count; });
    EXPECT_EQ(count, 50000u);
}

// Names are compared and hashed eight characters at a time: every byte,
// at every place of a name up to past two words, must fold as upcase does.
TEST(AsmSymbolTable, NamesFoldAsSingleCharactersDo) {
    for (int c = 0; c < 256; ++c) {
        // Lengths 1, 4, 7, 10, 13 and 16 give part words, a full word with a part, and exactly two
        // full words.
        for (std::size_t len = 1; len <= 17; len += 3) {
            for (std::size_t at = 0; at < len; ++at) {
                std::string name(len, 'q'), upper(len, 'Q');
                name[at] = char(c);
                // Without the cast a byte from 0x80 up could reach upcase as a negative number.
                upper[at] = char(orva::upcase((unsigned char)c));
                ASSERT_EQ(orva::fold_hash(name), orva::fold_hash(upper)) << c << " at " << at;
                // at / 8 * 8 is the start of the word holding the changed byte, and the min keeps
                // the load inside the name: for len 13 and at 10 it loads 5 bytes from offset 8.
                std::uint64_t w = orva::load_bytes(name.data() + at / 8 * 8, std::min<std::size_t>(8, len - at / 8 * 8));
                std::uint64_t u = orva::load_bytes(upper.data() + at / 8 * 8, std::min<std::size_t>(8, len - at / 8 * 8));
                ASSERT_EQ(orva::upcase_bytes(w), u) << c << " at " << at;
            }
        }
    }
    Session s;
    orva::init_sym(s.a);
    orva::sym* y = orva::find_sym(s.a, "Loop_Counter_1", true);
    EXPECT_EQ(orva::find_sym(s.a, "LOOP_COUNTER_1", false), y);
    EXPECT_EQ(orva::find_sym(s.a, "loop_counter_1", false), y);
    // This name and the next agree with the stored one in their first eight characters; one
    // differs in the last character, the other is one shorter.
    EXPECT_EQ(orva::find_sym(s.a, "loop_counter_2", false), nullptr);
    EXPECT_EQ(orva::find_sym(s.a, "loop_counter_", false), nullptr);
    // A byte of 0xE1 is no lower-case a.
    EXPECT_NE(orva::find_sym(s.a, "\xE1" "BC", true), orva::find_sym(s.a, "\xC1" "BC", true));
}

TEST(AsmSymbolTable, Redefinition) {
    // A label after "=" with another value: the name as written, two newlines.
    Result r = assemble_text("x = 5\nx nop\n");
    // The 5 is the value from the equate, the 0 the address of the label, which stands at the very
    // start of the code.
    EXPECT_NE(r.out.find("Error: 'x' redefined: 5 vs 0\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("t.s:2:1: error: 'x' redefined: 5 vs 0\n"), std::string::npos) << r.err;
    // The same label twice is reported, naming the first; with -k the last
    // definition is the one kept.
    r = assemble_text("L nop\nL nop\n jmp L\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("t.s:2:1: error: 'L' already defined at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("t.s:1\n"), std::string::npos) << r.err;
    // At base 0x100 the second L is at 0x101, so the jump reads 4C 01 01; the first definition
    // would have given 4C 00 01.
    EXPECT_EQ(orvtest::hex(segment(r.module, 0x100)), "EA EA 4C 01 01");
}

}  // namespace
