// orva: bytes noted during the pass and read back once, in order, at its
// end. They stay in memory up to a limit; past it they are spilled to an
// unnamed temporary file, so that what a long run notes costs no memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orva {

class byte_spool {
public:
    // Spilled bytes go to a file in folder ("" for the current one); when
    // none can be made or written, they all stay in memory.
    explicit byte_spool(std::string folder = "") : folder_(std::move(folder)) {}
    ~byte_spool();
    byte_spool(const byte_spool&) = delete;
    byte_spool& operator=(const byte_spool&) = delete;

    // Bytes at the end. A record begins with a call of start(): what came
    // before may be spilled then, never what was added after it, so that it
    // may still be changed.
    void start();
    void append(const void* src, std::size_t n) {
        if (n == 0) return;
        if (len_ + n > buf_.size()) buf_.resize(std::max(2 * buf_.size(), len_ + n));
        std::memcpy(buf_.data() + len_, src, n);
        len_ += n;
    }
    // Bytes at the end of those in memory: offset back from the end.
    char* from_end(std::size_t offset) { return buf_.data() + len_ - offset; }

    // Reading, from the first byte: false when fewer than n are left.
    void rewind();
    bool read(void* dst, std::size_t n) {
        if (n == 0) return true;
        if (chunk_len_ - chunk_at_ < n) return read_across(dst, n);
        std::memcpy(dst, chunk_.data() + chunk_at_, n);
        chunk_at_ += n;
        return true;
    }

private:
    void spill();
    bool fill();
    bool read_across(void* dst, std::size_t n);

    std::string folder_;
    std::vector<char> buf_;     // the bytes after the spilled ones: len_ of them
    std::size_t len_ = 0;
    int fd_ = -1;               // the spill file, once made
    bool no_file_ = false;      // making or writing it failed: all in memory
    std::uint64_t spilled_ = 0; // bytes in the spill file
    // Reading: the bytes of the file not yet read, in chunks, then buf_.
    std::vector<char> chunk_;
    std::size_t chunk_len_ = 0, chunk_at_ = 0;
    std::uint64_t file_at_ = 0;
    bool in_memory_ = false;
};

}  // namespace orva
