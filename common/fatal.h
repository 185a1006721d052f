// The fatal-error routine of the linker and the librarian.
#pragma once

namespace orv {

// Formats the message, writes it on standard error followed by one more
// "\n", and ends the run with exit status 1: under tool_main or
// run_in_process by throwing FatalExit, elsewhere by ending the process.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What fatal throws inside a run; only tool_main and run_in_process catch it.
struct FatalExit {
    int status;
};

// While one of these lives, fatal throws FatalExit instead of exiting.
class FatalUnwinds {
public:
    FatalUnwinds();
    ~FatalUnwinds();
    FatalUnwinds(const FatalUnwinds&) = delete;
    FatalUnwinds& operator=(const FatalUnwinds&) = delete;
};

}  // namespace orv
