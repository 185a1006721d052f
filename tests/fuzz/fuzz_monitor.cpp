// The monitor, orvsim -i, reading commands: the first file is the image
// (p.bin), the second the commands on standard input, the third, if any,
// the image's debug information (p.dbg beside it). Option bits: 1 -c 65c02,
// 2 -c 6502x, 4 -b 0200 (the image is raw memory).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_support.h"
#include "tool_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 3);
    in.files.resize(3);
    // list reads the source files the debug information names.
    if (orvfuzz::reaches_outside(in.files[2])) return -1;
    std::vector<std::string> args = {"-i", "-l", "3000"};
    if (in.options & 1)
        args.insert(args.end(), {"-c", "65c02"});
    else if (in.options & 2)
        args.insert(args.end(), {"-c", "6502x"});
    if (in.options & 4) args.insert(args.end(), {"-b", "0200"});
    args.push_back("p.bin");
    std::vector<std::pair<std::string, std::string>> files = {{"p.bin", in.files[0]}, {"commands", in.files[1]}};
    if (!in.files[2].empty()) files.push_back({"p.dbg", in.files[2]});
    orvfuzz::write_files(files);
    if (!std::freopen("commands", "r", stdin)) std::abort();
    orv::run_in_process([&] {
        orvsim::State st;
        return orvsim::run(st, args);
    });
    if (!std::freopen("/dev/null", "r", stdin)) std::abort();
    return 0;
}
