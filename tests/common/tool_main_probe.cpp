// Runs a body under tool_main, for the tests of what every tool's main does:
//   tool_main_probe print N       writes N bytes on standard output, flushing
//                                 it half-way
//   tool_main_probe fatal FILE    creates FILE, then calls fatal; FILE is
//                                 removed again by its owner's destructor
//   tool_main_probe oom FILE      the same, but runs out of memory under a
//                                 64 MiB address-space limit (status 77 when
//                                 a sanitizer makes that limit unusable)
//   tool_main_probe throw         lets a std::runtime_error escape
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fatal.h"
#include "sanitized.h"
#include "tool_main.h"

namespace {

// A file that exists only while its owner lives, like a tool's temporary.
struct TempFile {
    std::string path;
    explicit TempFile(std::string p) : path(std::move(p)) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f) std::fclose(f);
    }
    ~TempFile() { ::unlink(path.c_str()); }
};

int body(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "print" && argc > 2) {
        long n = std::atol(argv[2]);
        for (long i = 0; i < n; ++i) {
            std::putchar('x');
            if (i == n / 2) std::fflush(stdout);  // a failure here must keep its reason
        }
        return 0;
    }
    if (mode == "fatal" && argc > 2) {
        TempFile t(argv[2]);
        std::printf("before\n");
        orv::fatal("Can't open '%s'\n", "a.obj");
    }
    if (mode == "oom" && argc > 2) {
        if (orvtest::sanitized()) return 77;
        TempFile t(argv[2]);
        rlimit lim{64 << 20, 64 << 20};
        setrlimit(RLIMIT_AS, &lim);
        std::vector<std::vector<char>> hog;
        for (;;) hog.emplace_back(1 << 20, 'x');
    }
    if (mode == "throw") throw std::runtime_error("something broke");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    return orv::tool_main("probe", [&] { return body(argc, argv); });
}
