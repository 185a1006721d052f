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

namespace {

std::string working_folder;

void remove_working_folder() {
    std::error_code ec;
    if (::chdir("/") == 0) std::filesystem::remove_all(working_folder, ec);
}

}  // namespace

void start() {
    static bool started = false;
    if (started) return;
    started = true;
    // Files come and go with every input: a memory file system is much
    // faster at that than a disk one.
    std::string folder = ::getenv("TMPDIR") || ::access("/dev/shm", W_OK) != 0
                             ? std::filesystem::temp_directory_path().string()
                             : "/dev/shm";
    std::string base = folder + "/orvfuzz.XXXXXX";
    if (!::mkdtemp(base.data()) || ::chdir(base.c_str()) != 0) {
        std::perror("orvfuzz: working folder");
        std::abort();
    }
    working_folder = base;
    std::atexit(remove_working_folder);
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

// The working folder changes before the first input, so the paths libFuzzer
// is given (corpora, inputs, artifact prefixes) are made absolute first.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    std::error_code ec;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i > 0 && !a.empty() && a[0] != '-') a = std::filesystem::absolute(a, ec).string();
        for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-minimize_crash_out_dir="}) {
            std::size_t n = std::strlen(flag);
            if (a.compare(0, n, flag) == 0 && a.size() > n)
                a = flag + std::filesystem::absolute(a.substr(n), ec).string();
        }
        args.push_back(a);
    }
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
    orvfuzz::start();
    return 0;
}
