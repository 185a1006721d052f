#include "terminal_input.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#ifdef ORV_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace orvsim::dbg {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

#ifdef ORV_HAVE_LIBEDIT

// What Tab completes; the library's callbacks take no context.
std::vector<std::string> command_words, name_words;
int input_fd = 0;

// One byte of the terminal, or EOF when it ended or Ctrl-C interrupted.
int get_byte(FILE*) {
    for (;;) {
        // Ctrl-C may have come while the library was still setting the
        // terminal up, before this read.
        if (interrupted) return EOF;
        unsigned char c;
        const ssize_t n = ::read(input_fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return EOF;
    }
}

const std::vector<std::string>* completing = nullptr;
std::size_t completed = 0;

// The next word that begins as text does, in any case; null at the end.
char* next_match(const char* text, int state) {
    if (state == 0) completed = 0;
    const std::size_t n = std::strlen(text);
    while (completing && completed < completing->size()) {
        const std::string& w = (*completing)[completed++];
        if (w.size() >= n && strncasecmp(w.c_str(), text, n) == 0) {
            // In the case of what was typed: a command in lower case, a name
            // in the case its first letter was typed in.
            std::string out = w;
            if (n > 0 && std::islower(static_cast<unsigned char>(text[0])))
                for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return strdup(out.c_str());
        }
    }
    return nullptr;
}

char** complete(const char* text, int start, int) {
    completing = start == 0 ? &command_words : &name_words;
    rl_attempted_completion_over = 1;  // no file names
    return rl_completion_matches(text, next_match);
}

#endif

}  // namespace

std::string history_file() {
    if (const char* named = std::getenv("ORVSIM_HISTORY")) return named;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.orvsim_history";
    return "";
}

TerminalInput::TerminalInput(std::FILE* in, std::FILE* out, std::vector<std::string> commands,
                             std::vector<std::string> names, std::string history)
    : in_(in), out_(out), history_(std::move(history)) {
    // For the whole session SIGINT interrupts a read (no SA_RESTART) and is
    // noted, so that Ctrl-C between commands cannot end it either; a run
    // puts its own handler in place while it lasts.
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &before_);
#ifdef ORV_HAVE_LIBEDIT
    command_words = std::move(commands);
    name_words = std::move(names);
    input_fd = fileno(in_);
    rl_readline_name = "orvsim";
    rl_instream = in_;
    // The library needs the terminal's descriptor; standard output may be a
    // stream of the tool's own, without one.
    const int out_fd = fileno(out) >= 0 ? fileno(out) : STDOUT_FILENO;
    const int copy = dup(out_fd);
    editor_out_ = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (!editor_out_ && copy >= 0) close(copy);
    rl_outstream = editor_out_ ? editor_out_ : out;
    rl_catch_signals = 0;
    rl_getc_function = get_byte;
    rl_attempted_completion_function = complete;
    // A local label's @ and a number's $ belong to the word.
    static char breaks[] = " \t\n\"'`><=;|&{([,+-*/!";
    rl_completer_word_break_characters = breaks;
    using_history();
    stifle_history(1000);
    if (!history_.empty()) read_history(history_.c_str());
#else
    (void)commands;
    (void)names;
#endif
}

TerminalInput::~TerminalInput() {
    sigaction(SIGINT, &before_, nullptr);
#ifdef ORV_HAVE_LIBEDIT
    if (!history_.empty()) write_history(history_.c_str());
    if (editor_out_) std::fclose(editor_out_);
#endif
}

Input TerminalInput::read(const char* prompt, std::string& line) {
    interrupted = 0;
    line.clear();
    std::fflush(out_);
#ifdef ORV_HAVE_LIBEDIT
    char* got = readline(prompt);
    if (!got) {
        if (!interrupted) return Input::end;
        std::fputc('\n', out_);
        return Input::interrupted;
    }
    line = got;
    std::free(got);
    if (!line.empty()) add_history(line.c_str());
    return Input::line;
#else
    std::fputs(prompt, out_);
    std::fflush(out_);
    for (int c; (c = std::getc(in_)) != EOF;) {
        if (c == '\n') return Input::line;
        line.push_back(static_cast<char>(c));
    }
    if (!interrupted) return line.empty() ? Input::end : Input::line;
    std::clearerr(in_);
    std::fputc('\n', out_);
    line.clear();
    return Input::interrupted;
#endif
}

}  // namespace orvsim::dbg
