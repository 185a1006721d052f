// The assembler's whole pipeline on arbitrary source text: one file, or
// several assembled as one unit. Option bits: 1 -l, 2 -v, 4 -k, 8 several
// files (else the whole input is one file).
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_support.h"
#include "tool_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 8);
    if (!(in.options & 8) && size > 1) in.files = {std::string(reinterpret_cast<const char*>(data + 1), size - 1)};
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args = {"-q", "-o", "out"};
    if (in.options & 1) args.push_back("-l");
    if (in.options & 2) args.push_back("-v");
    if (in.options & 4) args.push_back("-k");
    for (std::size_t i = 0; i < in.files.size(); ++i) {
        if (orvfuzz::reaches_outside(in.files[i])) return -1;
        std::string name = "s" + std::to_string(i) + ".s";
        files.push_back({name, in.files[i]});
        args.push_back(name);
    }
    orvfuzz::write_files(files);
    orv::run_in_process([&] {
        orva::State a;
        return orva::run(a, args);
    });
    return 0;
}
