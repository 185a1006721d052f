// fatal, open_file and the notice pager, each run in a child process.
#include <gtest/gtest.h>

#include "notice.h"
#include "test_support.h"

using orvtest::run;
using orvtest::RunOptions;
using orvtest::TempDir;

namespace {

TEST(Fatal, MessageThenEmptyLineOnStderrAndStatus1) {
    auto r = run(PROBE_BIN, {"fatal", "a.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open 'a.obj'\n\n");
    EXPECT_EQ(r.out, "");
}

TEST(OpenFile, LinkerTraceAndPermissions) {
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    auto r = run(PROBE_BIN, {"open", "img.com", "write", "trace", "must"}, o);
    EXPECT_EQ(r.status, 0);
    // rfind with start 0 matches only at the very beginning, so this is a prefix test; what
    // follows the arrow is not compared.
    EXPECT_EQ(r.out.rfind("open('img.com', 901)->", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(orvtest::file_mode(dir.file("img.com")), 0744);

    r = run(PROBE_BIN, {"open", "missing.obj", "read", "trace", "must"}, o);
    EXPECT_EQ(r.status, 1);
    // After a failed open the trace stops at the arrow, without a result or a newline, and the
    // message goes to stderr.
    EXPECT_EQ(r.out, "open('missing.obj', 0)->");
    EXPECT_EQ(r.err, "Can't open 'missing.obj'\n\n");

    r = run(PROBE_BIN, {"open", "missing.obj", "read", "quiet", "may"}, o);
    // With "may" a failed open is not fatal: status 3 instead of 1, and both streams stay empty.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out + r.err, "");
}

TEST(Notice, AssemblerLayout) {
    std::string p1 = orv::notice_page1(orv::NoticeLayout::assembler);
    std::string p2 = orv::notice_page2(orv::NoticeLayout::assembler);
    EXPECT_EQ(p1.substr(0, 2), "\n\n");
    EXPECT_EQ(p2.substr(0, 2), "\r\n");
    EXPECT_EQ(p2.back(), '\n');
    // The search starts at 2 to pass over the two newlines that open the page.
    EXPECT_NE(p1.find("\n\n", 2), std::string::npos) << "paragraphs are separated by empty lines";
    for (const std::string& page : {p1, p2}) {
        std::size_t start = 0;
        while (start < page.size()) {
            std::size_t end = page.find('\n', start);
            if (end == std::string::npos) end = page.size();
            std::string line = page.substr(start, end - start);
            // Page 2 starts with "\r\n", so its first line is a lone '\r'; it is dropped and does
            // not count towards the 69 columns.
            if (!line.empty() && line[0] == '\r') line.erase(0, 1);
            EXPECT_LE(line.size(), 69u) << line;
            // For a last line without a newline, end is page.size(), so start passes it and the
            // loop ends.
            start = end + 1;
        }
    }
    for (const char* name : {"orva", "orvstow", "orvbind"}) EXPECT_NE(p1.find(name), std::string::npos);
}

TEST(Notice, LinkerLayoutHasTheSameWordsWithoutBreaks) {
    std::string p1 = orv::notice_page1(orv::NoticeLayout::linker);
    std::string p2 = orv::notice_page2(orv::NoticeLayout::linker);
    EXPECT_EQ(p1.find('\n'), std::string::npos);
    EXPECT_EQ(p2[0], '\r');
    EXPECT_EQ(p2.find('\n'), std::string::npos);
    EXPECT_NE(p2.back(), '\n');
    // Reduces a page to its words: line breaks become blanks, runs of blanks become one, and both
    // ends are trimmed. "\n\nA\nB" and "A B" both give "A B", so the layouts may differ in spacing
    // only.
    auto words = [](std::string s) {
        for (char& c : s)
            if (c == '\n' || c == '\r') c = ' ';
        std::string out;
        for (char c : s)
            if (!(c == ' ' && (out.empty() || out.back() == ' '))) out += c;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    EXPECT_EQ(words(p1), words(orv::notice_page1(orv::NoticeLayout::assembler)));
    EXPECT_EQ(words(p2), words(orv::notice_page2(orv::NoticeLayout::assembler)));
    // Two empty pages would pass the comparisons above; the size bounds rule that out.
    EXPECT_GT(p1.size(), 450u);
    EXPECT_LT(p1.size(), 650u);
    EXPECT_GT(p2.size(), 630u);
    EXPECT_LT(p2.size(), 830u);
}

TEST(Notice, PagerContinuesOnKeyAndOnEndOfInput) {
    // No newline follows the prompt: page 2 brings its own leading '\r', which takes the cursor
    // back to the start of the prompt's line.
    std::string expected = orv::notice_page1(orv::NoticeLayout::linker) + "\n[PRESS RETURN TO CONTINUE]" +
                           orv::notice_page2(orv::NoticeLayout::linker);
    RunOptions key;
    key.input = "x\n";
    auto r = run(PROBE_BIN, {"notice", "linker"}, key);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    RunOptions eof;
    // With standard input closed there is no key to read; the pager must still print page 2 and
    // exit with 0, exactly as after a key.
    eof.close_input = true;
    r = run(PROBE_BIN, {"notice", "linker"}, eof);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
}

}  // namespace
