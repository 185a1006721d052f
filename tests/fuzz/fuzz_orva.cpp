// The assembler's whole pipeline on arbitrary source text: one file, or
// several assembled as one unit. Option bits: 1 -l, 2 -v, 4 -k, 8 several
// files (else the whole input is one file), 16 -g, 32 --cpu 65c02, 64
// --strict, 128 -D DEBUG -D V=2. With -g, a run of status 0 must leave a
// .dbg that reads whole and belongs to the object.
#include <cstdlib>
#include <string>
#include <vector>

#include "debug_info.h"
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
    if (in.options & 16) args.push_back("-g");
    if (in.options & 32) args.insert(args.end(), {"--cpu", "65c02"});
    if (in.options & 64) args.push_back("--strict");
    if (in.options & 128) args.insert(args.end(), {"-D", "DEBUG", "-D", "V=2"});
    for (std::size_t i = 0; i < in.files.size(); ++i) {
        if (orvfuzz::reaches_outside(in.files[i])) return -1;
        std::string name = "s" + std::to_string(i) + ".s";
        files.push_back({name, in.files[i]});
        args.push_back(name);
    }
    orvfuzz::write_files(files);
    const int status = orv::run_in_process([&] {
        orva::State a;
        return orva::run(a, args);
    });
    if ((in.options & 16) && status == 0) {
        std::string text, object;
        if (!orv::dbg::read_whole("out.dbg", text) || !orv::dbg::read_whole("out.obj", object)) std::abort();
        const orv::dbg::DebugInfo info = orv::dbg::read_dbg(text);
        if (!info.problem.empty() || info.image || !orv::dbg::stale_reason(info, object).empty()) std::abort();
    }
    return 0;
}
