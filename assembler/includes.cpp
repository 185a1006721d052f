#include "includes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diagnostics.h"
#include "fragment_list.h"
#include "lib_folder.h"
#include "line_parser.h"
#include "source_reader.h"

namespace orva {

namespace {

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::size_t include_depth(const State& a) {
    std::size_t files = 0;
    for (const input_frame& f : a.inputs)
        if (!f.is_macro) ++files;
    return files - 1;  // the command line's file is not an include
}

}  // namespace

std::vector<std::string> include_candidates(const State& a, const std::string& name) {
    if (!name.empty() && name[0] == '/') return {name};
    std::vector<std::string> paths = {join(folder_of(current_file(a)), name)};
    for (const std::string& dir : a.include_dirs) paths.push_back(join(dir, name));
    // Last, the toolchain's library folder, which holds test.inc.
    if (!orv::installed_lib_dir().empty()) paths.push_back(join(orv::installed_lib_dir(), name));
    return paths;
}

void dirinclude(State& a) {
    if (a.disabled) return;
    gen_label(a);  // a label on the line marks the first byte of the file
    const std::vector<std::string_view>& ops = a.p.operand;
    if (ops.size() != 1 || ops[0].size() < 3 || ops[0].front() != '"' || ops[0].back() != '"') {
        barf(a, ".include needs one file name in double quotes");
        return;
    }
    std::string name(ops[0].substr(1, ops[0].size() - 2));
    if (include_depth(a) >= max_include_depth) {
        barf(a, "includes nested deeper than %zu", max_include_depth);
        return;
    }
    if (a.includes_opened >= max_includes) {
        // Reported once, on the first line over the budget; the later ones
        // are passed over.
        if (!a.include_limit_reported)
            barf(a, "more than %zu files included in one run; '%s' is not included", max_includes, name.c_str());
        a.include_limit_reported = true;
        return;
    }
    // The first folder that holds the file wins; the reason shown when none
    // does is the first one other than a missing file.
    std::string reason, why;
    bool found = false;
    for (const std::string& path : include_candidates(a, name)) {
        if (push_file(a, path, why, true)) {
            found = true;
            break;
        }
        if (reason.empty() || (reason == std::strerror(ENOENT) && why != reason)) reason = why;
    }
    if (!found) {
        barf_col(a, operand_column(a, 0), "can't open include file '%s': %s", name.c_str(), reason.c_str());
        return;
    }
    ++a.includes_opened;
    const input_frame& f = a.inputs.back();
    for (std::size_t k = 0; k + 1 < a.inputs.size(); ++k) {
        const input_frame& g = a.inputs[k];
        if (!g.is_macro && g.dev == f.dev && g.ino == f.ino) {
            std::string path = f.file;
            pop_frame(a);
            barf(a, "include cycle: '%s' is already being read", path.c_str());
            return;
        }
    }
    if (std::find(a.included.begin(), a.included.end(), f.file) == a.included.end())
        a.included.push_back(f.file);
}

}  // namespace orva
