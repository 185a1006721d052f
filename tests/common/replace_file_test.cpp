// ReplaceFile: outputs are replaced by rename from a unique temporary file
// beside their real target, or left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace_file.h"
#include "test_support.h"

using orvtest::Bytes;
using orvtest::TempDir;

namespace {

// Every name in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    // directory_iterator gives entries in no fixed order, so only the sort lets a test compare the
    // result with a literal list. A temporary file left behind shows up as one name too many.
    std::sort(names.begin(), names.end());
    return names;
}

// stat follows symbolic links, so this is the number of the file at the end of them, or 0 when
// there is none. The tests use it to tell a file swapped by rename from one rewritten in place.
ino_t inode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void write_new(orv::ReplaceFile& f, const Bytes& bytes) { f.out().write_block(bytes.data(), bytes.size()); }

// Pins the process-wide umask at 027, so the modes the tests expect do not depend on who runs
// them: a new file asked for with 0644 gets 0644 & ~027 = 0640. TearDown must put the old mask
// back, or later tests in the same process would inherit this one.
class Umask : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ::umask(027); }
    void TearDown() override { ::umask(saved_); }
    TempDir dir;

private:
    mode_t saved_ = 0;
};

TEST_F(Umask, NewFileGetsModeLessUmaskAndNothingElseIsLeft) {
    std::string out = dir.file("a.obj");
    {
        // The inner scope ends before the final checks, so the destructor has run by then and
        // anything it should have cleaned up is really gone.
        orv::ReplaceFile f(out, 0644);
        EXPECT_EQ(f.target(), out);
        EXPECT_FALSE(f.direct());
        // rfind with position 0 can only match at the start, which makes this a prefix test. The
        // prefix holds the whole output path, so the temporary is in the same folder, where rename
        // does not have to cross file systems.
        EXPECT_EQ(f.temp_path().rfind(out + ".", 0), 0u) << f.temp_path();
        EXPECT_FALSE(orvtest::file_exists(out)) << "nothing at the output before commit";
        write_new(f, {1, 2, 3});
        // Both bytes of the word are the same, so the expected contents hold for either byte
        // order.
        f.out().put_word(0xFCFC);
        f.commit();
    }
    EXPECT_EQ(orvtest::read_bytes(out), (Bytes{1, 2, 3, 0xFC, 0xFC}));
    EXPECT_EQ(orvtest::file_mode(out), 0640);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.obj"});
}

TEST_F(Umask, ExistingFileKeepsItsModeAndIsReplacedWhole) {
    std::string out = dir.file("lib.olb");
    // Six old bytes against one new one: an overwrite that forgot to truncate would leave a tail
    // of nines.
    orvtest::write_file(out, Bytes{9, 9, 9, 9, 9, 9});
    // 0604 differs from every mode a fresh file could end up with here: the requested 0644 less
    // the umask is 0640, and 0604 less the umask would be 0600. Finding 0604 afterwards means the
    // old mode was carried over exactly.
    ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
    ino_t before = inode(out);
    {
        orv::ReplaceFile f(out, 0644);
        write_new(f, {7});
        EXPECT_EQ(orvtest::read_bytes(out), (Bytes{9, 9, 9, 9, 9, 9})) << "old file untouched while writing";
        f.commit();
    }
    EXPECT_EQ(orvtest::read_bytes(out), Bytes{7});
    EXPECT_EQ(orvtest::file_mode(out), 0604);
    // The old and the new file exist side by side until the rename, so they cannot share an inode
    // number; a different one shows the file was replaced and not rewritten.
    EXPECT_NE(inode(out), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"lib.olb"});
}

TEST_F(Umask, UncommittedOrDiscardedLeavesTheOldFile) {
    std::string out = dir.file("x.bin");
    orvtest::write_file(out, Bytes{1});
    {
        orv::ReplaceFile f(out, 0744);
        write_new(f, Bytes(100000, 5));  // more than one buffer: reaches the file
        // The old output and the temporary, which must both be there while the writing goes on.
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
    }
    {
        orv::ReplaceFile f(out, 0744);
        write_new(f, {2});
        f.discard();
        f.commit();  // nothing left to commit
    }
    EXPECT_EQ(orvtest::read_bytes(out), Bytes{1});
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x.bin"});

    // No output before: none after.
    { orv::ReplaceFile f(dir.file("new.bin"), 0744); }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x.bin"});
}

TEST_F(Umask, SymbolicLinksAreFollowedAndStay) {
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("work").c_str(), 0755), 0);
    orvtest::write_file(dir.file("real/lib.olb"), Bytes{1});
    ASSERT_EQ(::chmod(dir.file("real/lib.olb").c_str(), 0600), 0);
    // work/lib.olb -> hop -> real/lib.olb, both relative to their folders.
    ASSERT_EQ(::symlink("hop", dir.file("work/lib.olb").c_str()), 0);
    ASSERT_EQ(::symlink("../real/lib.olb", dir.file("work/hop").c_str()), 0);
    {
        orv::ReplaceFile f(dir.file("work/lib.olb"), 0644);
        // The target is put together as text, each relative link being joined to the folder that
        // holds it: work/lib.olb leads to work/hop, and that to work/../real/lib.olb. The ".." is
        // not folded away, so the expected string keeps it.
        EXPECT_EQ(f.target(), dir.file("work/../real/lib.olb"));
        // The temporary belongs beside the real file and not beside the link, since renaming over
        // the link's own name would destroy the link.
        EXPECT_EQ(f.temp_path().rfind(dir.file("work/../real/lib.olb."), 0), 0u) << f.temp_path();
        write_new(f, {2, 2});
        f.commit();
    }
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat(dir.file("work/lib.olb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(orvtest::read_bytes(dir.file("real/lib.olb")), (Bytes{2, 2}));
    EXPECT_EQ(orvtest::file_mode(dir.file("real/lib.olb")), 0600);
    EXPECT_EQ(names_in(dir.file("real")), std::vector<std::string>{"lib.olb"});
    EXPECT_EQ(names_in(dir.file("work")), (std::vector<std::string>{"hop", "lib.olb"}));

    // A dangling link gets its target created.
    ASSERT_EQ(::symlink("real/made.obj", dir.file("dangling").c_str()), 0);
    {
        orv::ReplaceFile f(dir.file("dangling"), 0644);
        write_new(f, {3});
        f.commit();
    }
    EXPECT_EQ(orvtest::read_bytes(dir.file("real/made.obj")), Bytes{3});
    // The target did not exist, so it counts as a new file and gets 0644 less the umask, unlike
    // the 0600 kept above.
    EXPECT_EQ(orvtest::file_mode(dir.file("real/made.obj")), 0640);
}

TEST(ReplaceFile, RefusalsNameTheFileAndTheReason) {
    TempDir dir;
    // A link to itself can never be resolved, which gives ELOOP.
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    struct Case {
        std::string path;
        std::string file;
        int error;
        orv::replace_stage stage;
    };
    // The file named in the error is not always the path passed in. For a missing folder it is the
    // temporary's name pattern, its X's still unfilled because no such file could be made. The
    // stage tells how far the constructor got.
    const Case cases[] = {
        {dir.file("loop"), dir.file("loop"), ELOOP, orv::replace_stage::resolve},
        {dir.file("folder"), dir.file("folder"), EISDIR, orv::replace_stage::in_place},
        {dir.file("nowhere/x.obj"), dir.file("nowhere/x.obj.XXXXXX"), ENOENT, orv::replace_stage::create},
        {"", "", ENOENT, orv::replace_stage::create},
    };
    for (const Case& c : cases) {
        try {
            orv::ReplaceFile f(c.path, 0644);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const orv::replace_error& e) {
            EXPECT_EQ(e.file, c.file);
            EXPECT_EQ(e.error, c.error) << c.path;
            EXPECT_EQ(e.stage, c.stage) << c.path;
            EXPECT_EQ(std::string(e.what()), c.file + ": " + std::strerror(c.error));
        }
    }
}

// Runs f in a child process as an ordinary user (as root: the user nobody)
// and returns its exit status, or -1 when no such child can be made.
int as_ordinary_user(const std::function<int()>& f) {
    // The child leaves through _exit, which runs no destructors or exit handlers, so the TempDir
    // it shares with its parent is not deleted under the parent's feet. A child ended by a signal
    // also counts as -1.
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The order matters: groups and group id have to go first, because once setuid has given
        // up root the other two calls would be refused. Status 100 is kept for a failure here, so
        // f must not return it.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(f());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ReplaceFile, FileThatCouldNotBeWrittenInPlaceIsRefused) {
    TempDir dir;
    // The folder is open to everybody, so the ordinary user could create a temporary and rename it
    // over the output. The refusal must then come from the read-only file itself.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string out = dir.file("ro.olb");
    orvtest::write_file(out, Bytes{1});
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    // The child can only report through its exit status: 0 for the right refusal, 1 when the file
    // was accepted, 2 for an error with other details.
    int status = as_ordinary_user([&] {
        try {
            orv::ReplaceFile f(out, 0644);
            return 1;
        } catch (const orv::replace_error& e) {
            return e.file == out && e.error == EACCES && e.stage == orv::replace_stage::in_place ? 0 : 2;
        }
    });
    if (status == 100 || status == -1) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(orvtest::read_bytes(out), Bytes{1});
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ro.olb"});
}

TEST(ReplaceFile, FailedRenameKeepsTheNewContentsInTheTemporaryFile) {
    TempDir dir;
    std::string out = dir.file("x.obj");
    std::string temp;
    {
        orv::ReplaceFile f(out, 0644);
        // The name is copied out because the temporary is read again after f has been destroyed.
        temp = f.temp_path();
        write_new(f, {4, 5});
        // Something else takes the name meanwhile, as a folder with contents.
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        orvtest::write_file(out + "/keep", Bytes{6});
        try {
            f.commit();
            ADD_FAILURE() << "rename over a folder succeeded";
        } catch (const orv::replace_error& e) {
            EXPECT_EQ(e.file, temp);
            EXPECT_EQ(e.error, EISDIR);
            EXPECT_EQ(e.stage, orv::replace_stage::rename);
        }
    }
    // f is gone by now, yet the temporary is still there: after a failed rename it holds the only
    // copy of the new contents, so the destructor must not delete it.
    EXPECT_EQ(orvtest::read_bytes(temp), (Bytes{4, 5}));
    EXPECT_EQ(orvtest::read_bytes(out + "/keep"), Bytes{6});
}

TEST(ReplaceFile, DevicesAreWrittenDirectly) {
    orv::ReplaceFile f("/dev/null", 0644);
    EXPECT_TRUE(f.direct());
    EXPECT_EQ(f.temp_path(), "");
    write_new(f, {1, 2});
    f.commit();
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    // Had the output been replaced by rename, a regular file would now stand where the device was,
    // which could really happen when the tests run as root.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(RemoveOutput, RemovesFilesAndLinksOnly) {
    TempDir dir;
    orvtest::write_file(dir.file("stale.obj"), Bytes{1});
    orvtest::write_file(dir.file("target"), Bytes{2});
    ASSERT_EQ(::symlink("target", dir.file("link.obj").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    for (const char* name : {"stale.obj", "link.obj", "pipe", "folder", "missing.obj", "stale.obj/x"})
        EXPECT_EQ(orv::remove_output(dir.file(name)), 0) << name;
    // The link is gone but the file it pointed to stays, so the removal acts on the name itself.
    // The pipe and the folder are passed over, yet still give 0, as does a name that does not
    // exist.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "pipe", "target"}));
    EXPECT_EQ(orv::remove_output("/dev/null"), 0);
    EXPECT_TRUE(orvtest::file_exists("/dev/null"));
}

}  // namespace
