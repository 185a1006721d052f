// The four commands: messages, streams, exit statuses and library bytes.
#include "stow_test_support.h"

using orvtest::hex;
using stowtest::Bytes;
using stowtest::library;
using stowtest::module;

namespace {

// Tests write input files with put, run the program with stow, and check its status and streams.
// Library contents are mostly compared with the output of library(), so the expected layout is
// kept in that helper. The few tests that touch raw bytes count on an 8-byte header followed by
// 14-byte directory entries, each starting with a 12-character name.
class Commands : public stowtest::StowTest {};

TEST_F(Commands, AddCreatesNewLibrary) {
    Bytes x = module(19, 1);
    put("x.obj", x);
    auto r = stow({"a", "new.olb", "x.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Creating library new.olb\nAdding x.obj\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(hex(get("new.olb")), hex(library({{"x.obj", x}})));
    EXPECT_EQ(orvtest::file_mode(at("new.olb")), 0644);
    // The working file must be gone once the run has succeeded.
    EXPECT_FALSE(exists("orvstow.tmp"));
}

TEST_F(Commands, ReplacingMovesMemberToTheEnd) {
    Bytes a = module(12, 1), x = module(20, 2), b = module(15, 3), x2 = module(30, 4);
    put("old.olb", library({{"a.obj", a}, {"x.obj", x}, {"b.obj", b}}));
    put("x.obj", x2);
    auto r = stow({"A", "old.olb", "x.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Copying a.obj\nReplacing x.obj\nCopying b.obj\nAdding x.obj\n");
    EXPECT_EQ(hex(get("old.olb")), hex(library({{"a.obj", a}, {"b.obj", b}, {"x.obj", x2}})));
    EXPECT_EQ(orvtest::file_mode(at("old.olb")), 0644);
}

// The library holds no y.obj, so the Replacing line refers to the first y.obj on the command line.
// The later mention wins, which puts y.obj after z.obj.
TEST_F(Commands, SameFileTwiceYieldsOneMember) {
    Bytes a = module(12, 1), y = module(9, 2), z = module(11, 3);
    put("lib.olb", library({{"a.obj", a}}));
    put("y.obj", y);
    put("z.obj", z);
    auto r = stow({"add", "lib.olb", "y.obj", "z.obj", "y.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Copying a.obj\nReplacing y.obj\nAdding z.obj\nAdding y.obj\n");
    EXPECT_EQ(hex(get("lib.olb")), hex(library({{"a.obj", a}, {"z.obj", z}, {"y.obj", y}})));
}

TEST_F(Commands, NamesAreComparedExactly) {
    Bytes x = module(10, 1), up = module(11, 2), twelve = module(13, 4);
    put("lib.olb", library({{"x.obj", x}}));
    put("X.OBJ", up);
    put("abcdefgh.obj", twelve);
    auto r = stow({"a", "lib.olb", "X.OBJ", "abcdefgh.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Copying x.obj\nAdding X.OBJ\nAdding abcdefgh.obj\n");
    Bytes want = library({{"x.obj", x}, {"X.OBJ", up}, {"abcdefgh.obj", twelve}});
    // Once the file is known to equal want, the raw name can be checked in want itself. The third
    // entry starts at 8 + 2 * 14 = 36, so its name takes bytes 36 to 47.
    EXPECT_EQ(hex(get("lib.olb")), hex(want));
    // A 12-character name fills its field: no space, no zero byte.
    EXPECT_EQ(hex(Bytes(want.begin() + 8 + 2 * 14, want.begin() + 8 + 2 * 14 + 12)),
              hex(Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', '.', 'o', 'b', 'j'}));

    // Deleting must find a name that fills all 12 characters and so has no padding or terminator
    // to mark its end.
    r = stow({"d", "lib.olb", "X.OBJ", "abcdefgh.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Copying x.obj\nDeleting X.OBJ\nDeleting abcdefgh.obj\n");
    EXPECT_EQ(hex(get("lib.olb")), hex(library({{"x.obj", x}})));
}

TEST_F(Commands, DeleteFirstMemberMovesTheRestForward) {
    Bytes a = module(42, 1), b = module(19, 2), c = module(7, 3);
    put("lib.olb", library({{"a.obj", a}, {"b.obj", b}, {"c.obj", c}}));
    auto r = stow({"D", "lib.olb", "a.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Deleting a.obj\nCopying b.obj\nCopying c.obj\n");
    EXPECT_EQ(hex(get("lib.olb")), hex(library({{"b.obj", b}, {"c.obj", c}})));
}

// The names are given as b, a but reported as a, b, because deletion walks the library and not the
// arguments. Removing the last member keeps the file, reduced to its 8-byte header.
TEST_F(Commands, DeletingEveryMemberLeavesEmptyLibrary) {
    put("lib.olb", library({{"a.obj", module(5, 1)}, {"b.obj", module(6, 2)}}));
    auto r = stow({"delete", "lib.olb", "b.obj", "a.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Deleting a.obj\nDeleting b.obj\n");
    EXPECT_EQ(hex(get("lib.olb")), "FC FC 01 00 00 00 00 00");
    EXPECT_EQ(orvtest::file_mode(at("lib.olb")), 0644);
}

TEST_F(Commands, ListPrintsDirectoryOnStdout) {
    // Raw directory fields: a padded name, a full 12-character name and one
    // with a zero byte inside, which ends the printed text.
    Bytes lib = library({{"start.obj", module(42, 1)}, {"abcdefgh.obj", Bytes{}}, {"io.obj", Bytes{0xFD, 0xFD, 3}}});
    // Offset 38 is the third character of the third name, the dot of io.obj, so the text ends
    // after io. The list right-aligns names in 12 columns: start.obj looks left-aligned only
    // because its stored padding is printed too, while io has lost its padding and moves right.
    lib[8 + 2 * 14 + 2] = 0;
    put("lib.olb", lib);
    // Names after the library neither filter the list nor cause an error.
    auto r = stow({"L", "lib.olb", "ignored"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "  Library lib.olb\n"
              "  ------------  -----\n"
              "  start.obj        42\n"
              "  abcdefgh.obj      0\n"
              "            io      3\n");
    // Listing must not rewrite the file, not even to tidy the odd name.
    EXPECT_EQ(hex(get("lib.olb")), hex(lib));

    // The member shown as io is matched as io.
    r = stow({"d", "lib.olb", "io"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Copying start.obj\nCopying abcdefgh.obj\nDeleting io\n");
    EXPECT_EQ(hex(get("lib.olb")), hex(library({{"start.obj", module(42, 1)}, {"abcdefgh.obj", Bytes{}}})));
}

// 65535 is the largest unsigned 16-bit value. It would print as -1 if the size were read as
// signed, and its five digits fill the size column exactly.
TEST_F(Commands, ListShowsLargestMemberSize) {
    put("lib.olb", library({{"big.obj", module(65535, 1)}}));
    auto r = stow({"list", "lib.olb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  Library lib.olb\n  ------------  -----\n  big.obj       65535\n");
}

// An empty library is a valid one: the status is 0 and nothing goes to standard error.
TEST_F(Commands, ListOfEmptyLibraryPrintsOnlyHeadings) {
    put("e.olb", library({}));
    auto r = stow({"l", "e.olb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  Library e.olb\n  ------------  -----\n");
    EXPECT_EQ(r.err, "");
}

// Unlike the other commands, this one needs no library argument, and one that is given is neither
// opened nor created.
TEST_F(Commands, VersionWithOrWithoutLibraryArgument) {
    const std::vector<std::string> cases[] = {
        {"V", "whatever"}, {"v"}, {"version", "x.olb", "y"}, {"--version"}, {"--version", "x.olb"}};
    for (const auto& args : cases) {
        auto r = stow(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, "Orvstow v 1.1 [*nix]\n") << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
    EXPECT_FALSE(exists("whatever"));
}

TEST_F(Commands, HelpShowsEveryCommandOnStdout) {
    auto r = stow({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Calling rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("Usage: orvstow COMMAND LIBRARY [NAME...]\n", 0), 0u) << r.out;
    // The leading newline in each item makes it match only at the start of a line, not inside some
    // other description.
    for (const char* item : {"\n  a LIBRARY FILE...", "\n  d LIBRARY MEMBER...", "\n  l LIBRARY ", "\n  v ",
                             "\n  --help ", "\n  --version "})
        EXPECT_NE(r.out.find(item), std::string::npos) << item;
    // Only the exact words are options; anything else beginning with '-' is not.
    r = stow({"--helpme", "x.olb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "I don't understand option '-'\n");
}

TEST_F(Commands, UsageAndOpenErrorsAreFatal) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The rows also fix the order of the checks. x.olb does not exist, yet "x x.olb" complains
    // about the option and "d x.olb" about the missing names, so both are checked before the
    // library is opened. A command without a library gets the usage line.
    const Case cases[] = {
        {{}, "Try orvstow <A D L V> <file>\n"},
        {{"l"}, "Try orvstow <A D L V> <file>\n"},
        {{"a"}, "Try orvstow <A D L V> <file>\n"},
        {{"-a", "x.olb", "x.obj"}, "I don't understand option '-'\n"},
        {{"x", "x.olb"}, "I don't understand option 'x'\n"},
        {{"c", "x.olb"}, "I don't understand option 'c'\n"},
        {{"a", "x.olb"}, "Add what files?\n"},
        {{"d", "x.olb"}, "Delete what files?\n"},
        {{"d", "none.olb", "a.obj"}, "Can't open 'none.olb': No such file or directory\n\n"},
        {{"l", "none.olb"}, "Can't open 'none.olb': No such file or directory\n\n"},
    };
    for (const Case& c : cases) {
        auto r = stow(c.args);
        // The first row has no arguments, and indexing an empty vector would be undefined.
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    // A rejected add must not leave a new library behind, and a failed open must not create the
    // file.
    EXPECT_FALSE(exists("x.olb"));
    EXPECT_FALSE(exists("none.olb"));
}

}  // namespace
