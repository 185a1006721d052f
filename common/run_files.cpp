#include "run_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "replace_file.h"

namespace orv {

// ---- inputs ----

bool InputFiles::note_fd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    note(st);
    return true;
}

bool InputFiles::note_path(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    note(st);
    return true;
}

bool InputFiles::holds(const std::string& path) const {
    struct stat st;
    return !ids_.empty() && ::stat(path.c_str(), &st) == 0 && ids_.count({st.st_dev, st.st_ino}) != 0;
}

// ---- temporary files and signals ----

namespace {

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// The temporary files named now. Changed only while the signals are held,
// so that the handler always finds a whole list.
TempName* temp_head = nullptr;

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    return set;
}

// Removes the temporary files, then ends the process by the same signal
// with its default action. Only async-signal-safe calls.
void on_signal(int sig) {
    int saved = errno;
    remove_temporaries();
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    errno = saved;  // a signal whose default is to go on (none of ours)
}

}  // namespace

void TempName::set(const std::string& path) {
    SignalsHeld held;
    forget();
    path_ = path;
    next_ = temp_head;
    prev_ = nullptr;
    if (temp_head) temp_head->prev_ = this;
    temp_head = this;
    linked_ = true;
}

void TempName::forget() {
    if (!linked_) return;
    SignalsHeld held;
    if (prev_)
        prev_->next_ = next_;
    else
        temp_head = next_;
    if (next_) next_->prev_ = prev_;
    prev_ = next_ = nullptr;
    linked_ = false;
}

void remove_temporaries() noexcept {
    for (TempName* t = temp_head; t; t = t->next_) ::unlink(t->path_.c_str());
}

SignalsHeld::SignalsHeld() {
    sigset_t set = cleanup_set();
    held_ = ::sigprocmask(SIG_BLOCK, &set, &saved_) == 0;
}

SignalsHeld::~SignalsHeld() {
    if (held_) ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

void remove_temporaries_on_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sa.sa_mask = cleanup_set();  // one cleanup at a time
    for (int sig : cleanup_signals) {
        struct sigaction old{};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

// ---- the lock on an output name ----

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

bool lock_fd(int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool same_file(int fd, const std::string& path) {
    struct stat held, now;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
           held.st_ino == now.st_ino;
}

Lock lock_folder(const std::string& path) {
    std::string target;
    try {
        target = resolve_links(path);
    } catch (const replace_error&) {
        return Lock();
    }
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Lock();
    lock_fd(fd);
    return Lock(fd);
}

Lock lock_output_name(const std::string& path) {
    Lock folder;
    for (;;) {
        // Without waiting for a writer, should the name be a pipe.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if ((errno == ENOENT || errno == ENOTDIR) && !folder.held()) {
                folder = lock_folder(path);
                // One may have been made while we waited: look again.
                if (folder.held()) continue;
            }
            return folder;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Lock();
        }
        if (!lock_fd(fd) || same_file(fd, path)) return Lock(fd);  // the folder's lock goes
        ::close(fd);  // replaced while we waited
    }
}

}  // namespace orv
