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

#include "run_files.h"
#include "stow.h"

namespace stow {

int open_locked(Run& run, bool lock) {
    for (;;) {
        int fd = ::open(run.lib_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (lock && (err == ENOENT || err == ENOTDIR) && !run.folder_lock.held()) {
                run.folder_lock = orv::lock_folder(run.lib_path);
                // One may have been created while we waited: look again.
                if (run.folder_lock.held()) continue;
            }
            errno = err;
            return -1;
        }
        if (!lock || !orv::lock_fd(fd) || orv::same_file(fd, run.lib_path)) {
            run.folder_lock.release();
            return fd;
        }
        ::close(fd);  // replaced while we waited
    }
}

}  // namespace stow
