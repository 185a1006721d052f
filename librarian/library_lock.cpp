// Opening the library so that concurrent updates take turns.
//
// An update locks the library file itself (flock) from reading it until the
// new library is in place. The new library is a new file, renamed over the
// old one, so a run that waited on the old file finds, once it holds the
// lock, that the path names another file: it then opens and locks that one.
// While there is no library yet, the runs that would create it lock the
// folder it goes in instead, and look again once they hold that lock.
// Listing takes no lock: a reader always sees a complete library.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace_file.h"
#include "stow.h"

namespace stow {

namespace {

// Waits for the exclusive lock on fd. False when the file system offers no
// locks; the update then goes on unlocked, as it always could.
bool lock_fd(int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool same_file_p(int fd, const std::string& path) {
    struct stat held, now;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
           held.st_ino == now.st_ino;
}

// The locked folder that will hold the library's real target, or an unheld
// Lock when that folder cannot be opened (the update then fails later, when
// the new library cannot be created there).
Lock lock_folder(const std::string& lib_path) {
    std::string target;
    try {
        target = orv::resolve_links(lib_path);
    } catch (const orv::replace_error&) {
        return Lock();
    }
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Lock();
    lock_fd(fd);
    return Lock(fd);
}

}  // namespace

Lock& Lock::operator=(Lock&& o) noexcept {
    if (this != &o) {
        release();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void Lock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int open_locked(Run& run, bool lock) {
    for (;;) {
        int fd = ::open(run.lib_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (lock && (err == ENOENT || err == ENOTDIR) && !run.folder_lock.held()) {
                run.folder_lock = lock_folder(run.lib_path);
                // One may have been created while we waited: look again.
                if (run.folder_lock.held()) continue;
            }
            errno = err;
            return -1;
        }
        if (!lock || !lock_fd(fd) || same_file_p(fd, run.lib_path)) {
            run.folder_lock.release();
            return fd;
        }
        ::close(fd);  // replaced while we waited
    }
}

}  // namespace stow
