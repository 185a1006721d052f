// orvsim: runs an executable image on the simulated 6502 until BRK.
//
//   orvsim [-l max-steps] [-r] image
//
// The image is loaded at the base address from its header and started there.
// Bytes written to the output port go to standard output. Exit status: 0 when
// the program reached BRK, 1 for a usage error or a file that is not an
// image, 2 when the run stopped otherwise (step limit, undocumented opcode,
// decimal mode).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cpu6502.h"
#include "image.h"

namespace {

constexpr std::uint64_t default_step_limit = 10'000'000;

struct Options {
    std::uint64_t max_steps = default_step_limit;
    bool show_registers = false;
    std::string image_path;
};

int usage() {
    std::fprintf(stderr,
                 "Usage: orvsim [-l max-steps] [-r] image\n"
                 "\t-l n  stop with an error after n instructions (default %llu)\n"
                 "\t-r    print the registers on standard error at the end\n",
                 static_cast<unsigned long long>(default_step_limit));
    return 1;
}

bool parse_count(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        out = std::stoull(text);
    } catch (...) {
        return false;
    }
    return out > 0;
}

bool parse_args(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-l") {
            if (i + 1 >= argc || !parse_count(argv[++i], o.max_steps)) return false;
        } else if (arg == "-r") {
            o.show_registers = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else if (o.image_path.empty()) {
            o.image_path = arg;
        } else {
            return false;
        }
    }
    return !o.image_path.empty();
}

void flush_output(orvsim::Machine& m) {
    if (m.output.empty()) return;
    std::fwrite(m.output.data(), 1, m.output.size(), stdout);
    m.output.clear();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_args(argc, argv, o)) return usage();

    std::ifstream in(o.image_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orvsim: cannot open %s\n", o.image_path.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});

    auto machine = std::make_unique<orvsim::Machine>();
    try {
        orvsim::load_image(*machine, orvsim::parse_image(file));
    } catch (const orvsim::bad_image& e) {
        std::fprintf(stderr, "orvsim: %s: %s\n", o.image_path.c_str(), e.what());
        return 1;
    }

    orvsim::Machine& m = *machine;
    const orvsim::RunResult r = orvsim::run(m, o.max_steps, [&] { flush_output(m); });
    flush_output(m);
    std::fflush(stdout);

    if (o.show_registers)
        std::fprintf(stderr, "PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X steps=%llu\n", m.pc, m.a, m.x,
                     m.y, m.s, m.p, static_cast<unsigned long long>(r.steps));
    if (r.stop == orvsim::Stop::brk) return 0;
    std::fprintf(stderr, "orvsim: %s\n", orvsim::describe_stop(m, r, o.max_steps).c_str());
    return 2;
}
