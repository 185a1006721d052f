// orva: assembles 6502 source files into one relocatable object module.
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <vector>

#include "driver.h"
#include "tool_main.h"

namespace {

// The state of a finished run, left for the end of the process to take
// back: freeing its records one by one costs more than assembling a small
// file. Everything that writes or holds a file is closed first.
orva::State* finished = nullptr;

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Large tables (fragments, the name index) come from the heap and are
    // used again when they grow, rather than mapped afresh and zeroed by
    // the system page by page each time.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    return orv::tool_main("orva", [&] {
        auto a = std::make_unique<orva::State>();
        int status = orva::run(*a, std::vector<std::string>(argv + 1, argv + argc));
        a->output_file.reset();
        a->inputs.clear();
        finished = a.release();
        return status;
    });
}
