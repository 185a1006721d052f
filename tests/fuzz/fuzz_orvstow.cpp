// The librarian reading an arbitrary library and running list, add and
// delete on it: the first file is lib.olb, the others m1.obj, m2.obj, ...
// Option bits: 1 the members are also named in upper case for delete,
// 2 add before delete (else delete first).
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "stow.h"
#include "tool_main.h"

namespace {

void stow_run(const std::vector<std::string>& args) {
    orv::run_in_process([&] {
        stow::Run r;
        return stow::run(r, args);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 6);
    std::vector<std::pair<std::string, std::string>> files = {{"lib.olb", in.files.empty() ? "" : in.files[0]}};
    std::vector<std::string> add = {"a", "lib.olb"}, del = {"d", "lib.olb"};
    for (std::size_t i = 1; i < in.files.size(); ++i) {
        std::string name = "m" + std::to_string(i) + ".obj";
        files.push_back({name, in.files[i]});
        add.push_back(name);
        del.push_back(in.options & 1 ? "M" + std::to_string(i) + ".OBJ" : name);
    }
    if (in.files.size() < 2) del.push_back("m1.obj");
    orvfuzz::write_files(files);
    stow_run({"l", "lib.olb"});
    if (in.options & 2) {
        stow_run(add);
        stow_run(del);
    } else {
        stow_run(del);
        stow_run(add);
    }
    stow_run({"l", "lib.olb"});
    return 0;
}
