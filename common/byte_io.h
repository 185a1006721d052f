// Buffered byte and word I/O on file descriptors.
//
// Every number in object modules and libraries is a 16-bit word stored low
// byte first. InFile and OutFile buffer their descriptor but keep the logical
// file position exact, so byte reads, word reads, block reads and forward
// skips may be mixed freely on one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {

// A read ran past the end of its file: the file is damaged (cut short).
struct damaged_file : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A write or flush to an output file failed.
struct write_failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class InFile {
public:
    InFile() = default;
    explicit InFile(int fd);
    ~InFile();
    InFile(InFile&& other) noexcept;
    InFile& operator=(InFile&& other) noexcept;
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

    // One byte, 0 to 255. Throws damaged_file at the end of the file.
    int get_byte();
    // Two bytes, the first the low byte.
    unsigned get_word();
    // Exactly n bytes into dst; throws damaged_file if the file ends first.
    void read_block(std::uint8_t* dst, std::size_t n);
    // Up to n bytes; returns how many were read (0 at end of file).
    std::size_t read_some(std::uint8_t* dst, std::size_t n);
    // Moves the position forward by n bytes. Skipping beyond the end of a
    // regular file throws damaged_file.
    void skip_bytes(std::uint64_t n);
    // True when no byte remains.
    bool at_eof();
    // Logical position: bytes consumed from the start of the file.
    std::uint64_t position() const { return pos_; }

private:
    bool fill();

    int fd_ = -1;
    std::uint64_t pos_ = 0;       // logical position of the next byte
    std::vector<std::uint8_t> buf_;
    std::size_t head_ = 0, tail_ = 0;  // unread bytes are buf_[head_, tail_)
    std::int64_t size_ = -1;      // size of a regular file, else -1
};

class OutFile {
public:
    OutFile() = default;
    explicit OutFile(int fd);
    ~OutFile();  // flushes and closes; errors are ignored here
    OutFile(OutFile&& other) noexcept;
    OutFile& operator=(OutFile&& other) noexcept;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Low 8 bits of b.
    void put_byte(unsigned b);
    // Low byte of w, then bits 8 to 15.
    void put_word(unsigned w);
    void write_block(const std::uint8_t* src, std::size_t n);
    // Bytes handed to put_byte/put_word/write_block so far.
    std::uint64_t position() const { return pos_; }

    // Writes out the buffer; throws write_failed on error.
    void flush();
    // flush, then fsync; throws write_failed on error.
    void sync();
    // flush and close; throws write_failed on error.
    void close();

private:
    int fd_ = -1;
    std::uint64_t pos_ = 0;
    std::vector<std::uint8_t> buf_;
};

// Word helpers on memory.
inline unsigned word_at(const std::uint8_t* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }
inline void append_word(std::vector<std::uint8_t>& v, unsigned w) {
    v.push_back(std::uint8_t(w & 0xFF));
    v.push_back(std::uint8_t((w >> 8) & 0xFF));
}

}  // namespace orv
