// orvstow: run state and the procedures that share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_io.h"
#include "library_format.h"

namespace stow {

enum disposition : int { keep = 0, replaced = 1, deleted = 2 };

// One member of the library being built, in library order.
struct member_rec {
    orv::lib::NameField name{};   // directory name field, 12 bytes
    std::uint16_t size = 0;       // member size in bytes
    bool is_new = false;          // added in this run (else read from the library)
    int disposition = keep;
    std::string path;             // for an added file: the argument as typed, read from here
};

// Everything one run of orvstow owns.
struct Run {
    std::string lib_path;               // library path as given
    orv::InFile lib_file;               // the existing library while it is read
    std::vector<member_rec> member_list;
};

// The new library is first written here, in the current directory.
inline constexpr const char* tmp_name = "orvstow.tmp";
inline constexpr const char* version = "1.1 [*nix]";

// member_list.cpp
void open_lib(Run& run, bool must);
int mark_members(Run& run, const std::string& name, int disposition);
void add_member(Run& run, const std::string& name, std::uint16_t size);
long long file_size(const std::string& path);  // -1 when its status cannot be read
bool regular_file_p(const std::string& path);

// library_rewrite.cpp
void rewrite_lib(Run& run);

// commands.cpp
void do_add(Run& run, const std::vector<std::string>& files);
void do_delete(Run& run, const std::vector<std::string>& names);
void do_list(Run& run);
void do_version();

}  // namespace stow
