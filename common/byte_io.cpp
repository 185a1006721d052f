/*
 * Buffers reading and writing over file descriptors that the objects own and close. InFile hands
 * out the bytes between head_ and tail_ and refills an empty buffer; OutFile gathers bytes and
 * writes them out when room runs short, on sync and on close. pos_ counts bytes delivered or
 * accepted, not those the system has moved. Input that ends too early throws damaged_file and
 * failed output write_failed, so a writer that must know its fate calls close() itself before
 * destruction.
 */
#include "byte_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {
constexpr std::size_t buffer_size = 64 * 1024;
}

InFile::InFile(int fd) : fd_(fd) {
    // Only a regular file gets a size, and that size is what lets skip_bytes seek; a pipe is read
    // through instead.
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
        size_ = st.st_size;
    buf_.resize(buffer_size);
}

InFile::~InFile() { close(); }

InFile::InFile(InFile&& o) noexcept { *this = std::move(o); }

InFile& InFile::operator=(InFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        pos_ = o.pos_;
        buf_ = std::move(o.buf_);
        head_ = o.head_;
        tail_ = o.tail_;
        size_ = o.size_;
        // The source must give up the descriptor, or both objects would close it; with -1 its
        // fill() also stops before touching the moved buffer.
        o.fd_ = -1;
        o.head_ = o.tail_ = 0;
    }
    return *this;
}

void InFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    head_ = tail_ = 0;
}

// Call it only with the buffer used up, as it drops what is left. False covers the end, a closed
// file and a read error alike.
bool InFile::fill() {
    if (fd_ < 0) return false;
    head_ = tail_ = 0;
    for (;;) {
        ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        tail_ = std::size_t(n);
        return true;
    }
}

int InFile::get_byte() {
    if (head_ == tail_ && !fill())
        throw damaged_file("unexpected end of file");
    ++pos_;
    return buf_[head_++];
}

unsigned InFile::get_word() {
    // Low byte first: 34 12 gives 0x1234. Separate statements fix the order of the two reads,
    // which a single expression would not.
    unsigned lo = unsigned(get_byte());
    unsigned hi = unsigned(get_byte());
    return lo | (hi << 8);
}

// A short count means that fill() gave nothing more; the bytes before that are consumed.
std::size_t InFile::read_some(std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (head_ == tail_ && !fill()) break;
        std::size_t take = std::min(n - done, tail_ - head_);
        std::memcpy(dst + done, buf_.data() + head_, take);
        head_ += take;
        done += take;
    }
    pos_ += done;
    return done;
}

void InFile::read_block(std::uint8_t* dst, std::size_t n) {
    if (read_some(dst, n) != n)
        throw damaged_file("unexpected end of file");
}

void InFile::skip_bytes(std::uint64_t n) {
    std::size_t buffered = tail_ - head_;
    if (n <= buffered) {
        head_ += std::size_t(n);
        pos_ += n;
        return;
    }
    std::uint64_t target = pos_ + n;
    if (size_ >= 0) {
        // Checked here because lseek accepts an offset past the end. Landing exactly on the end is
        // allowed.
        if (target > std::uint64_t(size_))
            throw damaged_file("unexpected end of file");
        // The descriptor already stands past the buffered bytes, so the seek goes to an absolute
        // offset: with pos_ 100 and n 70000, to 70100.
        if (lseek(fd_, off_t(target), SEEK_SET) == off_t(-1))
            throw damaged_file("cannot seek");
        head_ = tail_ = 0;
        pos_ = target;
        return;
    }
    // Not seekable: read and discard.
    head_ += buffered;
    pos_ += buffered;
    n -= buffered;
    while (n > 0) {
        if (!fill()) throw damaged_file("unexpected end of file");
        std::size_t take = std::size_t(std::min<std::uint64_t>(n, tail_ - head_));
        head_ += take;
        pos_ += take;
        n -= take;
    }
}

// May read a block, and so wait on a pipe; the bytes stay buffered and pos_ does not move.
bool InFile::at_eof() { return head_ == tail_ && !fill(); }

OutFile::OutFile(int fd) : fd_(fd) { buf_.reserve(buffer_size); }

OutFile::~OutFile() {
    // An exception leaving a destructor would end the program, so a failed last write goes
    // unreported here.
    try {
        close();
    } catch (const write_failed&) {
    }
}

OutFile::OutFile(OutFile&& o) noexcept { *this = std::move(o); }

OutFile& OutFile::operator=(OutFile&& o) noexcept {
    if (this != &o) {
        try {
            close();
        } catch (const write_failed&) {
        }
        fd_ = o.fd_;
        pos_ = o.pos_;
        buf_ = std::move(o.buf_);
        o.fd_ = -1;
        o.buf_.clear();
    }
    return *this;
}

void OutFile::put_byte(unsigned b) {
    if (buf_.size() >= buffer_size) flush();
    buf_.push_back(std::uint8_t(b & 0xFF));
    ++pos_;
}

void OutFile::put_word(unsigned w) {
    put_byte(w & 0xFF);
    put_byte((w >> 8) & 0xFF);
}

void OutFile::write_block(const std::uint8_t* src, std::size_t n) {
    // Buffered bytes must leave before a direct write to keep their order. With 65000 held, 1000
    // more pass 65536, so the buffer is emptied first.
    if (buf_.size() + n > buffer_size) flush();
    if (n >= buffer_size) {
        // Large blocks go straight out.
        std::size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(fd_, src + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw write_failed(std::strerror(errno));
            done += std::size_t(w);
        }
    } else {
        buf_.insert(buf_.end(), src, src + n);
    }
    pos_ += n;
}

void OutFile::flush() {
    std::size_t done = 0;
    while (done < buf_.size()) {
        // Tested inside the loop, so flushing an empty buffer is no error even when closed.
        if (fd_ < 0) throw write_failed("file not open");
        ssize_t w = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // Part may be written already; dropping the rest keeps a later close() from sending
            // bytes twice.
            buf_.clear();
            throw write_failed(std::strerror(errno));
        }
        done += std::size_t(w);
    }
    buf_.clear();
}

void OutFile::sync() {
    flush();
    if (fd_ >= 0 && fsync(fd_) != 0) throw write_failed(std::strerror(errno));
}

void OutFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    try {
        flush();
    } catch (...) {
        // The descriptor is released even when the flush fails, and the destructor then finds
        // nothing to close.
        fd_ = -1;
        ::close(fd);
        throw;
    }
    // Cleared before the call, so that a failing close is not repeated on a number the system may
    // have given out again.
    fd_ = -1;
    if (::close(fd) != 0) throw write_failed(std::strerror(errno));
}

}  // namespace orv
