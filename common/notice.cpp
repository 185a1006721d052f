#include "notice.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace orv {

namespace {

// Arrays, not vectors: nothing is allocated before main, where running out
// of memory would end the tool without its message.
constexpr const char* page1_paragraphs[] = {
    "orva, orvstow and orvbind: a cross-development toolchain for the "
    "6502. The assembler orva, the librarian orvstow and the linker "
    "orvbind are free software.",
    "You may use them, copy them and give copies to others, with or "
    "without changes, provided that this notice goes with every copy. "
    "They come with no warranty of any kind: their authors and "
    "distributors accept no liability for any damage their use may "
    "cause, and make no promise that they fit any purpose.",
    "Programs that you build with these tools are your own, and this "
    "notice places no condition on them.",
};

constexpr const char* page2_paragraphs[] = {
    "You may sell copies of these programs or charge for the act of "
    "copying them, and you may offer support or a warranty for a fee, as "
    "long as you make clear that such a warranty is yours alone.",
    "When you pass on a changed version, mark it as changed, say what you "
    "changed and when, and keep this notice intact, so that the people "
    "who receive it know where the original came from and whom to ask "
    "about it.",
    "You may not place further conditions on those who receive copies "
    "from you, nor take from them the rights that this notice gives you. "
    "If you cannot meet these conditions, do not pass these programs on "
    "at all.",
    "The source of each program is part of every copy: give it along, or "
    "say where it can be had without charge for as long as you pass the "
    "program on.",
};

constexpr std::size_t line_width = 69;

// Breaks one paragraph into lines of at most line_width characters.
std::string wrap(const std::string& text) {
    std::string out, line;
    // The words: what lies between blanks (no stream is needed for that,
    // and a program without one starts with less to set up).
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && blank(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        if (i == start) break;
        const std::string word = text.substr(start, i - start);
        if (!line.empty() && line.size() + 1 + word.size() > line_width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += line + "\n";
    return out;
}

std::string layout_page(std::span<const char* const> paragraphs, NoticeLayout layout) {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (layout == NoticeLayout::assembler) {
            if (i > 0) out += "\n";
            out += wrap(paragraphs[i]);
        } else {
            if (i > 0) out += " ";
            out += paragraphs[i];
        }
    }
    return out;
}

}  // namespace

std::string notice_page1(NoticeLayout layout) {
    std::string body = layout_page(page1_paragraphs, layout);
    return layout == NoticeLayout::assembler ? "\n\n" + body : body;
}

std::string notice_page2(NoticeLayout layout) {
    std::string body = layout_page(page2_paragraphs, layout);
    return layout == NoticeLayout::assembler ? "\r\n" + body : "\r" + body;
}

void print_copyleft(NoticeLayout layout) {
    std::fputs(notice_page1(layout).c_str(), stdout);
    std::fputs("\n[PRESS RETURN TO CONTINUE]", stdout);
    std::fflush(stdout);
    (void)std::getchar();
    std::fputs(notice_page2(layout).c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace orv
