#include "byte_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orva {

namespace {

// Bytes kept in memory before they are spilled, and read back at a time.
constexpr std::size_t spill_size = std::size_t(1) << 20;

// An unnamed file in folder: O_TMPFILE where the file system has it, else
// a named one removed at once. -1 when neither can be made.
int unnamed_file(const std::string& folder) {
    std::string dir = folder.empty() ? "." : folder;
#ifdef O_TMPFILE
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = dir + "/.orva-spool.XXXXXX";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    int named = ::mkstemp(path.data());
    if (named >= 0) ::unlink(path.data());
    return named;
}

}  // namespace

byte_spool::~byte_spool() {
    if (fd_ >= 0) ::close(fd_);
}

void byte_spool::start() {
    if (len_ >= spill_size && !no_file_) spill();
}

// Writes what is in memory to the end of the file; on a failure the file's
// bytes stay as they were and everything is kept in memory from then on.
void byte_spool::spill() {
    if (fd_ < 0) fd_ = unnamed_file(folder_);
    if (fd_ < 0) {
        no_file_ = true;
        return;
    }
    std::size_t done = 0;
    while (done < len_) {
        ssize_t w = ::pwrite(fd_, buf_.data() + done, len_ - done, off_t(spilled_ + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            no_file_ = true;
            return;
        }
        done += std::size_t(w);
    }
    spilled_ += done;
    len_ = 0;
}

void byte_spool::rewind() {
    chunk_len_ = 0;
    chunk_at_ = 0;
    file_at_ = 0;
    in_memory_ = false;
}

// The next chunk to read: of the file, then the bytes in memory.
bool byte_spool::fill() {
    if (in_memory_) return false;
    if (file_at_ >= spilled_) {
        in_memory_ = true;
        chunk_.swap(buf_);
        chunk_len_ = len_;
        len_ = 0;
        chunk_at_ = 0;
        return chunk_len_ != 0;
    }
    std::size_t n = std::size_t(std::min<std::uint64_t>(spill_size, spilled_ - file_at_));
    chunk_.resize(n);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, chunk_.data() + done, n - done, off_t(file_at_ + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += std::size_t(r);
    }
    file_at_ += n;
    chunk_len_ = n;
    chunk_at_ = 0;
    return true;
}

bool byte_spool::read_across(void* dst, std::size_t n) {
    char* out = static_cast<char*>(dst);
    while (n > 0) {
        if (chunk_at_ == chunk_len_ && !fill()) return false;
        std::size_t k = std::min(n, chunk_len_ - chunk_at_);
        std::memcpy(out, chunk_.data() + chunk_at_, k);
        chunk_at_ += k;
        out += k;
        n -= k;
    }
    return true;
}

}  // namespace orva
