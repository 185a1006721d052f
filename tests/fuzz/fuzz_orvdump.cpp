// The dumper on an arbitrary object module, library or image, with an
// arbitrary link map as the second file. Option bits: 1 -s, 2 -d, 4 -r,
// 8 -a, 16 the map is given with -m, 32 -c 6502x, 64 -c 65c02.
#include <string>
#include <vector>

#include "dumper.h"
#include "fuzz_support.h"
#include "tool_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 2);
    std::vector<std::pair<std::string, std::string>> files = {{"f.bin", in.files.empty() ? "" : in.files[0]}};
    std::vector<std::string> args;
    if (in.options & 1) args.push_back("-s");
    if (in.options & 2) args.push_back("-d");
    if (in.options & 4) args.push_back("-r");
    if (in.options & 8) args.push_back("-a");
    if ((in.options & 16) && in.files.size() > 1) {
        files.push_back({"f.map", in.files[1]});
        args.insert(args.end(), {"-m", "f.map"});
    }
    if (in.options & 64)
        args.insert(args.end(), {"-c", "65c02"});
    else if (in.options & 32)
        args.insert(args.end(), {"-c", "6502x"});
    args.push_back("f.bin");
    orvfuzz::write_files(files);
    orv::run_in_process([&] {
        orvdump::State s;
        return orvdump::run(s, args);
    });
    return 0;
}
