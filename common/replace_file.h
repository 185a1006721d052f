// Replacing an output file safely.
//
// An output is never written in place. ReplaceFile creates a new, uniquely
// named temporary file beside the output's real target (created exclusively,
// so no other file is ever truncated), the caller writes the new contents
// there, and commit() renames it over the output in one step. At every
// moment the output path therefore holds the complete old file, the complete
// new one, or nothing if there was none; a run that ends early (error, kill,
// exception) leaves the old file untouched.
//
// How the tools use it:
//   - orva's object file: ReplaceFile obj(name, object_perms, false) (not
//     synced: an object is made again from its sources); write the
//     module through obj.out(); obj.commit() after a complete run. When the
//     run failed, the ReplaceFile is dropped (the temporary file goes) and
//     remove_output(name) takes away a stale object of that name.
//   - orvbind's image and map: one ReplaceFile each (linker_perms for the
//     image, 0644 for the map); commit both when the link succeeded, else
//     drop the image's and remove_output() an older one.
//   - orvstow's library: ReplaceFile lib(lib_path, librarian_perms) while the
//     library is locked; the new library goes through lib.out(); commit()
//     puts it in place. A failed rename leaves the new contents in
//     lib.temp_path(), which the message names.
//
// A path that is a symbolic link (or a chain of them) is followed to its
// final target: the temporary file lies in the target's folder, the target
// is replaced and the links stay. An existing target keeps its permission
// bits (and, where the system allows, its owner and group); a new file gets
// the mode given, less the umask. After the rename the folder is synced so
// that the new entry survives a power loss.
//
// Until it is renamed or removed, the temporary file is removed when a
// signal ends the run (see run_files.h).
//
// An existing target that is not a regular file or folder (a terminal,
// /dev/null, a pipe) is written directly, as a plain open would: it cannot
// be replaced by a file, and nothing else would make sense for it.
#pragma once

#include <stdexcept>
#include <string>
#include <sys/types.h>

#include "byte_io.h"
#include "run_files.h"

namespace orv {

// What a replace_error stopped.
enum class replace_stage {
    resolve,   // following the path's symbolic links
    in_place,  // the target exists but could not be written in place
    create,    // creating the temporary file
    write,     // writing, syncing or closing it
    rename,    // renaming it over the target (it is kept)
    sync,      // syncing the folder after the rename
};

// Creating, writing or renaming an output failed. file is the path
// concerned, error the errno value; what() is "FILE: REASON".
struct replace_error : std::runtime_error {
    replace_error(const std::string& file, int error, replace_stage stage);
    std::string file;
    int error;
    replace_stage stage;
};

// The final target of path: symbolic links followed, the last one possibly
// naming a file that does not exist yet. Throws replace_error (ELOOP,
// ENAMETOOLONG, ...) when the chain cannot be followed.
std::string resolve_links(const std::string& path);

class ReplaceFile {
public:
    // Creates the temporary file for path. Throws replace_error when the
    // target exists but this user could not write it in place (it is
    // read-only, or another user's), naming the target; or when the
    // temporary file cannot be created, naming it as "TARGET.XXXXXX".
    // With durable clear, commit skips both syncs: the replacement is as
    // atomic, but a power loss soon after may lose it (for outputs that are
    // simply made again, such as object files).
    ReplaceFile(const std::string& path, mode_t new_mode, bool durable = true);
    // Removes the temporary file unless it was committed or kept.
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // The new contents go here (buffered; positions exact).
    OutFile& out() { return out_; }
    // Its descriptor, for writers that do not use out(); owned by out().
    int fd() const { return out_.fd(); }

    const std::string& path() const { return path_; }         // as given
    const std::string& target() const { return target_; }     // links followed
    const std::string& temp_path() const { return temp_; }    // "" when written directly
    bool direct() const { return temp_.empty(); }

    // Flushes, syncs, gives the file its mode, renames it over the target
    // and syncs the folder. On failure throws replace_error: a failed write
    // names the output path and removes the temporary file; a failed rename
    // names the temporary file and leaves it in place, holding the new
    // contents; a failed sync of the folder (after the rename) names it.
    void commit();
    // Removes the temporary file now (nothing is replaced).
    void discard();

    // commit() in its three steps, for a set of outputs put in place
    // together (output_set.h). finish: flushes, syncs, gives the file its
    // mode and closes it (a failure removes the temporary file and names
    // the output). put_in_place: the rename (a failure keeps the temporary
    // file and names it). sync_folder: the folder's sync after it.
    void finish();
    void put_in_place();
    void sync_folder();

private:
    std::string path_, target_, temp_;
    OutFile out_;
    mode_t mode_ = 0;       // bits the new file gets
    bool existed_ = false;  // the target existed when the run began
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool done_ = false;     // committed, discarded, or kept after a failed rename
    bool finished_ = false; // flushed and closed, not yet renamed
    bool renamed_ = false;  // renamed, its folder not yet synced
    bool durable_ = true;   // commit syncs the file and its folder
    TempName temp_name_;    // removed by a signal until renamed or removed
};

// Removes a stale output: the name itself when it is a regular file or a
// symbolic link (devices, pipes and folders are never removed). Returns 0,
// also when nothing was there, else the errno value.
int remove_output(const std::string& path);

// Syncs the folder that holds path, so that a rename or removal in it is on
// disk. Returns 0 or the errno value (file systems that cannot sync a folder
// count as success).
int sync_parent_folder(const std::string& path);

}  // namespace orv
