// Opening files the way the linker and the librarian do.
#pragma once

#include <string>
#include <sys/types.h>

namespace orv {

// Access codes as the linker's verbose trace shows them.
inline constexpr int access_read = 0;
inline constexpr int access_write = 0x901;  // write-only, create, truncate

// Permission bits of created files.
inline constexpr mode_t linker_perms = 0744;     // executable images
inline constexpr mode_t librarian_perms = 0644;  // libraries
inline constexpr mode_t object_perms = 0644;     // object modules

struct OpenStyle {
    mode_t perms;
    bool trace;  // print "open('%s', %x)->" and "%d\n" on standard output
    bool must;   // on failure call fatal "Can't open '%s'\n"
    bool reason = false;  // ... as "Can't open '%s': REASON\n", the system's reason
};

// The linker's form: always fatal on failure, traced when verbose.
inline OpenStyle linker_open(bool verbose) { return {linker_perms, verbose, true}; }
// The librarian's form: fatal on failure only when must is set.
inline OpenStyle librarian_open(bool must) { return {librarian_perms, false, must, true}; }

// Opens path for access (access_read or access_write) in binary mode.
// Returns the descriptor, or a negative number when the open failed and
// style.must is clear.
int open_file(const std::string& path, int access, const OpenStyle& style);

}  // namespace orv
