// The two-page copying notice and its pager.
#pragma once

#include <string>

namespace orv {

enum class NoticeLayout {
    assembler,  // lines of at most 69 characters, paragraphs apart
    linker,     // the same words with no line breaks
};

// The text of each page exactly as print_copyleft writes it.
std::string notice_page1(NoticeLayout layout);
std::string notice_page2(NoticeLayout layout);

// Prints page 1, then "\n[PRESS RETURN TO CONTINUE]", waits for one
// character from standard input (end of input also continues), then prints
// page 2. All on standard output.
void print_copyleft(NoticeLayout layout);

}  // namespace orv
