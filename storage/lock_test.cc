// The one-window lock: where its file goes, which access it gets, what counts
// as another window (and what is a reader or another program), the record of
// the window that holds it, lock files planted in shared folders, and how it
// follows a book that a save replaced.
#include "storage/lock.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

TEST_P(LockMode, WhoMayWriteTheBookMayOpenTheLock) {
    const ModeCase& c = GetParam();
    EXPECT_EQ(lock_mode(c.book, 1001, 2000, c.other_owner ? 1002 : 1001, c.other_group ? 1002 : 2000), c.want)
        << std::oct << c.book;
}

INSTANTIATE_TEST_SUITE_P(Rules, LockMode,
                         ::testing::Values(ModeCase{"GroupBook", 0660, false, false, 0660},
                                           ModeCase{"PrivateBook", 0600, false, false, 0600},
                                           ModeCase{"EveryoneReadsNobodyElseOpens", 0644, false, false, 0600},
                                           ModeCase{"GroupReadsNobodyElseOpens", 0640, false, false, 0600},
                                           ModeCase{"ReadOnlyBookOwnerStillOpensTheLock", 0440, false, false, 0600},
                                           ModeCase{"EveryoneWrites", 0666, false, false, 0666},
                                           ModeCase{"ExecuteAndSpecialBitsDropped", 04775, false, false, 0660},
                                           ModeCase{"AnotherOwnerTheBookOwnerWritesAsAnyone", 0640, true, false, 0606},
                                           ModeCase{"AnotherGroupTheGroupWritesAsAnyone", 0660, false, true, 0666},
                                           ModeCase{"AnotherGroupOfAPrivateBookAddsNothing", 0600, false, true, 0600}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.what); });

// How other processes hold a file: as a window does, as another program does
// (the whole file), as a reader can (a read-only descriptor).
enum HoldAs { AS_WINDOW, AS_PROGRAM, AS_POSIX_PROGRAM, AS_READER_FLOCK, AS_READER_LOCK };

// Holds the file at path as how says: the descriptor, or -1 when the lock could not be had.
int hold(const std::string& path, HoldAs how) {
    bool reader = how == AS_READER_FLOCK || how == AS_READER_LOCK;
    int fd = open(path.c_str(), (reader ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return -1;
    auto range = [fd](int cmd, short type, off_t start, off_t len) {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = len;
        return fcntl(fd, cmd, &fl) == 0;
    };
    bool ok = false;
    switch (how) {
        case AS_WINDOW:
            ok = range(F_OFD_SETLK, F_WRLCK, 0, LOCK_GAP) && range(F_OFD_SETLK, F_WRLCK, LOCK_GAP + 1, 0);
            break;
        case AS_PROGRAM: ok = range(F_OFD_SETLK, F_WRLCK, 0, 0); break;
        case AS_POSIX_PROGRAM: ok = range(F_SETLK, F_WRLCK, 0, 0); break;
        case AS_READER_FLOCK: ok = flock(fd, LOCK_EX | LOCK_NB) == 0; break;
        case AS_READER_LOCK: ok = range(F_OFD_SETLK, F_RDLCK, 0, 0); break;
    }
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string this_host() {
    char host[LOCK_HOST_MAX] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// This process's record, as the lock file holds it.
std::string my_record() { return this_host() + " " + std::to_string(getpid()) + "\n"; }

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

    // Another window's lock on the file at path: true when it got it.
    bool other_window_takes(const std::string& path, HoldAs how = AS_WINDOW) {
        int fd = hold(path, how);
        if (fd < 0) return false;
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

// A lock file made by this window lets who may write the book open it, whatever
// the umask; one made before (here: before there was a book) is left as it is.
TEST_F(LockTest, LockFileMadeHereFollowsTheBookWhateverTheUmask) {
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

    // No book yet: the mode the first save will give the book, for its writers.
    lock_release();
    std::filesystem::remove(book);
    old = umask(002);
    got = lock_take(tmp_.path("b/HRTHOLD.DAT").c_str(), LOCK, why);
    umask(old);
    ASSERT_EQ(got, 0);
    ASSERT_EQ(stat(tmp_.path(std::string("b/") + LOCK).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << "0664 less what only reads";
    write_file(tmp_.path("b/HRTHOLD.DAT"), BOOK);
    ASSERT_EQ(chmod(tmp_.path("b/HRTHOLD.DAT").c_str(), 0600), 0);
    ASSERT_EQ(lock_keep(why), 0);
    lock_release();
    ASSERT_EQ(lock_take(tmp_.path("b/HRTHOLD.DAT").c_str(), LOCK, why), 0);
    ASSERT_EQ(stat(tmp_.path(std::string("b/") + LOCK).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << "never changed once made";
}

// Who holds the book or the lock file, and what that means for a window.
struct HolderCase {
    const char* what;
    bool on_lock_file;  // else on the book
    HoldAs as;
    int16_t got;
    LockWhy why;
};

class LockHolder : public LockTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(LockHolder, OnlyAWriterKeepsTheWindowOut) {
    const HolderCase& c = GetParam();
    const std::string book = tmp_.path("a/HRTHOLD.DAT"), lock = tmp_.path(std::string("a/") + LOCK);
    write_file(book, BOOK);
    write_file(lock, "");
    ASSERT_TRUE(other_window_takes(c.on_lock_file ? lock : book, c.as));
    LockWhy why = LOCK_HELD;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), c.got);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(read_file(lock), c.got == 0 ? my_record() : "") << "the record of the window that holds the lock";
    EXPECT_EQ(read_file(book), BOOK);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, LockHolder,
    ::testing::Values(HolderCase{"WindowOnTheLockFile", true, AS_WINDOW, -1, LOCK_BUSY},
                      HolderCase{"WindowOnTheBook", false, AS_WINDOW, -1, LOCK_BUSY},
                      HolderCase{"ProgramOnTheBook", false, AS_PROGRAM, -1, LOCK_OTHER_PROGRAM},
                      HolderCase{"PosixLockOnTheBook", false, AS_POSIX_PROGRAM, -1, LOCK_OTHER_PROGRAM},
                      HolderCase{"ProgramOnTheLockFile", true, AS_PROGRAM, -1, LOCK_OTHER_PROGRAM},
                      HolderCase{"ReadersFlockOnTheBook", false, AS_READER_FLOCK, 0, LOCK_HELD},
                      HolderCase{"ReadersReadLockOnTheBook", false, AS_READER_LOCK, 0, LOCK_HELD},
                      HolderCase{"ReadersFlockOnTheLockFile", true, AS_READER_FLOCK, 0, LOCK_HELD},
                      HolderCase{"ReadersReadLockOnTheLockFile", true, AS_READER_LOCK, 0, LOCK_HELD}),
    [](const ::testing::TestParamInfo<HolderCase>& p) { return std::string(p.param.what); });

// The lock is free, and the lock file holds a record: whose window it names
// decides. HOST and PID in the text stand for this machine and the process the case gives.
struct RecordCase {
    const char* what;
    std::string record;
    int16_t got;
    LockWhy why;
    bool kept;  // the record is left as it was (else it is this window's now)
};

const std::string LONG_RECORD = "HOST 1\n" + std::string(300, 'x');  // a file of somebody's, not a record

class LockRecord : public LockTest, public ::testing::WithParamInterface<RecordCase> {
protected:
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        LockTest::TearDown();
    }
    pid_t child_ = -1;
};

TEST_P(LockRecord, DecidesWhenTheLockIsFree) {
    const RecordCase& c = GetParam();
    std::string record = c.record;
    auto put = [&record](const std::string& key, const std::string& value) {
        size_t at = record.find(key);
        if (at != std::string::npos) record.replace(at, key.size(), value);
    };
    put("HOST", this_host());
    if (record.find("LIVE") != std::string::npos) {
        // A process of this program's name, as a window holding the record alone would be.
        child_ = fork();
        if (child_ == 0) {
            pause();
            _exit(0);
        }
        put("LIVE", std::to_string(child_));
    }
    if (record.find("GONE") != std::string::npos) {
        pid_t gone = fork();
        if (gone == 0) _exit(0);
        waitpid(gone, nullptr, 0);
        put("GONE", std::to_string(gone));
    }
    const std::string book = tmp_.path("a/HRTHOLD.DAT"), lock = tmp_.path(std::string("a/") + LOCK);
    write_file(book, BOOK);
    write_file(lock, record);
    LockWhy why = LOCK_HELD;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), c.got);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(read_file(lock), c.kept ? record : my_record());
}

INSTANTIATE_TEST_SUITE_P(
    Records, LockRecord,
    ::testing::Values(RecordCase{"None", "", 0, LOCK_HELD, false},
                      RecordCase{"NoRecordAtAll", "HRTHOLD/1\r\n", 0, LOCK_HELD, false},
                      RecordCase{"ProcessGoneOnThisMachine", "HOST GONE\n", 0, LOCK_HELD, false},
                      RecordCase{"NumberTakenByAnotherProgram", "HOST 1\n", 0, LOCK_HELD, false},
                      RecordCase{"WindowStillOpenOnThisMachine", "HOST LIVE\n", -1, LOCK_BUSY, true},
                      RecordCase{"WindowOnAnotherMachine", "faraway.example 4242\n", -1, LOCK_OTHER_HOST, true},
                      RecordCase{"MoreThanARecord", LONG_RECORD, -1, LOCK_PLANTED, true}),
    [](const ::testing::TestParamInfo<RecordCase>& p) { return std::string(p.param.what); });

// A window on another machine: named to the user, the locks held meanwhile,
// taken over when the user says it is gone; and a window whose record another
// machine took over saves nothing more.
TEST_F(LockTest, AnotherMachinesRecordIsTakenOverOnlyWhenTheUserSays) {
    const std::string book = tmp_.path("a/HRTHOLD.DAT"), lock = tmp_.path(std::string("a/") + LOCK);
    write_file(book, BOOK);
    write_file(lock, "faraway.example 4242\n");
    LockWhy why = LOCK_HELD;
    ASSERT_EQ(lock_take(book.c_str(), LOCK, why), -1);
    ASSERT_EQ(why, LOCK_OTHER_HOST);
    char host[LOCK_HOST_MAX];
    long pid = 0;
    ASSERT_EQ(lock_holder(host, pid), 1);
    EXPECT_STREQ(host, "faraway.example");
    EXPECT_EQ(pid, 4242);
    EXPECT_FALSE(other_window_takes(lock)) << "held while the user is asked";
    EXPECT_FALSE(other_window_takes(book));
    ASSERT_EQ(lock_take_over(why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    EXPECT_EQ(read_file(lock), my_record());

    write_file(lock, "faraway.example 77\n");  // that machine's window, told the same
    EXPECT_EQ(lock_keep(why), -1);
    EXPECT_EQ(why, LOCK_OTHER_HOST);
    lock_release();
    EXPECT_EQ(read_file(lock), "faraway.example 77\n") << "another window's record is never cleared";

    write_file(lock, "");
    ASSERT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    lock_release();
    EXPECT_EQ(read_file(lock), "") << "this window's record goes with it";
}

// Lock files in a folder other users may write to, found there (root
// starts): one planted to give a third user's file away is never opened for
// writing, and no lock file found there is ever given another owner or mode.
struct PlantedCase {
    const char* what;
    mode_t folder;
    uid_t uid;
    gid_t gid;
    bool hard_link;  // a second name of a file elsewhere
    int16_t got;
};

class LockPlanted : public LockTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(LockPlanted, InASharedFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: other users' files need root";
    const PlantedCase& c = GetParam();
    const std::string dir = tmp_.path("a"), book = dir + "/HRTHOLD.DAT", lock = dir + "/" + LOCK;
    ASSERT_EQ(chown(dir.c_str(), 0, 2000), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.folder), 0);
    write_file(book, BOOK);
    ASSERT_EQ(chown(book.c_str(), 1001, 2000), 0);
    ASSERT_EQ(chmod(book.c_str(), 0660), 0);
    const std::string file = c.hard_link ? tmp_.path("b/victim") : lock;
    write_file(file, "");
    ASSERT_EQ(chown(file.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    if (c.hard_link) {
        ASSERT_EQ(link(file.c_str(), lock.c_str()), 0);
    }
    LockWhy why = LOCK_HELD;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), c.got);
    EXPECT_EQ(why, c.got == 0 ? LOCK_HELD : LOCK_PLANTED);
    if (c.got != 0) {
        EXPECT_EQ(read_file(file), "") << "never written";
    }
    lock_release();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

INSTANTIATE_TEST_SUITE_P(Files, LockPlanted,
                         ::testing::Values(PlantedCase{"HardLinkToAThirdUsersFile", 01777, 1003, 1003, true, -1},
                                           PlantedCase{"HardLinkInAnOpenFolder", 0777, 1003, 1003, true, -1},
                                           PlantedCase{"HardLinkInAGroupFolder", 02775, 1003, 1003, true, -1},
                                           PlantedCase{"HardLinkToTheOwnersFile", 01777, 1001, 1001, true, -1},
                                           PlantedCase{"NeighboursFile", 01777, 1003, 1003, false, -1},
                                           PlantedCase{"NeighboursFileInAGroupFolder", 02775, 1003, 1003, false, -1},
                                           PlantedCase{"NeighbourInAnotherGroup", 01777, 1002, 1002, false, -1},
                                           PlantedCase{"BookOwnersFile", 01777, 1001, 1001, false, 0},
                                           PlantedCase{"HouseholdMemberGaveItTheBooksGroup", 01777, 1002, 2000, false,
                                                       0},
                                           PlantedCase{"HouseholdMemberInAGroupFolder", 02775, 1002, 2000, false, 0},
                                           PlantedCase{"ThisUsersFile", 01777, 0, 0, false, 0}),
                         [](const ::testing::TestParamInfo<PlantedCase>& p) { return std::string(p.param.what); });

// A user the book's ACL lets write it shares the lock file they made.
TEST_F(LockTest, LockFileOfAWriterTheAclNames) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: other users' files need root";
    const std::string dir = tmp_.path("a"), book = dir + "/HRTHOLD.DAT", lock = dir + "/" + LOCK;
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    write_file(book, BOOK);
    ASSERT_EQ(chown(book.c_str(), 1001, 1001), 0);
    acl_t acl = acl_from_text("u::rw-,u:1004:rw-,g::---,m::rw-,o::---");
    bool set = acl_set_file(book.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
    write_file(lock, "");
    ASSERT_EQ(chown(lock.c_str(), 1004, 1004), 0);
    LockWhy why = LOCK_BUSY;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    ASSERT_EQ(chown(lock.c_str(), 1005, 1005), 0);
    lock_release();
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), -1) << "a user the ACL does not name";
    EXPECT_EQ(why, LOCK_PLANTED);
}

// A lock file root makes gets the book's owner and group, and lets exactly
// who may write the book open it: the ACL's writers too, its readers not.
TEST_F(LockTest, LockFileRootMakesIsTheBookWritersOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: other users' files need root";
    const std::string book = tmp_.path("a/HRTHOLD.DAT"), lock = tmp_.path(std::string("a/") + LOCK);
    write_file(book, BOOK);
    ASSERT_EQ(chown(book.c_str(), 1001, 2000), 0);
    acl_t acl = acl_from_text("u::rw-,u:1002:rw-,u:1003:r--,g::r--,m::rw-,o::r--");
    bool set = acl_set_file(book.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1001u);
    EXPECT_EQ(st.st_gid, 2000u);
    acl_t now = acl_get_file(lock.c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(now, nullptr);
    char* text = acl_to_any_text(now, nullptr, ',', TEXT_NUMERIC_IDS);
    EXPECT_STREQ(text, "user::rw-,user:1002:rw-,user:1003:---,group::---,mask::rw-,other::---");
    acl_free(text);
    acl_free(now);
}

}  // namespace
