// A library is never lost or corrupted: replacement by rename, refusal of
// damaged libraries and unfit files, names cut for the directory only.
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "stow_test_support.h"

using orvtest::hex;
using stowtest::Bytes;
using stowtest::library;
using stowtest::module;

namespace {

// Each test sets up files in its own folder, runs orvstow, then compares status, messages, library
// bytes and often the folder's names, so that a stray temporary file fails a test as surely as a
// changed library does. The helper serves the tests that rely on permission bits, which root would
// simply pass over.
class Safety : public stowtest::StowTest {
protected:
    // Runs orvstow as a user whom permission bits stop. As root that is the
    // user nobody through setpriv; returns false with why when impossible.
    bool stow_unprivileged(const std::vector<std::string>& args, orvtest::RunResult& r, std::string& why) {
        if (::geteuid() != 0) {
            r = stow(args);
            return true;
        }
        // An unprivileged caller was handled above with a plain stow(); from here on the process
        // is root and has to shed its rights before orvstow starts.
        const char* setpriv = "/usr/bin/setpriv";
        if (::access(setpriv, X_OK) != 0) {
            why = "running as root and setpriv is not available";
            return false;
        }
        ::chmod(dir.path().c_str(), 0777);
        // The folder was just opened to everyone, as user 65534 must be able to create files in
        // it; otherwise a refusal could come from the test folder itself and not from the bits
        // under test. Clearing the groups keeps root's supplementary groups from granting access.
        std::vector<std::string> a = {"--reuid=65534", "--regid=65534", "--clear-groups", ORVSTOW_BIN};
        a.insert(a.end(), args.begin(), args.end());
        orvtest::RunOptions o;
        o.cwd = dir.path();
        r = orvtest::run(setpriv, a, o);
        // Status 127 or a message beginning with setpriv: is taken to mean that orvstow never ran,
        // so the caller skips instead of judging the result. rfind with position 0 tests the
        // prefix only.
        if (r.status == 127 || r.err.rfind("setpriv:", 0) == 0) {
            why = "cannot run orvstow as nobody: " + r.err;
            return false;
        }
        return true;
    }
};

// The new library is written to a temporary file beside the old one, so a folder with mode 0555
// stops the update although lib.olb itself is writable by all. The failure must come before the
// old library is touched, and leave nothing behind in either folder.
TEST_F(Safety, LibraryThatCannotBeReplacedStaysAsItWas) {
    Bytes a = module(12, 1), b = module(9, 2);
    Bytes old = library({{"a.obj", a}});
    ASSERT_EQ(::mkdir(at("ro").c_str(), 0755), 0);
    put("ro/lib.olb", old);
    ASSERT_EQ(::chmod(at("ro/lib.olb").c_str(), 0666), 0);  // only the folder is in the way
    put("b.obj", b);
    ASSERT_EQ(::chmod(at("ro").c_str(), 0555), 0);
    orvtest::RunResult r;
    std::string why;
    if (!stow_unprivileged({"a", "ro/lib.olb", "b.obj"}, r, why)) GTEST_SKIP() << why;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open 'ro/lib.olb.XXXXXX': Permission denied\n\n");
    EXPECT_EQ(hex(get("ro/lib.olb")), hex(old));
    EXPECT_EQ(folder_names("ro"), std::vector<std::string>{"lib.olb"});
    EXPECT_EQ(folder_names(""), (std::vector<std::string>{"b.obj", "ro"}));
}

// Renaming over a file needs rights on the folder only, so these libraries could be replaced
// although their own bits forbid writing. orvstow has to refuse by itself, for adding and for
// deleting alike, and leave bytes and mode as they were.
TEST_F(Safety, LibraryThatCouldNotBeWrittenInPlaceIsRefused) {
    Bytes old = library({{"a.obj", module(12, 1)}});
    put("b.obj", module(9, 2));
    // A read-only library of one's own, and (as root) another user's library
    // in a folder where anyone may create files.
    struct Case {
        const char* what;
        mode_t mode;
        bool others;
    };
    const Case cases[] = {{"read-only", 0444, false}, {"another user's", 0644, true}};
    for (const Case& c : cases) {
        // Only root can leave a file that belongs to someone other than the user orvstow runs as,
        // so this case is passed over for other users.
        if (c.others && ::geteuid() != 0) continue;
        ::unlink(at("lib.olb").c_str());
        // The file was unlinked first, so each case starts from a new one and inherits neither the
        // owner nor the mode set by the case before.
        put("lib.olb", old);
        ASSERT_EQ(::chmod(at("lib.olb").c_str(), c.mode), 0);
        // As root the file just made belongs to root, while orvstow will run as 65534. Handing it
        // over makes it that user's own file, so that mode 0444 is what forbids writing and not
        // the ownership.
        if (!c.others && ::geteuid() == 0) {
            ASSERT_EQ(::chown(at("lib.olb").c_str(), 65534, 65534), 0);
        }
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"a", "lib.olb", "b.obj"}, {"d", "lib.olb", "a.obj"}}) {
            orvtest::RunResult r;
            std::string why;
            if (!stow_unprivileged(args, r, why)) GTEST_SKIP() << why;
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_EQ(r.err, "Can't replace lib.olb (Permission denied); it is unchanged\n") << c.what;
            EXPECT_EQ(hex(get("lib.olb")), hex(old)) << c.what;
            EXPECT_EQ(orvtest::file_mode(at("lib.olb")), int(c.mode)) << c.what;
            EXPECT_EQ(folder_names(""), (std::vector<std::string>{"b.obj", "lib.olb"})) << c.what;
        }
    }
}

// The unreadable source is met only after a.obj has been copied, as the messages show, so a
// half-made new library exists by then. It must be dropped and the old one kept. Mode 0666 on the
// library makes sure that secret.obj is the only obstacle.
TEST_F(Safety, UnreadableFilesLeaveLibraryAlone) {
    Bytes old = library({{"a.obj", module(12, 1)}});
    put("lib.olb", old);
    ASSERT_EQ(::chmod(at("lib.olb").c_str(), 0666), 0);
    put("secret.obj", module(9, 2));
    ASSERT_EQ(::chmod(at("secret.obj").c_str(), 0), 0);
    orvtest::RunResult r;
    std::string why;
    if (!stow_unprivileged({"a", "lib.olb", "secret.obj"}, r, why)) GTEST_SKIP() << why;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Copying a.obj\nAdding secret.obj\nCan't open 'secret.obj': Permission denied\n\n");
    EXPECT_EQ(hex(get("lib.olb")), hex(old));
    EXPECT_EQ(folder_names(""), (std::vector<std::string>{"lib.olb", "secret.obj"})) << "no temporary file left";

    // An existing library that cannot be read is never started afresh.
    ASSERT_EQ(::chmod(at("lib.olb").c_str(), 0), 0);
    put("b.obj", module(9, 3));
    // The first call has already shown that an unprivileged run is possible here, so a failure now
    // is an error and no reason to skip.
    ASSERT_TRUE(stow_unprivileged({"a", "lib.olb", "b.obj"}, r, why)) << why;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open 'lib.olb': Permission denied\n\n");
    EXPECT_EQ(hex(get("lib.olb")), hex(old));
    // The three names are lib.olb, secret.obj and b.obj; a fourth would be a leftover temporary
    // file.
    EXPECT_EQ(folder_names("").size(), 3u);
}

TEST_F(Safety, LibraryInAFolderThatIsNotThere) {
    Bytes x = module(10, 1);
    put("x.obj", x);
    // No file exists at either path, so each library is announced as new.
    const std::pair<std::string, std::string> cases[] = {
        {"nodir/x.olb", "No such file or directory"},
        {"x.obj/x.olb", "Not a directory"},
    };
    // The second path uses the plain file x.obj as if it were a folder, which gives a different
    // system error from a missing folder. In both, the failure comes when the temporary file
    // beside the library is opened, after the library has been announced.
    for (const auto& [lib, why] : cases) {
        auto r = stow({"a", lib, "x.obj"});
        EXPECT_EQ(r.status, 1) << lib;
        EXPECT_EQ(r.err, "Creating library " + lib + "\nCan't open '" + lib + ".XXXXXX': " + why + "\n\n");
    }
    EXPECT_EQ(hex(get("x.obj")), hex(x));
    EXPECT_EQ(folder_names(""), std::vector<std::string>{"x.obj"});
}

// A rename cannot cross file systems. With the library in /dev/shm and the run started in the test
// folder, the update succeeds only if the temporary file is made on the library's side.
TEST_F(Safety, LibraryOnAnotherFileSystemIsReplaced) {
    // TMPDIR is changed just long enough for TempDir to pick its place, then put back, since the
    // setting belongs to the whole process. An empty value is treated like an unset one and ends
    // up unset.
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", "/dev/shm", 1);
    std::unique_ptr<orvtest::TempDir> other;
    try {
        other = std::make_unique<orvtest::TempDir>();
    } catch (const std::exception&) {
    }
    if (saved.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", saved.c_str(), 1);
    struct stat here, there;
    // A null pointer here means that TempDir threw. Equal device numbers mean both folders share
    // one file system, and then the test would prove nothing.
    if (!other || ::stat(dir.path().c_str(), &here) != 0 || ::stat(other->path().c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";

    Bytes a = module(12, 1), b = module(9, 2);
    std::string lib = other->file("lib.olb");
    orvtest::write_file(lib, library({{"a.obj", a}}));
    put("b.obj", b);
    auto r = stow({"a", lib, "b.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Copying a.obj\nAdding b.obj\n");
    EXPECT_EQ(hex(orvtest::read_bytes(lib)), hex(library({{"a.obj", a}, {"b.obj", b}})));
    EXPECT_EQ(orvtest::file_mode(lib), 0644);
    EXPECT_EQ(folder_names(""), std::vector<std::string>{"b.obj"});
    // The other folder is listed as well, because a temporary file left beside the library would
    // not show in the test folder.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(other->path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"lib.olb"});
}

TEST_F(Safety, FolderNamedLikeTheOldTemporaryFileIsNoObstacle) {
    Bytes a = module(12, 1), b = module(9, 2);
    put("lib.olb", library({{"a.obj", a}}));
    put("b.obj", b);
    ASSERT_EQ(::mkdir(at("orvstow.tmp").c_str(), 0755), 0);
    auto r = stow({"a", "lib.olb", "b.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Copying a.obj\nAdding b.obj\n");
    EXPECT_EQ(hex(get("lib.olb")), hex(library({{"a.obj", a}, {"b.obj", b}})));
    EXPECT_EQ(folder_names(""), (std::vector<std::string>{"b.obj", "lib.olb", "orvstow.tmp"}));
}

// Feeds bytes into a FIFO once a reader opens it; gives up after a few
// seconds so that a run that never opens it cannot hang the test.
void feed_fifo(const std::string& path, Bytes bytes) {
    // A non-blocking open for writing fails on a FIFO as long as it has no reader, so the loop
    // tries again every 10 ms: 500 tries make about 5 seconds.
    for (int tries = 0; tries < 500; ++tries) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            // Non-blocking mode was switched off just before, so the write waits for room in the
            // pipe instead of stopping short. Closing the descriptor afterwards gives the reader
            // its end of file.
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            (void)n;
            ::close(fd);
            return;
        }
        ::usleep(10000);
    }
}

// The library is a link to a FIFO, which orvstow can read but must not swap for a plain file. The
// refusal is the only message, so it comes before any member is copied or deleted.
TEST_F(Safety, LibraryThatIsNotAPlainFileIsNotReplaced) {
    Bytes old = library({{"a.obj", module(12, 1)}, {"b.obj", module(9, 2)}});
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("pipe", at("lib.olb").c_str()), 0);
    put("c.obj", module(6, 3));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"d", "lib.olb", "a.obj"}, {"a", "lib.olb", "c.obj"}}) {
        // Opening a FIFO for reading waits for a writer, so the feeder has to run beside orvstow,
        // with a new one for each run as the contents can be read only once. It is joined before
        // the checks, since a failed ASSERT returns from the test and destroying a thread not yet
        // joined ends the process.
        std::thread writer(feed_fifo, at("pipe"), old);
        auto r = stow(args);
        writer.join();
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "Library lib.olb is not a regular file; it is not replaced\n") << args[0];
        // lstat looks at the link itself and stat at what it points to; both must have outlived
        // the run.
        struct stat st;
        ASSERT_EQ(::lstat(at("lib.olb").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << args[0];
        ASSERT_EQ(::stat(at("lib.olb").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << args[0];
    }
    // Reading it is harmless.
    std::thread writer(feed_fifo, at("pipe"), old);
    auto r = stow({"l", "lib.olb"});
    writer.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  Library lib.olb\n  ------------  -----\n  a.obj            12\n  b.obj            10\n");
}

// A library made through the leftover file would take over its mode 0600. The 0644 expected here
// is 0666 less a umask of 022, the mode of a file newly created.
TEST_F(Safety, LeftoverTemporaryFileDoesNotSetTheMode) {
    put("orvstow.tmp", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(at("orvstow.tmp").c_str(), 0600), 0);
    put("a.obj", module(5, 1));
    auto r = stow({"a", "lib.olb", "a.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(get("lib.olb")), hex(library({{"a.obj", module(5, 1)}})));
    EXPECT_EQ(orvtest::file_mode(at("lib.olb")), 0644);
}

// Writing through orvstow.tmp would overwrite victim by way of the link, and a change of mode
// could reach it the same way, so both its contents and its mode are checked.
TEST_F(Safety, LinksWhereTemporaryFilesUsedToBeAreNotFollowed) {
    Bytes victim = {'k', 'e', 'e', 'p'};
    put("victim", victim);
    ASSERT_EQ(::chmod(at("victim").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("victim", at("orvstow.tmp").c_str()), 0);
    put("a.obj", module(5, 1));
    auto r = stow({"a", "lib.olb", "a.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(get("lib.olb")), hex(library({{"a.obj", module(5, 1)}})));
    EXPECT_EQ(get("victim"), victim);
    EXPECT_EQ(orvtest::file_mode(at("victim")), 0600);
}

// Here the name orvstow.tmp belongs to the user's own files: first to the library being updated,
// then to a file being added. A run that used that name for its own output would destroy its input
// before reading it.
TEST_F(Safety, SourcesNamedLikeTheTemporaryFileSurvive) {
    Bytes a = module(12, 1), b = module(9, 2), c = module(7, 3);
    put("orvstow.tmp", library({{"a.obj", a}}));
    put("b.obj", b);
    auto r = stow({"a", "orvstow.tmp", "b.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(get("orvstow.tmp")), hex(library({{"a.obj", a}, {"b.obj", b}})));

    // An added file of that name keeps its contents too.
    put("x.olb", library({}));
    put("orvstow.tmp", c);
    r = stow({"a", "x.olb", "orvstow.tmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Adding orvstow.tmp\n");
    EXPECT_EQ(hex(get("x.olb")), hex(library({{"orvstow.tmp", c}})));
    EXPECT_EQ(hex(get("orvstow.tmp")), hex(c));
    // The three are orvstow.tmp, b.obj and x.olb. The sum adds 1 for each regular file and 0 for
    // anything else.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += bool(e.is_regular_file());
    EXPECT_EQ(files, 3u) << "no temporary file is left behind";
}

TEST_F(Safety, LongAndSpacedNamesAreReadAsTyped) {
    Bytes lng = module(20, 1), spaced = module(14, 2);
    put("averylongname.obj", lng);
    put("my file.obj", spaced);
    // Files under the cut names, which must not be copied instead.
    put("averylongnam", module(5, 8));
    // The decoys differ from the real files in size and seed, so a run that opened a file by its
    // cut name would store other bytes and fail the comparison.
    put("my", module(6, 9));
    auto r = stow({"a", "l.olb", "averylongname.obj", "my file.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Creating library l.olb\nAdding averylongnam\nAdding my file.obj\n");
    Bytes want = library({{"averylongname.obj", lng}, {"my file.obj", spaced}});
    // The first directory entry starts at byte 8 with a name of 12 bytes, so averylongname.obj is
    // kept as averylongnam. The name my file.obj has 11 characters and fits whole.
    EXPECT_EQ(hex(Bytes(want.begin() + 8, want.begin() + 20)), hex(Bytes{'a', 'v', 'e', 'r', 'y', 'l', 'o', 'n',
                                                                          'g', 'n', 'a', 'm'}));
    EXPECT_EQ(hex(get("l.olb")), hex(want));

    // Deleting matches the cut names, by the long name too; a name with a
    // blank is one name, never the part before the blank.
    r = stow({"d", "l.olb", "averylongname.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Deleting averylongnam\nCopying my file.obj\n");
    r = stow({"d", "l.olb", "my"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Library contains no member my\nNo members matched\n");
    // Since my and my file.obj are different names, this adds a second member and does not replace
    // the first.
    r = stow({"a", "l.olb", "my"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Copying my file.obj\nAdding my\n");
    EXPECT_EQ(hex(get("l.olb")), hex(library({{"my file.obj", spaced}, {"my", module(6, 9)}})));
    r = stow({"d", "l.olb", "my file.obj"});
    EXPECT_EQ(r.err, "Deleting my file.obj\nCopying my\n");
    EXPECT_EQ(hex(get("l.olb")), hex(library({{"my", module(6, 9)}})));
}

// A file that is no object module (shorter than its 10-byte header, or
// not beginning with FD FD) never becomes a member, nor does the library
// itself under any name: the library stays as it was.
TEST_F(Safety, FilesThatAreNoObjectModulesAreRefused) {
    Bytes old = library({{"a.obj", module(12, 1)}});
    Bytes ten = module(10, 2);
    // These are 11 bytes, more than a header needs, so the file is refused for how it begins and
    // not for its length.
    put("main.s", Bytes{'\t', 'n', 'o', 'p', '\n', '\t', 'r', 't', 's', '\n', '\n'});
    // Cut from 10 bytes to 9 right after this, the file still begins like a module but is one byte
    // short of a header, so only the length check can refuse it.
    put("short.obj", module(10, 3));
    ::truncate(at("short.obj").c_str(), 9);
    put("ten.obj", ten);
    put("x.olb", library({}));
    // The link gives the library a second name, and the case below adds ./ in front. Comparing
    // names as text would miss it; the files themselves have to be compared.
    ASSERT_EQ(::symlink("lib.olb", at("link.olb").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"a", "lib.olb", "main.s"}, "main.s is not an object module\nNo files added\n"},
        {{"a", "lib.olb", "short.obj", "ten.obj"}, "short.obj is not an object module\nNo files added\n"},
        {{"a", "lib.olb", "x.olb"}, "x.olb is not an object module\nNo files added\n"},
        {{"a", "lib.olb", "ten.obj", "lib.olb"}, "lib.olb is the library itself\nNo files added\n"},
        {{"a", "lib.olb", "./link.olb"}, "./link.olb is the library itself\nNo files added\n"},
        {{"a", "new.olb", "main.s"}, "Creating library new.olb\nmain.s is not an object module\nNo files added\n"},
    };
    // The library is written anew for each case, so none depends on the one before. Where ten.obj
    // stands beside an unfit file it is not added either: one refusal stops the whole run. For
    // new.olb the announcement is printed but no file may appear.
    for (const Case& c : cases) {
        put("lib.olb", old);
        auto r = stow(c.args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(hex(get("lib.olb")), hex(old)) << what;
        EXPECT_FALSE(exists("new.olb")) << what;
    }
    // A file of just a header is a module.
    auto r = stow({"a", "lib.olb", "ten.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(get("lib.olb")), hex(library({{"a.obj", module(12, 1)}, {"ten.obj", ten}})));
}

// The limit is tested from both sides: 65536 bytes are refused and 65535 accepted. Checking goes
// on after the first unfit file, so big.obj and sub are both reported in one run, and a good file
// named beside a bad one does not get a library created.
TEST_F(Safety, UnfitFilesAreRefused) {
    put("big.obj", module(65536, 1));
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    auto r = stow({"a", "l.olb", "big.obj", "sub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Creating library l.olb\nbig.obj is too big to be a member (65536 bytes; at most 65535)\n"
              "sub is not a regular file\nNo files added\n");
    EXPECT_FALSE(exists("l.olb"));

    Bytes ok = module(65535, 2);
    put("ok.obj", ok);
    r = stow({"a", "l.olb", "big.obj", "ok.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Creating library l.olb\nbig.obj is too big to be a member (65536 bytes; at most 65535)\n"
              "No files added\n");
    EXPECT_FALSE(exists("l.olb"));
    r = stow({"a", "l.olb", "ok.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(get("l.olb"), library({{"ok.obj", ok}}));
}

// Kernel files whose recorded size differs from what a read returns: they
// hold no object module, and are refused before anything is copied.
TEST_F(Safety, FileWhoseSizeDoesNotHoldIsRefused) {
    struct Case {
        std::string path;
        std::string message;
    };
    std::vector<Case> cases;
    // Files under /proc report a size of 0 yet return text when read.
    if (orvtest::file_exists("/proc/self/status"))
        cases.push_back({"/proc/self/status", "/proc/self/status is not an object module\nNo files added\n"});
    for (const char* p : {"/sys/power/state", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        struct stat st;
        std::ifstream f(p, std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(f), {});
        // This wants the opposite mismatch, a recorded size larger than the text that can be read.
        // Sizes of 65536 and up are left out, because those would be refused as too big before the
        // contents mattered. The first file that fits is enough.
        if (::stat(p, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536 && !text.empty() &&
            std::size_t(st.st_size) > text.size()) {
            cases.push_back({p, std::string(p) + " is not an object module\nNo files added\n"});
            break;
        }
    }
    if (cases.empty()) GTEST_SKIP() << "no file here whose size and contents disagree";
    Bytes old = library({{"a.obj", module(12, 1)}});
    for (const Case& c : cases) {
        put("lib.olb", old);
        auto r = stow({"a", "lib.olb", c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        // Only the end of the output is compared, so lines before the refusal are allowed. The
        // size check comes first because substr throws when its start lies beyond the end of the
        // string.
        ASSERT_GE(r.err.size(), c.message.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message);
        EXPECT_EQ(hex(get("lib.olb")), hex(old)) << c.path;
    }
}

TEST_F(Safety, NonLibrariesAndDamagedLibrariesAreLeftAlone) {
    // The cuts below are counted from this layout: 8 bytes, then 14 for each directory entry, then
    // the members.
    Bytes two = library({{"a.obj", module(12, 1)}, {"b.obj", module(9, 2)}});
    struct Case {
        std::string what;
        Bytes contents;
        std::string message;
    };
    const std::string not_lib = "x.olb is not a library\n";
    const std::string in_dir = "Library x.olb is damaged: it ends inside its directory\n";
    // Contents that do not begin as a library get one message, those that do but end early
    // another. The directory cut keeps 8 + 14 + 5 = 27 bytes, one whole entry and part of the
    // second. The first member cut keeps 8 + 28 + 11 = 47, one byte short of the 12 of a.obj.
    const Case cases[] = {
        {"text", Bytes{'h', 'i', '\n'}, not_lib},
        {"empty file", Bytes{}, not_lib},
        {"one byte", Bytes{0xFC}, not_lib},
        {"object module", module(10, 3), not_lib},
        {"header cut", Bytes{0xFC, 0xFC, 0x01, 0x00}, in_dir},
        {"directory cut", Bytes(two.begin(), two.begin() + 8 + 14 + 5), in_dir},
        {"first member cut", Bytes(two.begin(), two.begin() + 8 + 28 + 11),
         "Library x.olb is damaged: it ends inside member a.obj\n"},
        {"last member cut", Bytes(two.begin(), two.end() - 1),
         "Library x.olb is damaged: it ends inside member b.obj\n"},
    };
    put("x.obj", module(6, 4));
    const std::string heading = "  Library x.olb\n  ------------  -----\n";
    const std::string one = "  a.obj            12\n", both = one + "  b.obj            10\n";
    // What the list shows before it reports the damage: what the directory holds.
    const std::string listed[] = {"", "", "", "", heading, heading + one, heading + both, heading + both};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"a", "x.olb", "x.obj"}, {"d", "x.olb", "a.obj"}, {"l", "x.olb"}}) {
            // Each command gets a fresh copy, so damage done by one could not be hidden or passed
            // on by the next.
            put("x.olb", c.contents);
            auto r = stow(args);
            EXPECT_EQ(r.status, 1) << c.what << " " << args[0];
            EXPECT_EQ(r.err, c.message) << c.what << " " << args[0];
            EXPECT_EQ(r.out, args[0] == "l" ? listed[i] : "") << c.what << " " << args[0];
            EXPECT_EQ(hex(get("x.olb")), hex(c.contents)) << c.what << " " << args[0];
            EXPECT_FALSE(exists("orvstow.tmp")) << c.what << " " << args[0];
        }
    }
    // A folder can be opened but holds no library, and must be refused with a message of its own
    // kind instead of a read error.
    ASSERT_EQ(::mkdir(at("adir").c_str(), 0755), 0);
    auto r = stow({"a", "adir", "x.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "adir is not a library\n");
}

TEST_F(Safety, MemberCountCannotOverflow) {
    // 65535 is the largest number 16 bits can hold, so one member more would make the count wrap
    // to 0. The members are empty and their names, m0 to m65534, stay within 12 characters, so
    // none are cut into duplicates.
    std::vector<orv::lib::Member> members(65535);
    for (std::size_t i = 0; i < members.size(); ++i) members[i].name = "m" + std::to_string(i);
    Bytes full = library(members);
    put("full.olb", full);
    put("x.obj", module(6, 1));
    auto r = stow({"a", "full.olb", "x.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Too many members: a library holds at most 65535\n");
    EXPECT_EQ(get("full.olb"), full);

    // Replacing a member keeps the count and is allowed.
    put("m7", module(6, 1));
    r = stow({"a", "full.olb", "m7"});
    EXPECT_EQ(r.status, 0);
    // A replaced member does not keep its place: the old m7, at index 7, goes away and the new one
    // is put at the end.
    members.erase(members.begin() + 7);
    members.push_back({"m7", module(6, 1)});
    EXPECT_EQ(get("full.olb"), library(members));
}

}  // namespace

namespace {

// Renaming onto lib.olb itself would turn the link into a plain file and leave real/lib.olb out of
// date. The update has to follow the link, work in the folder real, and keep the old library's
// mode of 0600.
TEST_F(Safety, SymlinkedLibraryIsUpdatedWhereItPoints) {
    Bytes a = module(12, 1), b = module(9, 2);
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    put("real/lib.olb", library({{"a.obj", a}}));
    ASSERT_EQ(::chmod(at("real/lib.olb").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("real/lib.olb", at("lib.olb").c_str()), 0);
    put("b.obj", b);
    auto r = stow({"a", "lib.olb", "b.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Copying a.obj\nAdding b.obj\n");
    struct stat st;
    ASSERT_EQ(::lstat(at("lib.olb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(hex(get("real/lib.olb")), hex(library({{"a.obj", a}, {"b.obj", b}})));
    EXPECT_EQ(orvtest::file_mode(at("real/lib.olb")), 0600);
    EXPECT_EQ(folder_names("real"), std::vector<std::string>{"lib.olb"});

    // A link to a library not made yet: the library is made where it points.
    ASSERT_EQ(::symlink("real/new.olb", at("new.olb").c_str()), 0);
    r = stow({"a", "new.olb", "b.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(get("real/new.olb")), hex(library({{"b.obj", b}})));
    // The link must still be a link after its target has come into being.
    ASSERT_EQ(::lstat(at("new.olb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Safety, NewLibraryModeIsLessTheUmask) {
    put("a.obj", module(5, 1));
    // The umask is passed on to the orvstow process, where 0666 less 027 gives 0640. It holds for
    // the whole test process too, so it is put back before the first check.
    mode_t saved = ::umask(027);
    auto r = stow({"a", "lib.olb", "a.obj"});
    ::umask(saved);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(orvtest::file_mode(at("lib.olb")), 0640);
}

}  // namespace
