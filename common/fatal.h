// The fatal-error routine of the linker and the librarian.
#pragma once

namespace orv {

// Formats the message, writes it on standard error followed by one more
// "\n", and ends the process with exit status 1.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orv
