#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace orvfuzz {

Input split(const std::uint8_t* data, std::size_t size, std::size_t max_files) {
    Input in;
    if (size == 0) return in;
    in.options = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t start = 0;
    const std::size_t sep = std::strlen(separator);
    while (in.files.size() + 1 < max_files) {
        std::size_t at = rest.find(separator, start);
        if (at == std::string::npos) break;
        in.files.push_back(rest.substr(start, at - start));
        start = at + sep;
    }
    in.files.push_back(rest.substr(start));
    return in;
}

void start() {
    static bool started = false;
    if (started) return;
    started = true;
    std::string base = std::filesystem::temp_directory_path().string() + "/orvfuzz.XXXXXX";
    if (!::mkdtemp(base.data()) || ::chdir(base.c_str()) != 0) {
        std::perror("orvfuzz: working folder");
        std::abort();
    }
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout)) {
        std::perror("orvfuzz: /dev/null");
        std::abort();
    }
    ::unsetenv("ORVCLIB");
}

void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) std::filesystem::remove_all(entry.path(), ec);
    for (const auto& [name, bytes] : files) {
        std::ofstream out(name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
}

bool reaches_outside(const std::string& text) {
    if (text.find('/') == std::string::npos) return false;
    for (const char* word : {"dev", "proc", "sys", "..", "//"})
        if (text.find(word) != std::string::npos) return true;
    // A path that starts at the root.
    for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1))
        if (at == 0 || text[at - 1] == '"' || text[at - 1] == '\'' || text[at - 1] == ' ' || text[at - 1] == '\t' ||
            text[at - 1] == '<' || text[at - 1] == ',')
            return true;
    return false;
}

}  // namespace orvfuzz
