// The linker loading arbitrary object modules and libraries and writing the
// image and the map. The files are f0, f1, ...; option bits: 1 -m, 2 -v,
// 4 -d, 8 the first file is the start-up module runtime.run (else -r),
// 16 the last file is the default library c.olb (not named), 32 a base
// address of $F000 with zero page from $80 to $8F and the fill byte $FF, 64 the inputs come through an indirect file, 128 -g and
// -L with each input followed by its .dbg (fN.dbg).
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "linker.h"
#include "tool_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 12);
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args = {"-o", "p.com"}, names;
    if (in.options & 1) args.push_back("-m");
    if (in.options & 2) args.push_back("-v");
    if (in.options & 4) args.push_back("-d");
    if (in.options & 32) args.insert(args.end(), {"-bF000", "-z", "80-8F", "--fill", "FF"});
    std::size_t first = 0, last = in.files.size();
    if (in.options & 8) {
        files.push_back({"runtime.run", in.files[0]});
        first = 1;
    } else {
        args.push_back("-r");
    }
    if ((in.options & 16) && last > first) files.push_back({"c.olb", in.files[--last]});
    if (in.options & 128) args.insert(args.end(), {"-g", "-L", "p.lbl"});
    for (std::size_t i = first; i < last; ++i) {
        std::string name = "f" + std::to_string(i);
        files.push_back({name, in.files[i]});
        names.push_back(name);
        if ((in.options & 128) && i + 1 < last) files.push_back({name + ".dbg", in.files[++i]});
    }
    if (in.options & 64) {
        std::string list;
        for (const std::string& n : names) list += n + "\n";
        files.push_back({"list", list});
        args.push_back("@list");
    } else {
        args.insert(args.end(), names.begin(), names.end());
    }
    orvfuzz::write_files(files);
    orv::run_in_process([&] {
        orvbind::Linker L;
        return orvbind::run(L, args);
    });
    return 0;
}
