#include "fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace orv {

void fatal(const char* format, ...) {
    std::fflush(stdout);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace orv
