// The files of one run: what it read, the temporary files it must not leave
// behind, the order in which its outputs are put in place, and the lock that
// makes concurrent runs writing one output name take turns.
//
// How a tool (or a new side output of one) uses it:
//
//   - Note every file the run reads, the command line's, included and
//     indirect files alike: inputs.note_fd(fd) once it is open (or
//     note_path). Before an output is created, refuse it when
//     inputs.holds(name): the output would be written over an input. A name
//     known only at the end of the run (an included file) is checked again
//     there, before anything is renamed.
//   - Write every output through a ReplaceFile (replace_file.h). Its
//     temporary file is a TempName: if SIGINT, SIGTERM, SIGHUP or SIGXFSZ
//     ends the run, the handler that tool_main installs removes every
//     temporary file still named and then ends the process by that signal,
//     as it would have ended without the handler. (SIGKILL cannot be caught:
//     a temporary file "NAME.XXXXXX" may then stay beside the output.) Any
//     other file a tool creates for a while is kept in a TempName likewise.
//   - Put the outputs in place together through an OutputSet
//     (output_set.h): all written first, then renamed with the signals
//     held, every side output (map, listing, dependency file, debug or
//     label file) before the main output (image, object, library).
//   - Hold an OutputLock on the main output's name from the start of the
//     work to the last rename (lock_output_name), so that runs writing the
//     same name run one after the other and their outputs never mix.
#pragma once

#include <csignal>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orv {

// ---- inputs ----

// The files a run has read, by device and inode, so that any spelling of a
// name, a link to it or a path through ORVCLIB is recognised.
class InputFiles {
public:
    void note(const struct stat& st) { ids_.emplace(st.st_dev, st.st_ino); }
    // Notes the file open on fd; false when its status cannot be read.
    bool note_fd(int fd);
    // Notes the file path names (links followed); false when there is none.
    bool note_path(const std::string& path);
    // True when path (links followed) names a file noted.
    bool holds(const std::string& path) const;
    bool empty() const { return ids_.empty(); }

private:
    std::set<std::pair<dev_t, ino_t>> ids_;
};

// ---- temporary files and signals ----

// A file to be removed if a signal ends the run, for as long as this lives
// and forget() has not been called. Create it with the signals held
// (SignalsHeld) from before the file is made until the name is set, so that
// no signal falls between the two.
class TempName {
public:
    TempName() = default;
    ~TempName() { forget(); }
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;

    // Starts naming path (replacing any name held).
    void set(const std::string& path);
    // Stops naming it: it was renamed, removed, or is to be kept.
    void forget();
    bool named() const { return linked_; }

private:
    friend void remove_temporaries() noexcept;
    std::string path_;
    TempName* prev_ = nullptr;
    TempName* next_ = nullptr;
    bool linked_ = false;
};

// While one lives, the four signals wait: a change to the list of temporary
// files, or a rename with the change that goes with it, is never cut in two.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    bool held_ = false;
    sigset_t saved_;  // the signal mask before
};

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGXFSZ (a signal the
// run was started with ignored stays ignored). tool_main calls it.
void remove_temporaries_on_signals();
// Removes every temporary file named now (async-signal-safe).
void remove_temporaries() noexcept;

// ---- the lock on an output name ----

// A descriptor held open for its flock; closing it releases the lock.
class Lock {
public:
    Lock() = default;
    explicit Lock(int fd) : fd_(fd) {}
    ~Lock() { release(); }
    Lock(Lock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Lock& operator=(Lock&& o) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void release();
    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Waits for the exclusive lock on fd. False when the file system offers no
// locks; the run then goes on unlocked, as it always could.
bool lock_fd(int fd);
// True when fd and path are the same file.
bool same_file(int fd, const std::string& path);
// The locked folder that holds path's final target (links followed); an
// unheld Lock when it cannot be opened.
Lock lock_folder(const std::string& path);

// Locks the name an output is written to, for a run that replaces it: the
// existing file itself, or while there is none its folder. A run that waited
// on a file since replaced by another run's rename looks again and locks the
// new one. A name that is no regular file (a device, a pipe) is not locked;
// neither is one this user cannot open. Returns the lock (held or not).
Lock lock_output_name(const std::string& path);

}  // namespace orv
