// A table of add and delete runs: the command, the messages, the status and
// what the folder holds afterwards. Members are named by the file-name part
// of the file, cut to 12 characters; deleting matches that name, and also a
// name stored whole by older libraries. A run that cannot do all it was
// asked leaves the library as it was.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "stow_test_support.h"

using orvtest::hex;
using stowtest::Bytes;
using stowtest::library;
using stowtest::module;

namespace {

// Shared member contents of 12, 9 and 15 bytes. The lengths differ as well as the data, so when a
// case swaps A for B or C, a stale size in the directory shows up in the byte comparison as surely
// as stale contents.
const Bytes A = module(12, 1), B = module(9, 2), C = module(15, 3);

// One run and its expected result. An absent lib means no lib.olb is written, which is not the
// same as an empty member list, and an absent after means the run must leave lib.olb byte for byte
// as it was, or still missing. Standard output has no field because the test demands that it be
// empty for these commands.
struct Case {
    const char* what;
    std::optional<std::vector<orv::lib::Member>> lib;  // lib.olb before; none: no file
    std::vector<std::pair<std::string, Bytes>> files;   // other files (folders made as needed)
    std::vector<std::string> args;
    std::string err;
    int status;
    std::optional<std::vector<orv::lib::Member>> after;  // none: as before (or still absent)
};

// The expected text follows the order of work: old members are reported in stored order, then the
// added ones. With greet.obj and b.obj stored, adding lib/greet.obj gives Replacing greet.obj,
// Copying b.obj, Adding greet.obj, and the new member ends up last. Names are printed cut to 12
// characters, so the 13 characters of lib/greet.obj appear as lib/greet.ob. A failed delete ends
// in "No members deleted" if some name matched and "No members matched" if none did. "Creating
// library" is printed even when the run then fails and creates nothing.
const Case cases[] = {
    // Names.
    {"file from another folder replaces", std::vector<orv::lib::Member>{{"greet.obj", A}, {"b.obj", B}},
     {{"lib/greet.obj", C}}, {"a", "lib.olb", "lib/greet.obj"},
     "Replacing greet.obj\nCopying b.obj\nAdding greet.obj\n", 0,
     std::vector<orv::lib::Member>{{"b.obj", B}, {"greet.obj", C}}},
    {"one file from two folders is one member", std::nullopt, {{"sub/x.obj", A}, {"x.obj", B}},
     {"a", "lib.olb", "sub/x.obj", "x.obj"}, "Creating library lib.olb\nReplacing x.obj\nAdding x.obj\n", 0,
     std::vector<orv::lib::Member>{{"x.obj", B}}},
    {"long name re-added replaces", std::vector<orv::lib::Member>{{"averylongnam", A}},
     {{"averylongname.obj", B}}, {"a", "lib.olb", "averylongname.obj"},
     "Replacing averylongnam\nAdding averylongnam\n", 0, std::vector<orv::lib::Member>{{"averylongnam", B}}},
    {"name with a space re-added replaces", std::vector<orv::lib::Member>{{"my file.obj", A}},
     {{"my file.obj", B}}, {"a", "lib.olb", "my file.obj"}, "Replacing my file.obj\nAdding my file.obj\n", 0,
     std::vector<orv::lib::Member>{{"my file.obj", B}}},
    {"member stored with its folder is replaced", std::vector<orv::lib::Member>{{"lib/greet.obj", A}},
     {{"lib/greet.obj", B}}, {"a", "lib.olb", "lib/greet.obj"}, "Replacing lib/greet.ob\nAdding greet.obj\n", 0,
     std::vector<orv::lib::Member>{{"greet.obj", B}}},
    {"case still matters", std::vector<orv::lib::Member>{{"x.obj", A}}, {{"X.OBJ", B}},
     {"a", "lib.olb", "X.OBJ"}, "Copying x.obj\nAdding X.OBJ\n", 0,
     std::vector<orv::lib::Member>{{"x.obj", A}, {"X.OBJ", B}}},
    {"delete by a path", std::vector<orv::lib::Member>{{"greet.obj", A}, {"b.obj", B}}, {},
     {"d", "lib.olb", "lib/greet.obj"}, "Deleting greet.obj\nCopying b.obj\n", 0,
     std::vector<orv::lib::Member>{{"b.obj", B}}},
    {"delete by the long name", std::vector<orv::lib::Member>{{"averylongnam", A}, {"b.obj", B}}, {},
     {"d", "lib.olb", "averylongname.obj"}, "Deleting averylongnam\nCopying b.obj\n", 0,
     std::vector<orv::lib::Member>{{"b.obj", B}}},
    {"delete a name stored whole, and the same file-name part",
     std::vector<orv::lib::Member>{{"sub/x.obj", A}, {"x.obj", B}, {"c.obj", C}}, {},
     {"d", "lib.olb", "sub/x.obj"}, "Deleting sub/x.obj\nDeleting x.obj\nCopying c.obj\n", 0,
     std::vector<orv::lib::Member>{{"c.obj", C}}},

    // Runs that cannot do all they were asked change nothing.
    {"one missing file among good ones", std::vector<orv::lib::Member>{{"a.obj", A}}, {{"x.obj", B}},
     {"a", "lib.olb", "x.obj", "nosuch.obj"}, "nosuch.obj not found\nNo files added\n", 1, std::nullopt},
    {"a missing file before a good one", std::vector<orv::lib::Member>{{"a.obj", A}}, {{"x.obj", B}},
     {"a", "lib.olb", "nosuch.obj", "x.obj"}, "nosuch.obj not found\nNo files added\n", 1, std::nullopt},
    {"missing files run together, nothing created", std::nullopt, {},
     {"a", "lib.olb", "a.obj", "b.obj"}, "Creating library lib.olb\na.obj not foundb.obj not found\nNo files added\n",
     1, std::nullopt},
    {"a folder cannot be a member", std::vector<orv::lib::Member>{{"a.obj", A}}, {{"sub/x.obj", B}},
     {"a", "lib.olb", "sub"}, "sub is not a regular file\nNo files added\n", 1, std::nullopt},
    {"a path ending in a folder names no member", std::vector<orv::lib::Member>{{"a.obj", A}},
     {{"sub/x.obj", B}}, {"a", "lib.olb", "sub/x.obj", "sub/"},
     "sub/ is not a regular file\nNo files added\n", 1, std::nullopt},
    {"one name not in the library", std::vector<orv::lib::Member>{{"a.obj", A}, {"b.obj", B}}, {},
     {"d", "lib.olb", "a.obj", "q.obj"}, "Library contains no member q.obj\nNo members deleted\n", 1,
     std::nullopt},
    {"no name in the library", std::vector<orv::lib::Member>{{"a.obj", A}}, {},
     {"d", "lib.olb", "b.obj", "A.OBJ"},
     "Library contains no member b.obj\nLibrary contains no member A.OBJ\nNo members matched\n", 1, std::nullopt},
    {"delete from no library", std::nullopt, {}, {"d", "lib.olb", "a.obj"},
     "Can't open 'lib.olb': No such file or directory\n\n", 1, std::nullopt},
    {"an empty library name names no file", std::nullopt, {{"a.obj", A}}, {"a", "", "a.obj"},
     "Can't open '': No such file or directory\n\n", 1, std::nullopt},
};

// Lists only the direct entries of the folder, so a file in a subfolder is represented by that
// subfolder's name. A set makes the comparison independent of directory order, which the standard
// leaves unspecified.
std::set<std::string> top_names(const std::string& folder) {
    std::set<std::string> names;
    // The insert relies on the implicit conversion from path to std::string, which exists only
    // where paths use narrow characters, as on POSIX systems.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// Builds each case in its own folder, runs the program once and compares messages, status, library
// bytes and folder listing. The checks are EXPECT, not ASSERT, so one failing case does not hide
// the later ones, and c.what tells which row failed.
TEST(CommandTable, EveryCase) {
    for (const Case& c : cases) {
        // Created inside the loop so that no case can see a library or file left by the one
        // before.
        orvtest::TempDir dir;
        std::set<std::string> want_names;
        Bytes before;
        if (c.lib) {
            before = library(*c.lib);
            orvtest::write_file(dir.file("lib.olb"), before);
            want_names.insert("lib.olb");
        }
        for (const auto& [path, bytes] : c.files) {
            // Must come before the write, since paths such as lib/greet.obj need their folder. For
            // a plain name the parent is the temporary folder itself, and creating an existing
            // folder is not an error.
            std::filesystem::create_directories(std::filesystem::path(dir.file(path)).parent_path());
            orvtest::write_file(dir.file(path), bytes);
            // Keeps the part before the first slash, to match top_names: lib/greet.obj gives lib.
            // Without a slash, find returns npos and the whole name is kept.
            want_names.insert(path.substr(0, path.find('/')));
        }
        orvtest::RunOptions o;
        // Running inside the folder lets the arguments stay relative, so the expected messages can
        // quote names like lib.olb without the temporary path.
        o.cwd = dir.path();
        auto r = orvtest::run(ORVSTOW_BIN, c.args, o);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        if (c.after) {
            // Needed when the run itself creates the library; if it was there before, the set
            // already holds the name and nothing changes.
            want_names.insert("lib.olb");
            EXPECT_EQ(hex(orvtest::read_bytes(dir.file("lib.olb"))), hex(library(*c.after))) << c.what;
        } else if (c.lib) {
            EXPECT_EQ(hex(orvtest::read_bytes(dir.file("lib.olb"))), hex(before)) << c.what;
        }
        // No temporary file is left, and no library appears from nothing.
        EXPECT_EQ(top_names(dir.path()), want_names) << c.what;
        // The input files must come through unchanged, whether the run succeeded or failed.
        for (const auto& [path, bytes] : c.files) EXPECT_EQ(orvtest::read_bytes(dir.file(path)), bytes) << c.what;
    }
}

}  // namespace
