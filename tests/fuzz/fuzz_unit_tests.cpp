// orvsim --test and --coverage on what the fuzzer gives: the first file is
// the image, the second its debug information beside it (p.dbg), the third,
// if any, a map. Tests are whatever TEST_ labels the names give, and their
// assertion traps whatever bytes follow a BRK. Option bits: 1 -c 6502x,
// 2 -c 65c02, 4 --junit, 8 --coverage, 16 a plain run with --coverage;
// bits 5-6 the machine: 1 --target c64, 2 nes, 3 rom.
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_support.h"
#include "tool_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 3);
    std::vector<std::pair<std::string, std::string>> files = {{"p.bin", in.files.empty() ? "" : in.files[0]}};
    std::vector<std::string> args;
    if (!(in.options & 16)) args.insert(args.end(), {"--test", "--test-limit", "3000"});
    else args.insert(args.end(), {"-l", "3000"});
    if (in.options & 2)
        args.insert(args.end(), {"-c", "65c02"});
    else if (in.options & 1)
        args.insert(args.end(), {"-c", "6502x"});
    if ((in.options & 4) && !(in.options & 16)) args.insert(args.end(), {"--junit", "p.xml"});
    if (in.options & 24) args.insert(args.end(), {"--coverage", "p.info"});
    if (const unsigned machine = (in.options >> 5) & 3) {
        static const char* const names[] = {"", "c64", "nes", "rom"};
        args.insert(args.end(), {"--target", names[machine]});
    }
    if (in.files.size() > 1) files.push_back({"p.dbg", in.files[1]});
    if (in.files.size() > 2) {
        files.push_back({"p.map", in.files[2]});
        args.insert(args.end(), {"-m", "p.map"});
    }
    args.push_back("p.bin");
    orvfuzz::write_files(files);
    orv::run_in_process([&] {
        orvsim::State st;
        return orvsim::run(st, args);
    });
    return 0;
}
