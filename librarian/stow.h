// orvstow: run state and the procedures that share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "byte_io.h"
#include "library_format.h"
#include "run_files.h"

namespace stow {

enum disposition : int { keep = 0, replaced = 1, deleted = 2 };

inline constexpr std::uint32_t no_record = 0xFFFFFFFF;

// One member of the library being built, in library order.
struct member_rec {
    orv::lib::NameField name{};   // directory name field, 12 bytes
    std::uint16_t size = 0;       // member size in bytes
    bool is_new = false;          // added in this run (else read from the library)
    int disposition = keep;
    std::string path;             // for an added file: the argument as typed, read from here
    std::uint32_t next_same = no_record;  // the next record matched under the same name
};

// A descriptor held open for its lock; closing it releases the lock.
using Lock = orv::Lock;

// Everything one run of orvstow owns.
struct Run {
    std::string lib_path;               // library path as given
    orv::InFile lib_file;               // the existing library while it is read; an update
                                        // holds its lock until the new one is in place
    Lock folder_lock;                   // while a new library is created
    std::vector<member_rec> member_list;
    // The first and last record of each name they are matched under; the
    // others of a name follow from the first through next_same.
    struct same_name {
        std::uint32_t first, last;
    };
    std::unordered_map<std::string, same_name> by_name;
    std::string damage;                 // why the library read is damaged, when it is
    std::vector<std::uint8_t> buffer;   // member data streams through this
};

inline constexpr const char* version = "1.1 [*nix]";

// The whole run: the command line (without the program name) to the status.
int run(Run& run, const std::vector<std::string>& args);

// library_lock.cpp
// Opens the library for reading. With lock set, holds an exclusive lock
// that concurrent updates wait for: on the library itself, or, when there is
// none yet, on its folder. Returns -1 (errno set) when it cannot be opened.
int open_locked(Run& run, bool lock);

// member_list.cpp
// Reads the directory. With must set a missing library is fatal; with
// keep_damage a damaged one is recorded in run.damage rather than fatal.
void open_lib(Run& run, bool must, bool lock, bool keep_damage = false);
// The name a record is matched and shown under: the whole field as stored,
// up to a zero byte, without the spaces that pad it (so "a b.obj" is one
// name, never "a").
std::string_view match_name(const orv::lib::NameField& field);
std::string_view file_name_part(std::string_view path);
// The name an added file is stored under: its file-name part, cut to 12.
std::string member_name(const std::string& path);
// The name older libraries stored the same argument under: the whole of it,
// folder part included, cut to 12; "" when that keeps no folder part.
std::string stored_whole(const std::string& path);
int mark_members(Run& run, const std::string& name, int disposition);
void add_member(Run& run, const std::string& path, std::uint16_t size);

// library_rewrite.cpp
void rewrite_lib(Run& run);

// commands.cpp
void do_add(Run& run, const std::vector<std::string>& files);
void do_delete(Run& run, const std::vector<std::string>& names);
void do_list(Run& run);
void do_version();

}  // namespace stow
