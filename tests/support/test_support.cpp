/*
 * Gives tests a scratch folder, whole-file reads and writes, and a way to run a program and
 * capture what it did. The runner forks, points the child's standard streams at nameless temporary
 * files, waits for the child to end and only then reads its output back. Setup errors in the
 * parent throw, while errors in the child before the program starts show up as exit status 127.
 * The hex functions turn bytes into text and back.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvtest-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
    // null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overloads report failure without throwing a filesystem_error, which would end
    // the program if it left a destructor.
    std::error_code ec;
    // Make everything removable again (tests may take permissions away).
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (std::error_code dir_ec; it->is_directory(dir_ec)) ::chmod(it->path().c_str(), 0755);
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f << text;
}

void write_file(const std::string& path, const Bytes& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

Bytes read_bytes(const std::string& path) {
    std::string s = read_text(path);
    return Bytes(s.begin(), s.end());
}

// stat follows symbolic links, so a link whose target is gone counts as not existing.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int file_mode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

namespace {

// The child's copies of the descriptor share its file offset, which is left after the last byte
// written, so reading must start with a rewind.
std::string slurp_fd(int fd) {
    std::string s;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, std::size_t(n));
    return s;
}

// The name is removed at once; the file itself lives until its last descriptor is closed, so
// nothing is left in /tmp.
int temp_fd() {
    char name[] = "/tmp/orvtest-io-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name);
    return fd;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
    // Files, unlike pipes, have no small buffer to fill, so a child with much output does not
    // block while the parent sits in waitpid.
    int out_fd = temp_fd(), err_fd = temp_fd(), in_fd = temp_fd();
    if (!options.input.empty() &&
        ::write(in_fd, options.input.data(), options.input.size()) != ssize_t(options.input.size()))
        throw std::runtime_error("cannot write standard input");
    ::lseek(in_fd, 0, SEEK_SET);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        // Removal comes after setting, so a name in both lists ends up unset.
        for (const auto& [k, v] : options.set_env) setenv(k.c_str(), v.c_str(), 1);
        for (const auto& k : options.unset_env) unsetenv(k.c_str());
        if (options.close_input) {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        } else {
            dup2(in_fd, 0);
        }
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit(127);
    }
    int wstatus = 0;
    // A signal handled in the parent can interrupt the wait, so it is retried.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    RunResult r;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.out = slurp_fd(out_fd);
    r.err = slurp_fd(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    ::close(in_fd);
    return r;
}

std::string hex(const Bytes& bytes) {
    std::ostringstream s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        if (i) s << ' ';
        s << b;
    }
    return s.str();
}

Bytes unhex(const std::string& text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 between pairs: in "A9", A sets it to 10, then 9 gives
    // 10 * 16 + 9 = 169. Other characters are skipped, even inside a pair, and a final digit
    // without a partner adds no byte.
    int hi = -1;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else continue;
        if (hi < 0) hi = d;
        else {
            out.push_back(std::uint8_t(hi * 16 + d));
            hi = -1;
        }
    }
    return out;
}

}  // namespace orvtest
