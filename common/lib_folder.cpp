#include "lib_folder.h"

#include <filesystem>
#include <system_error>

namespace orv {

const std::string& installed_lib_dir() {
    static const std::string dir = [] {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec || exe.empty()) return std::string();
        return (exe.parent_path().parent_path() / "lib" / "orv").lexically_normal().string();
    }();
    return dir;
}

}  // namespace orv
