// Test helpers: temporary folders, whole-file I/O and running a program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvtest {

using Bytes = std::vector<std::uint8_t>;

// A fresh empty folder, removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& text);
void write_file(const std::string& path, const Bytes& bytes);
std::string read_text(const std::string& path);
Bytes read_bytes(const std::string& path);
bool file_exists(const std::string& path);
// Permission bits (st_mode & 0777), or -1.
int file_mode(const std::string& path);

struct RunResult {
    int status = -1;      // exit status; -1 when the program did not exit normally
    int signal = 0;       // terminating signal, if any
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    std::string cwd;                                 // empty: the current folder
    std::string input;                               // standard input
    bool close_input = false;                        // standard input at end at once
    std::map<std::string, std::string> set_env;      // variables to set
    std::vector<std::string> unset_env;              // variables to remove
};

// Runs program with args (args[0] is not the program; it is added).
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// Hex dump "A9 08 ..." of bytes, for readable failure messages.
std::string hex(const Bytes& bytes);
// Parses "A9 08 A2" (spaces optional between pairs) into bytes.
Bytes unhex(const std::string& text);

}  // namespace orvtest
