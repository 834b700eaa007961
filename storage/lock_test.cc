// The one-window lock: where its file goes, which mode it gets, what counts as
// another window, and how it follows a book that a save replaced.
#include "storage/lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test.h"

namespace {

const char BOOK[] = "HRTHOLD/1\r\nROOM Den\r\nEND\r\n";
const char LOCK[] = ".hrthold.lock";

struct ModeCase {
    const char* what;
    mode_t book;
    bool other_owner, other_group;  // the lock file's owner or group is not the book's
    mode_t want;
};

class LockMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LockMode, WhoMayReadTheBookMayOpenTheLock) {
    const ModeCase& c = GetParam();
    EXPECT_EQ(lock_mode(c.book, 1001, 2000, c.other_owner ? 1002 : 1001, c.other_group ? 1002 : 2000), c.want)
        << std::oct << c.book;
}

INSTANTIATE_TEST_SUITE_P(Rules, LockMode,
                         ::testing::Values(ModeCase{"GroupBook", 0660, false, false, 0660},
                                           ModeCase{"PrivateBook", 0600, false, false, 0600},
                                           ModeCase{"EveryoneReads", 0644, false, false, 0644},
                                           ModeCase{"ReadOnlyBook", 0440, false, false, 0440},
                                           ModeCase{"WriteOnlyBookOwnerStillOpensTheLock", 0200, false, false, 0600},
                                           ModeCase{"ExecuteAndSpecialBitsDropped", 04775, false, false, 0664},
                                           ModeCase{"AnotherOwnerTheBookOwnerReadsAsAnyone", 0640, true, false, 0644},
                                           ModeCase{"AnotherGroupTheGroupReadsAsAnyone", 0660, false, true, 0664},
                                           ModeCase{"AnotherGroupOfAPrivateBookAddsNothing", 0600, false, true, 0600}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.what); });

class LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(tmp_.path("a"));
        std::filesystem::create_directory(tmp_.path("b"));
    }
    void TearDown() override {
        lock_release();
        for (int fd : held_) close(fd);
    }

    // Another window's flock on the file at path: true when it got it.
    bool other_window_takes(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return false;
        }
        held_.push_back(fd);
        return true;
    }

    ScopedTempDir tmp_{"hh-lock"};
    std::vector<int> held_;
};

// Where the lock file goes: beside the file the book's name leads to.
struct PlaceCase {
    const char* what;
    void (*setup)(const std::string& dir);  // makes a/HRTHOLD.DAT as the case needs
    const char* lock_in;                    // the folder the lock file is in
};

class LockPlace : public LockTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(LockPlace, LockFileBesideTheRealFile) {
    GetParam().setup(tmp_.dir);
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(tmp_.path("a/HRTHOLD.DAT").c_str(), LOCK, why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    const std::string lock = tmp_.path(std::string(GetParam().lock_in) + "/" + LOCK);
    EXPECT_EQ(std::filesystem::canonical(lock_path()), std::filesystem::canonical(lock));
    EXPECT_FALSE(other_window_takes(lock)) << "held";
    const std::string other = std::string(GetParam().lock_in) == "a" ? "b" : "a";
    EXPECT_FALSE(std::filesystem::exists(tmp_.path(other + "/" + LOCK))) << "no second lock file";
}

INSTANTIATE_TEST_SUITE_P(
    Books, LockPlace,
    ::testing::Values(PlaceCase{"PlainBook", [](const std::string& d) { write_file(d + "/a/HRTHOLD.DAT", BOOK); }, "a"},
                      PlaceCase{"NoBookYet", [](const std::string&) {}, "a"},
                      PlaceCase{"RelativeLink",
                                [](const std::string& d) {
                                    write_file(d + "/b/HRTHOLD.DAT", BOOK);
                                    ASSERT_EQ(symlink("../b/HRTHOLD.DAT", (d + "/a/HRTHOLD.DAT").c_str()), 0);
                                },
                                "b"},
                      PlaceCase{"LinkToALink",
                                [](const std::string& d) {
                                    write_file(d + "/b/real.dat", BOOK);
                                    ASSERT_EQ(symlink("real.dat", (d + "/b/HRTHOLD.DAT").c_str()), 0);
                                    ASSERT_EQ(symlink((d + "/b/HRTHOLD.DAT").c_str(), (d + "/a/HRTHOLD.DAT").c_str()),
                                              0);
                                },
                                "b"},
                      PlaceCase{"DanglingLink",
                                [](const std::string& d) {
                                    ASSERT_EQ(symlink((d + "/b/HRTHOLD.DAT").c_str(), (d + "/a/HRTHOLD.DAT").c_str()),
                                              0);
                                },
                                "b"}),
    [](const ::testing::TestParamInfo<PlaceCase>& p) { return std::string(p.param.what); });

// What keeps a window out, and what does not.
TEST_F(LockTest, AnotherWindowOnTheLockFileOrOnTheBookThroughAHardLink) {
    write_file(tmp_.path("a/HRTHOLD.DAT"), BOOK);
    ASSERT_EQ(link(tmp_.path("a/HRTHOLD.DAT").c_str(), tmp_.path("b/HRTHOLD.DAT").c_str()), 0);
    LockWhy why = LOCK_HELD;

    write_file(tmp_.path(std::string("a/") + LOCK), "");
    ASSERT_TRUE(other_window_takes(tmp_.path(std::string("a/") + LOCK)));
    EXPECT_EQ(lock_take(tmp_.path("a/HRTHOLD.DAT").c_str(), LOCK, why), -1);
    EXPECT_EQ(why, LOCK_BUSY);

    // The hard link in b would have a lock file of its own, but the book is one file.
    ASSERT_TRUE(other_window_takes(tmp_.path("b/HRTHOLD.DAT"))) << "the refused window holds nothing";
    EXPECT_EQ(lock_take(tmp_.path("b/HRTHOLD.DAT").c_str(), LOCK, why), -1);
    EXPECT_EQ(why, LOCK_BUSY);
    EXPECT_FALSE(std::filesystem::exists(tmp_.path(std::string("b/") + LOCK))) << "a refused window makes no file";
}

TEST_F(LockTest, StrangeLockFilesAreRefusedNeverFollowed) {
    write_file(tmp_.path("a/HRTHOLD.DAT"), BOOK);
    LockWhy why = LOCK_HELD;
    std::filesystem::create_directory(tmp_.path(std::string("a/") + LOCK));
    EXPECT_EQ(lock_take(tmp_.path("a/HRTHOLD.DAT").c_str(), LOCK, why), -1);
    EXPECT_EQ(why, LOCK_STRANGE);

    ASSERT_EQ(symlink(tmp_.path("b/victim").c_str(), tmp_.path(std::string("b/") + LOCK).c_str()), 0);
    write_file(tmp_.path("b/HRTHOLD.DAT"), BOOK);
    EXPECT_EQ(lock_take(tmp_.path("b/HRTHOLD.DAT").c_str(), LOCK, why), -1);
    EXPECT_EQ(why, LOCK_STRANGE);
    EXPECT_FALSE(std::filesystem::exists(tmp_.path("b/victim"))) << "nothing made through the link";
}

// A folder with no lock file that cannot take one (here: a link into a folder
// that is not there) holds the book alone; the next lock_keep once the folder
// is there makes and takes the lock file.
TEST_F(LockTest, NoRoomForTheLockFileThenTheFolderComes) {
    ASSERT_EQ(symlink(tmp_.path("c/HRTHOLD.DAT").c_str(), tmp_.path("a/HRTHOLD.DAT").c_str()), 0);
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(tmp_.path("a/HRTHOLD.DAT").c_str(), LOCK, why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    EXPECT_FALSE(std::filesystem::exists(tmp_.path(std::string("a/") + LOCK)));

    std::filesystem::create_directory(tmp_.path("c"));
    ASSERT_EQ(lock_keep(why), 0);
    EXPECT_FALSE(other_window_takes(tmp_.path(std::string("c/") + LOCK)));
}

TEST_F(LockTest, NoRoomForTheLockFileAndAnotherWindowTookItSinceThen) {
    ASSERT_EQ(symlink(tmp_.path("c/HRTHOLD.DAT").c_str(), tmp_.path("a/HRTHOLD.DAT").c_str()), 0);
    LockWhy why = LOCK_HELD;
    ASSERT_EQ(lock_take(tmp_.path("a/HRTHOLD.DAT").c_str(), LOCK, why), 0);
    std::filesystem::create_directory(tmp_.path("c"));
    write_file(tmp_.path(std::string("c/") + LOCK), "");
    ASSERT_TRUE(other_window_takes(tmp_.path(std::string("c/") + LOCK)));
    EXPECT_EQ(lock_keep(why), -1);
    EXPECT_EQ(why, LOCK_BUSY);
}

// A save that puts a new file in the book's place: lock_keep takes the new
// file, so a hard link made to it afterwards leads to a held book.
TEST_F(LockTest, FollowsTheBookThatASaveReplaced) {
    const std::string book = tmp_.path("a/HRTHOLD.DAT");
    write_file(book, BOOK);
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    write_file(tmp_.path("a/new"), BOOK);
    ASSERT_EQ(rename(tmp_.path("a/new").c_str(), book.c_str()), 0);
    ASSERT_EQ(lock_keep(why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    ASSERT_EQ(link(book.c_str(), tmp_.path("b/HRTHOLD.DAT").c_str()), 0);
    EXPECT_FALSE(other_window_takes(tmp_.path("b/HRTHOLD.DAT"))) << "the new file is held";
}

// The lock file follows the book's mode and group whatever the umask.
TEST_F(LockTest, LockFileModeFollowsTheBookWhateverTheUmask) {
    const std::string book = tmp_.path("a/HRTHOLD.DAT");
    write_file(book, BOOK);
    ASSERT_EQ(chmod(book.c_str(), 0660), 0);
    mode_t old = umask(077);
    LockWhy why = LOCK_BUSY;
    int16_t got = lock_take(book.c_str(), LOCK, why);
    umask(old);
    ASSERT_EQ(got, 0);
    struct stat st {};
    ASSERT_EQ(stat(tmp_.path(std::string("a/") + LOCK).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    // A book made later by the first save: the lock follows at the next lock_keep.
    lock_release();
    std::filesystem::remove(book);
    old = umask(077);
    got = lock_take(tmp_.path("b/HRTHOLD.DAT").c_str(), LOCK, why);
    umask(old);
    ASSERT_EQ(got, 0);
    write_file(tmp_.path("b/HRTHOLD.DAT"), BOOK);
    ASSERT_EQ(chmod(tmp_.path("b/HRTHOLD.DAT").c_str(), 0644), 0);
    ASSERT_EQ(lock_keep(why), 0);
    ASSERT_EQ(stat(tmp_.path(std::string("b/") + LOCK).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
