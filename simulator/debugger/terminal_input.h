// The monitor's lines from a terminal: line editing with the arrows,
// history kept across sessions in a file, Tab completing commands and
// names (with libedit; without it, lines as they are typed). Ctrl-C at the
// prompt clears the line, Ctrl-D on an empty line ends the input.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace orvsim::dbg {

enum class Input { line, interrupted, end };

class TerminalInput {
public:
    // words: what Tab completes, commands first (at the start of a line) and
    // then names. history: the file of earlier sessions' lines ("": none).
    TerminalInput(std::FILE* in, std::FILE* out, std::vector<std::string> commands, std::vector<std::string> names,
                  std::string history);
    ~TerminalInput();  // saves the history
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    Input read(const char* prompt, std::string& line);

private:
    std::FILE* in_;
    std::FILE* out_;
    std::FILE* editor_out_ = nullptr;  // the terminal as the library writes to it
    std::string history_;
    struct sigaction before_ {};  // SIGINT's handler before the session
};

// The history file: $ORVSIM_HISTORY, else ~/.orvsim_history, else "".
std::string history_file();

}  // namespace orvsim::dbg
