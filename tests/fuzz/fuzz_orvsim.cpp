// The simulator's loader and a bounded run of what it loaded: the first
// file is the image (or raw memory, or a machine file of another format),
// the second, if any, a map file, the third, if any, the image's debug
// information beside it (p.dbg). Option bits: 1 raw memory at $0200 (-b),
// 2 -t, 4 -r, 8 -g0200, 16 -c 6502x, 32 -c 65c02, 64 -f prg, 128 -o with
// the memory at the end.
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_support.h"
#include "loader.h"
#include "tool_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 3);
    const std::string& image = in.files.empty() ? std::string() : in.files[0];
    {
        orvsim::Machine m;
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
        orvsim::load_image(m, bytes);
        orvsim::load_raw(m, bytes, std::uint16_t(in.options << 8));
    }
    std::vector<std::pair<std::string, std::string>> files = {{"p.bin", image}};
    std::vector<std::string> args = {"-l", "3000"};
    if (in.options & 1) args.insert(args.end(), {"-b", "0200"});
    if (in.options & 2) args.push_back("-t");
    if (in.options & 4) args.push_back("-r");
    if (in.options & 8) args.insert(args.end(), {"-g", "0200"});
    if (in.options & 32)
        args.insert(args.end(), {"-c", "65c02"});
    else if (in.options & 16)
        args.insert(args.end(), {"-c", "6502x"});
    if (in.options & 64) args.insert(args.end(), {"-f", "prg"});
    if (in.options & 128) args.insert(args.end(), {"-o", "p.mem"});
    if (in.files.size() > 2 && !in.files[2].empty()) files.push_back({"p.dbg", in.files[2]});
    if (in.files.size() > 1) {
        files.push_back({"p.map", in.files[1]});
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
