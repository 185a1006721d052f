// The debug information reader on arbitrary text, its lookups, and orvdump
// showing it. The first file is the .dbg, the second the object or image it
// sits beside. A file that reads without a problem must write back to text
// that reads the same. Option bits: 1 the .dbg is an image's (beside f.bin,
// else beside f.obj), 2 orvdump -S on the object or image (else orvdump on
// the .dbg itself), 4 -c 65c02.
#include <cstdlib>
#include <string>
#include <vector>

#include "debug_info.h"
#include "dumper.h"
#include "fuzz_support.h"
#include "tool_main.h"

namespace {

// Every lookup a debugger or dumper makes, on addresses around what the
// file names.
void look_up(const orv::dbg::DebugInfo& info) {
    std::vector<unsigned> addrs = {0, 0xFFFF, 0x10000, info.base};
    for (const orv::dbg::Line& l : info.lines) {
        addrs.push_back(l.addr);
        addrs.push_back(l.addr + l.count - 1);
        addrs.push_back(l.addr + l.count);
        if (addrs.size() > 64) break;
    }
    for (unsigned a : addrs) {
        if (const orv::dbg::Line* l = orv::dbg::line_at(info, a))
            if (a < l->addr || a - l->addr >= l->count) std::abort();
        if (const orv::dbg::Module* m = orv::dbg::module_at(info, a))
            if (a < m->base || a - m->base >= m->size) std::abort();
        orv::dbg::label_at(info, a, false);
        orv::dbg::label_at(info, a, true);
    }
    for (std::size_t i = 0; i < info.files.size() && i < 8; ++i)
        for (const orv::dbg::Line& l : info.lines) {
            orv::dbg::addresses_of(info, info.files[i].name, l.line);
            if (&l - info.lines.data() > 16) break;
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 2);
    const std::string text = in.files.empty() ? std::string() : in.files[0];
    const std::string beside = in.files.size() > 1 ? in.files[1] : std::string();
    {
        const orv::dbg::DebugInfo info = orv::dbg::read_dbg(text);
        look_up(info);
        orv::dbg::stale_reason(info, beside);
        if (info.problem.empty()) {
            const std::string again = orv::dbg::write_dbg(info);
            const orv::dbg::DebugInfo back = orv::dbg::read_dbg(again);
            if (!back.problem.empty() || orv::dbg::write_dbg(back) != again) std::abort();
        }
    }
    const std::string object = in.options & 1 ? "f.bin" : "f.obj";
    orvfuzz::write_files({{"f.dbg", text}, {object, beside}});
    std::vector<std::string> args;
    if (in.options & 4) args.insert(args.end(), {"-c", "65c02"});
    if (in.options & 2)
        args.insert(args.end(), {"-S", object});
    else
        args.push_back("f.dbg");
    orv::run_in_process([&] {
        orvdump::State s;
        return orvdump::run(s, args);
    });
    return 0;
}
