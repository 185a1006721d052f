// Reading lines a block at a time and splitting them into the fields of the
// line before: the results must be those of reading one character at a
// time into a fresh record.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "asm_test_support.h"
#include "line_parser.h"
#include "listing.h"
#include "source_reader.h"

using namespace asmtest;

namespace {

// Lines as read one character at a time: a newline ends a line, form feeds
// and carriage returns are dropped, a last line without newline counts.
std::vector<std::string> lines_by_character(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool any = false;
    for (char c : text) {
        any = true;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            any = false;
        } else if (c != '\r' && c != '\f') {
            line.push_back(c);
        }
    }
    if (any) lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_read(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    std::vector<std::string> lines;
    std::string line = "left over";
    while (orva::read_line(f, line)) lines.push_back(line);
    EXPECT_EQ(line, "");
    std::fclose(f);
    return lines;
}

// The same through a file frame, as the assembler reads its sources.
std::vector<std::string> lines_of_frame(const std::string& path) {
    orva::State a;
    std::string reason;
    EXPECT_TRUE(orva::push_file(a, path, reason, true)) << reason;
    std::vector<std::string> lines;
    while (orva::next_line(a)) {
        lines.push_back(std::string(a.text));
        EXPECT_EQ(a.line_nul, lines.back().find('\0') != std::string::npos);
    }
    EXPECT_EQ(orva::last_line(a.inputs.back()), lines.empty() ? std::string() : lines.back());
    EXPECT_FALSE(orva::read_failed(a));
    EXPECT_EQ(a.inputs.back().line_nbr, int(lines.size()));
    return lines;
}

TEST(AsmLineReading, BlocksGiveTheLinesOfCharacterReading) {
    orvtest::TempDir dir;
    std::mt19937 rng(7);
    const char alphabet[] = {'a', ' ', '\t', ';', '\r', '\f', '\0', '\n', 'Z', '"'};
    for (int round = 0; round < 6; ++round) {
        std::string text;
        // Short lines, then lines longer than any read block, NUL bytes
        // and CR LF pairs among them.
        std::size_t n = round < 3 ? 5000 : 300000;
        for (std::size_t k = 0; k < n; ++k) {
            unsigned r = rng() % 100;
            char c = r < 90 ? alphabet[r % 7] : alphabet[7 + r % 3];
            if (round >= 3 && c == '\n') c = 'n';  // long lines
            text.push_back(c);
            if (round >= 3 && k % 150000 == 0) text += "\r\n\n\n";
        }
        if (round % 2) text += "\n";  // half of the files end with a newline
        std::string path = dir.file("t" + std::to_string(round) + ".s");
        orvtest::write_file(path, text);
        std::vector<std::string> expected = lines_by_character(text);
        EXPECT_EQ(lines_read(path), expected) << "round " << round;
        EXPECT_EQ(lines_of_frame(path), expected) << "round " << round;
    }
    orvtest::write_file(dir.file("empty.s"), "");
    EXPECT_TRUE(lines_read(dir.file("empty.s")).empty());
    EXPECT_TRUE(lines_of_frame(dir.file("empty.s")).empty());
    orvtest::write_file(dir.file("newline.s"), "\n");
    EXPECT_EQ(lines_read(dir.file("newline.s")), std::vector<std::string>{""});
    EXPECT_EQ(lines_of_frame(dir.file("newline.s")), std::vector<std::string>{""});
}

std::string fields_of(orva::State& a) {
    const orva::parsed_line& p = a.p;
    auto show = [](const std::optional<std::string_view>& f) { return f ? "<" + std::string(*f) + ">" : std::string("null"); };
    std::string s = show(p.label) + show(p.suffix) + show(p.opcode) + show(p.comment) + " " +
                    std::to_string(p.comment_col) + " " + std::to_string(p.opcode_col) + " [";
    for (std::size_t k = 0; k < p.operand.size(); ++k)
        s += "<" + std::string(p.operand[k]) + ">@" + std::to_string(p.operand_col.at(k)) + " ";
    return s + "] " + std::to_string(p.operand_col.size());
}

TEST(AsmLineReading, EachLineSplitsAsIntoAFreshRecord) {
    using namespace std::string_literals;
    const std::string lines[] = {
        "averyveryverylonglabelname::: lda #averyveryverylongoperand,\"a long quoted, string\" ; a long comment here",
        "",
        " nop",
        "x",
        "FOO=5",
        ";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;",
        "LOOP:DEX",
        " .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34",
        " lda foo ,x",
        "\t\t",
        "LAB lda\t'c',\"\" trailing words",
        "1bad lda #1,2,3",
        "a\0hidden"s,
        "averyveryverylonglabelname",
    };
    Session reused;
    orva::init_list(reused.a);  // a report lists the line
    for (const std::string& line : lines) {
        Session fresh;
        orva::init_list(fresh.a);
        fresh.a.line = line;
        orva::parse_line(fresh.a);
        reused.a.line = line;
        std::size_t before = reused.output().size();
        orva::parse_line(reused.a);
        EXPECT_EQ(fields_of(reused.a), fields_of(fresh.a)) << line;
        EXPECT_EQ(reused.output().substr(before), fresh.output()) << line;
    }
}

}  // namespace
