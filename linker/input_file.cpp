// Reading an input once: the bytes stay in memory for the whole link, so
// the image is made from exactly what was loaded, even when the file
// changes meanwhile or cannot be read a second time (a pipe).
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_io.h"
#include "linker.h"
#include "open_file.h"

namespace orvbind {

namespace {

constexpr std::size_t chunk = 64 * 1024;

struct Input {
    Linker& L;
    const std::string& path;
    int fd;
    Bytes& buf;
    bool exact = false;  // a plain file: ask for just what is wanted
    bool at_end = false;

    ~Input() { ::close(fd); }

    // Reads until at least n bytes are held or the file ends.
    void want(std::uint64_t n) {
        while (!at_end && buf.size() < n) {
            std::size_t have = buf.size();
            std::size_t ask = std::size_t(exact ? n - have : std::max<std::uint64_t>(n - have, chunk));
            buf.resize(have + ask);
            ssize_t got = ::read(fd, buf.data() + have, ask);
            if (got < 0 && errno == EINTR) {
                buf.resize(have);
                continue;
            }
            if (got < 0) {
                int err = errno;
                buf.resize(have);
                link_fatal(L, "Can't read '%s': %s\n", path.c_str(), std::strerror(err));
            }
            buf.resize(have + std::size_t(got));
            if (got == 0) at_end = true;
        }
    }

    unsigned word(std::size_t at) const { return at + 2 <= buf.size() ? orv::word_at(buf.data() + at) : 0; }
};

}  // namespace

const Bytes& read_input(Linker& L, const std::string& path) {
    int fd = orv::open_file(path, orv::access_read, {orv::linker_perms, L.verbose != 0, false});
    if (fd < 0) link_fatal(L, "Can't open '%s': %s\n", path.c_str(), std::strerror(errno));
    Bytes& buf = L.files.emplace_back();
    Input in{L, path, fd, buf};
    struct stat st;
    bool known = fstat(fd, &st) == 0;
    if (known) L.inputs.note(st);
    if (known && S_ISREG(st.st_mode)) {
        // A plain file is taken whole, in one read where the system allows.
        in.exact = true;
        in.want(std::uint64_t(st.st_size));
        return buf;
    }
    // Anything else only as far as its headers announce, so that a device
    // that never ends cannot hold the link.
    in.want(2);
    unsigned magic = in.word(0);
    if (orv::obj::module_magic_p(magic)) {
        in.want(orv::obj::header_size);
        if (buf.size() >= orv::obj::header_size) in.want(8ull + in.word(2) + in.word(6));
    } else if (magic == orv::lib::magic) {
        in.want(orv::lib::header_size);
        std::uint64_t count = in.word(4);
        std::uint64_t end = orv::lib::header_size + orv::lib::dir_entry_size * count;
        in.want(end);
        if (buf.size() < end) return buf;
        for (std::uint64_t k = 0; k < count; ++k)
            end += in.word(std::size_t(orv::lib::header_size + orv::lib::dir_entry_size * k + orv::lib::name_size));
        in.want(end);
    }
    return buf;
}

}  // namespace orvbind
