#include "replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv {

namespace {

// Links followed before the chain counts as a loop (as the kernel does).
constexpr int max_links = 40;
// Longest file-name part kept in a temporary file's name, so that the
// suffix never makes the name too long for the folder.
constexpr std::size_t max_base = 200;

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t current_umask() {
#ifdef __EMSCRIPTEN__
    // The WebAssembly C library keeps no umask (it answers 0777, which would
    // leave every new file unreadable): the usual one.
    return 022;
#else
    mode_t mask = umask(0);
    umask(mask);
    return mask;
#endif
}

}  // namespace

replace_error::replace_error(const std::string& f, int e, replace_stage st)
    : std::runtime_error(f + ": " + std::strerror(e)), file(f), error(e), stage(st) {}

std::string resolve_links(const std::string& path) {
    std::string p = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        if (hops == max_links) throw replace_error(path, ELOOP, replace_stage::resolve);
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n;
        for (;;) {
            n = ::readlink(p.c_str(), buf.data(), buf.size());
            if (n < 0) throw replace_error(p, errno, replace_stage::resolve);
            if (std::size_t(n) < buf.size()) break;
            buf.resize(buf.size() * 2);  // the link grew meanwhile
        }
        std::string to(buf.data(), std::size_t(n));
        if (to.empty()) throw replace_error(p, ENOENT, replace_stage::resolve);
        // A relative link is relative to the folder that holds it.
        p = to[0] == '/' || p.find('/') == std::string::npos ? to : folder_of(p) + "/" + to;
    }
}

int sync_parent_folder(const std::string& path) {
    int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? 0 : errno;
    int err = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF) err = errno;
    ::close(fd);
    return err;
}

ReplaceFile::ReplaceFile(const std::string& path, mode_t new_mode, bool durable)
    : path_(path), target_(resolve_links(path)), durable_(durable) {
    // An empty name names no file: open() would refuse it, and the temporary
    // file made for it could never be renamed anywhere.
    if (target_.empty()) throw replace_error(path, ENOENT, replace_stage::create);
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw replace_error(target_, EISDIR, replace_stage::in_place);
        if (!S_ISREG(st.st_mode)) {
            // A device or pipe: written directly, never replaced.
            int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) throw replace_error(target_, errno, replace_stage::in_place);
            out_ = OutFile(fd);
            return;
        }
        // Refuse what a write in place would be refused.
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            throw replace_error(target_, errno, replace_stage::in_place);
        existed_ = true;
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
    } else {
        mode_ = new_mode & ~current_umask();
    }

    std::string base = base_of(target_);
    if (base.size() > max_base) base.resize(max_base);
    std::string tmpl = target_.substr(0, target_.size() - base_of(target_).size()) + base + ".XXXXXX";
    // Nothing that can throw comes between creating the file and owning it:
    // the destructor does not run for a constructor that throws.
    temp_ = tmpl;
    int fd = -1;
    try {
        // Named for removal on a signal before any signal can come.
        SignalsHeld held;
        fd = ::mkstemp(temp_.data());  // O_CREAT | O_EXCL, mode 0600
        if (fd < 0) {
            int err = errno;
            temp_.clear();
            throw replace_error(tmpl, err, replace_stage::create);
        }
        temp_name_.set(temp_);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        out_ = OutFile(fd);
    } catch (const replace_error&) {
        throw;
    } catch (...) {
        temp_name_.forget();
        ::close(fd);
        ::unlink(temp_.c_str());
        throw;
    }
}

ReplaceFile::~ReplaceFile() {
    if (!done_) discard();
}

void ReplaceFile::discard() {
    try {
        out_.close();
    } catch (const write_failed&) {
    }
    if (!temp_.empty() && !done_) {
        SignalsHeld held;
        ::unlink(temp_.c_str());
        temp_name_.forget();
    }
    done_ = true;
}

void ReplaceFile::commit() {
    finish();
    {
        SignalsHeld held;
        put_in_place();
    }
    sync_folder();
}

void ReplaceFile::finish() {
    if (done_ || finished_) return;
    finished_ = true;
    if (direct()) {
        done_ = true;
        try {
            out_.close();
        } catch (const write_failed&) {
            throw replace_error(target_, errno ? errno : EIO, replace_stage::write);
        }
        return;
    }
    int fd = out_.fd();
    try {
        out_.flush();
        if (existed_ && ::fchown(fd, uid_, gid_) != 0) {
            // Not allowed to give it the old owner: the group at least, if we may.
            (void)!::fchown(fd, uid_t(-1), gid_);
        }
        if (::fchmod(fd, mode_) != 0) throw write_failed(std::strerror(errno));
        if (durable_) out_.sync();
        out_.close();
    } catch (const write_failed&) {
        int err = errno ? errno : EIO;
        discard();
        throw replace_error(path_, err, replace_stage::write);
    }
}

void ReplaceFile::put_in_place() {
    if (done_) return;
    // The rename and the end of the temporary name are one step for a
    // signal: it never removes a name another run may have made since.
    SignalsHeld held;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        done_ = true;  // the new contents stay in the temporary file
        temp_name_.forget();
        throw replace_error(temp_, err, replace_stage::rename);
    }
    temp_name_.forget();
    done_ = true;
    renamed_ = true;
}

void ReplaceFile::sync_folder() {
    if (!renamed_ || !durable_) return;
    renamed_ = false;
    if (int err = sync_parent_folder(target_)) throw replace_error(folder_of(target_), err, replace_stage::sync);
}

int remove_output(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 0;
    if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
    return sync_parent_folder(path);
}

}  // namespace orv
