#include "fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace orv {

namespace {
int unwind_depth = 0;
}

FatalUnwinds::FatalUnwinds() { ++unwind_depth; }
FatalUnwinds::~FatalUnwinds() { --unwind_depth; }

void fatal(const char* format, ...) {
    std::fflush(stdout);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (unwind_depth > 0) throw FatalExit{1};
    std::exit(1);
}

}  // namespace orv
