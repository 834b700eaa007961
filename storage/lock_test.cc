// The one-window lock: which second windows it refuses (each a process of its
// own, as the program is), whatever is renamed over the book or the lock
// file; what only a reader, another program or a neighbour can do and what
// that means; the record of the window on a local and on a network disk;
// lock files planted in shared folders; where the lock file goes and which
// access it gets; and how the book is let go for a probe and taken again.
#include "storage/lock.h"

#include <acl/libacl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/machine_lock.h"
#include "tests/test.h"

namespace {

// While set, every folder is on a network disk, as statfs below tells the lock.
bool network_disk = false;

}  // namespace

// The lock tells a local disk from a network disk by statfs: this one is the
// system's, except that it says NFS while network_disk is set.
extern "C" int statfs(const char* path, struct statfs* buf) {
    using StatfsFn = int (*)(const char*, struct statfs*);
    static StatfsFn real = reinterpret_cast<StatfsFn>(dlsym(RTLD_NEXT, "statfs"));
    int rc = real(path, buf);
    if (rc == 0 && network_disk) buf->f_type = NFS_SUPER_MAGIC;
    return rc;
}

namespace {

const char BOOK[] = "HRTHOLD/1\r\nROOM Den\r\nEND\r\n";
const char LOCK[] = ".hrthold.lock";
constexpr uid_t OWNER = 1001, MEMBER = 1002, NEIGHBOUR = 1003;
constexpr gid_t LOCK_HOUSEHOLD = 2000;

// The folders of a case on a network disk for as long as the value lives.
struct OnANetworkDisk {
    OnANetworkDisk() { network_disk = true; }
    ~OnANetworkDisk() { network_disk = false; }
    OnANetworkDisk(const OnANetworkDisk&) = delete;
    OnANetworkDisk& operator=(const OnANetworkDisk&) = delete;
};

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
                         CaseName());

// How other processes hold a file: as an older window held its files, as
// another program does (the whole file), as a reader can (a read-only descriptor).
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

// Who a process of a case runs as (uid 0: as the test does).
struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups{};
};

// What a second window got.
struct Window {
    int16_t got = -2;  // lock_take's result; -2: the process could not run
    LockWhy why = LOCK_HELD;
};

class LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(tmp_.path("a"));
        std::filesystem::create_directory(tmp_.path("b"));
    }
    void TearDown() override {
        lock_release();
        for (int fd : held_) close(fd);
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // A lock on the file at path as how says: true when it got it.
    bool other_takes(const std::string& path, HoldAs how = AS_WINDOW) {
        int fd = hold(path, how);
        if (fd < 0) return false;
        held_.push_back(fd);
        return true;
    }

    // Runs work (true when it went as it should) in a process of its own as
    // user, which then stays (holding what it took) until the test ends.
    template <typename Fn>
    bool in_process(const User& user, Fn work) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return false;
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            bool ok = user.uid == 0 ||
                      (setgroups(user.groups.size(), user.groups.data()) == 0 &&
                       setresgid(user.gid, user.gid, user.gid) == 0 && setresuid(user.uid, user.uid, user.uid) == 0);
            char c = ok && work() ? '1' : '0';
            (void)!write(ready[1], &c, 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        if (pid < 0) {
            close(ready[0]);
            return false;
        }
        children_.push_back(pid);
        char c = '0';
        bool told = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        return told && c == '1';
    }

    // A second window on the book at path: what its lock_take gave. A window
    // that took the lock holds it until the test ends.
    Window window(const std::string& path, const User& user = {}) {
        int result[2];
        if (pipe2(result, O_CLOEXEC) != 0) return {};
        Window w;
        bool ran = in_process(user, [&] {
            LockWhy why = LOCK_HELD;
            int16_t got = lock_take(path.c_str(), LOCK, why);
            const char told[2] = {static_cast<char>(got), static_cast<char>(why)};
            return write(result[1], told, 2) == 2;
        });
        close(result[1]);
        char told[2] = {-2, 0};
        if (ran && read(result[0], told, 2) == 2) w = Window{told[0], static_cast<LockWhy>(told[1])};
        close(result[0]);
        return w;
    }

    ScopedTempDir tmp_{"hh-lock"};
    std::vector<int> held_;
    std::vector<pid_t> children_;
};

// Where the lock file goes: beside the file the book's name leads to, and it holds this window's record.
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
    EXPECT_EQ(read_file(lock), my_record());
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
    CaseName());

// A second window on the same book, each way it can come, is refused while
// the first is open: also after a sync tool wrote a new book and a new lock
// file and renamed them over the old ones, and after the first window let
// the book go for a probe. A refused window makes no file.
struct SecondCase {
    const char* what;
    bool needs_root;
    void (*setup)(const std::string& dir);  // the book and its folders, as the case needs
    const char* first;                      // the path the first window opens
    User first_as;
    const char* second;  // and the second
    User second_as;
    void (*meanwhile)(const std::string& dir);  // what happens while the first is open (null: nothing)
};

// A sync tool's way of writing a file: a new file beside it, renamed over it.
void sync_writes(const std::string& path, const std::string& bytes) {
    write_file(path + ".sync-tmp", bytes);
    ASSERT_EQ(rename((path + ".sync-tmp").c_str(), path.c_str()), 0);
}

// A 2770 folder of the household, its book the owner's and the group's.
void group_folder(const std::string& d) {
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    ASSERT_EQ(chown((d + "/a").c_str(), OWNER, LOCK_HOUSEHOLD), 0);
    ASSERT_EQ(chmod((d + "/a").c_str(), 02770), 0);
    write_file(d + "/a/HRTHOLD.DAT", BOOK);
    ASSERT_EQ(chown((d + "/a/HRTHOLD.DAT").c_str(), OWNER, LOCK_HOUSEHOLD), 0);
    ASSERT_EQ(chmod((d + "/a/HRTHOLD.DAT").c_str(), 0660), 0);
}

class SecondWindow : public LockTest, public ::testing::WithParamInterface<SecondCase> {};

TEST_P(SecondWindow, IsRefusedWhileTheFirstIsOpen) {
    const SecondCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "skipped: other users need root";
    c.setup(tmp_.dir);
    Window first = window(tmp_.path(c.first), c.first_as);
    ASSERT_EQ(first.got, 0) << first.why;
    if (c.meanwhile != nullptr) c.meanwhile(tmp_.dir);
    const auto in_b = names_in(tmp_.path("b"));
    Window second = window(tmp_.path(c.second), c.second_as);
    EXPECT_EQ(second.got, -1);
    EXPECT_EQ(second.why, LOCK_BUSY);
    EXPECT_EQ(names_in(tmp_.path("b")), in_b) << "a refused window makes no file";
}

const User AS_OWNER{OWNER, OWNER, {LOCK_HOUSEHOLD}}, AS_MEMBER{MEMBER, MEMBER, {LOCK_HOUSEHOLD}};

INSTANTIATE_TEST_SUITE_P(
    Ways, SecondWindow,
    ::testing::Values(
        SecondCase{"SameFolder",
                   false,
                   [](const std::string& d) { write_file(d + "/a/HRTHOLD.DAT", BOOK); },
                   "a/HRTHOLD.DAT",
                   {},
                   "a/HRTHOLD.DAT",
                   {},
                   nullptr},
        SecondCase{"NoBookYet", false, [](const std::string&) {}, "a/HRTHOLD.DAT", {}, "a/HRTHOLD.DAT", {}, nullptr},
        SecondCase{"SymbolicLinkInAnotherFolder",
                   false,
                   [](const std::string& d) {
                       write_file(d + "/a/HRTHOLD.DAT", BOOK);
                       ASSERT_EQ(symlink("../a/HRTHOLD.DAT", (d + "/b/HRTHOLD.DAT").c_str()), 0);
                   },
                   "a/HRTHOLD.DAT",
                   {},
                   "b/HRTHOLD.DAT",
                   {},
                   nullptr},
        SecondCase{"HardLinkInAnotherFolder",
                   false,
                   [](const std::string& d) {
                       write_file(d + "/a/HRTHOLD.DAT", BOOK);
                       ASSERT_EQ(link((d + "/a/HRTHOLD.DAT").c_str(), (d + "/b/HRTHOLD.DAT").c_str()), 0);
                   },
                   "a/HRTHOLD.DAT",
                   {},
                   "b/HRTHOLD.DAT",
                   {},
                   nullptr},
        SecondCase{"AnotherMemberOfAGroupFolder", true, group_folder, "a/HRTHOLD.DAT", AS_OWNER, "a/HRTHOLD.DAT",
                   AS_MEMBER, nullptr},
        SecondCase{"RootOnAMembersBook", true, group_folder, "a/HRTHOLD.DAT", AS_MEMBER, "a/HRTHOLD.DAT", {}, nullptr},
        SecondCase{"BookAndLockFileRenamedOver",
                   false,
                   [](const std::string& d) { write_file(d + "/a/HRTHOLD.DAT", BOOK); },
                   "a/HRTHOLD.DAT",
                   {},
                   "a/HRTHOLD.DAT",
                   {},
                   [](const std::string& d) {
                       sync_writes(d + "/a/.hrthold.lock", "faraway.example 4242\n");
                       sync_writes(d + "/a/HRTHOLD.DAT", "HRTHOLD/1\r\nROOM Loft\r\nEND\r\n");
                   }},
        SecondCase{"BookAndLockFileRemoved",
                   false,
                   [](const std::string& d) { write_file(d + "/a/HRTHOLD.DAT", BOOK); },
                   "a/HRTHOLD.DAT",
                   {},
                   "a/HRTHOLD.DAT",
                   {},
                   [](const std::string& d) {
                       ASSERT_EQ(unlink((d + "/a/.hrthold.lock").c_str()), 0);
                       ASSERT_EQ(unlink((d + "/a/HRTHOLD.DAT").c_str()), 0);
                   }}),
    CaseName());

// The first window itself, after a sync tool renamed a new book and a new
// lock file over its own: its next look takes both (the new lock file holds
// its record; the new book is held, also through a hard link made to it).
TEST_F(LockTest, TakesTheFilesASyncToolRenamedOverItsOwn) {
    const std::string book = tmp_.path("a/HRTHOLD.DAT"), lock = tmp_.path(std::string("a/") + LOCK);
    write_file(book, BOOK);
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    sync_writes(lock, "faraway.example 4242\n");
    sync_writes(book, "HRTHOLD/1\r\nROOM Loft\r\nEND\r\n");
    ASSERT_EQ(lock_keep(why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    EXPECT_EQ(read_file(lock), my_record());
    ASSERT_EQ(link(book.c_str(), tmp_.path("b/HRTHOLD.DAT").c_str()), 0);
    EXPECT_FALSE(other_takes(tmp_.path("b/HRTHOLD.DAT"))) << "the new book is held";
    EXPECT_EQ(window(tmp_.path("b/HRTHOLD.DAT")).why, LOCK_BUSY);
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
    EXPECT_FALSE(other_takes(tmp_.path("b/HRTHOLD.DAT"))) << "the new file is held";
}

// A read lease is refused while any open file description has the file open
// for writing, this process's own too: after lock_book_let_go this process
// holds none, and lock_keep takes the book again through a new descriptor.
TEST_F(LockTest, LetsTheBookGoForAProbeAndTakesItAgain) {
    const std::string book = tmp_.path("a/HRTHOLD.DAT");
    write_file(book, BOOK);
    ASSERT_EQ(link(book.c_str(), tmp_.path("b/HRTHOLD.DAT").c_str()), 0);
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    int probe = open(book.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(fcntl(probe, F_SETLEASE, F_RDLCK), -1) << "the lock's own descriptor writes";
    const int before = lock_book_descriptor();
    ASSERT_GE(before, 0);

    lock_book_let_go();
    EXPECT_EQ(lock_book_descriptor(), -1);
    EXPECT_EQ(fcntl(probe, F_SETLEASE, F_RDLCK), 0) << std::strerror(errno);
    EXPECT_EQ(fcntl(probe, F_SETLEASE, F_UNLCK), 0);
    EXPECT_EQ(window(book).why, LOCK_BUSY) << "the rest stays held";

    ASSERT_EQ(lock_keep(why), 0);
    EXPECT_GE(lock_book_descriptor(), 0);
    EXPECT_EQ(fcntl(lock_book_descriptor(), F_GETFL) & O_ACCMODE, O_RDWR);
    Window through_link = window(tmp_.path("b/HRTHOLD.DAT"));
    EXPECT_EQ(through_link.got, -1);
    EXPECT_EQ(through_link.why, LOCK_BUSY) << "the book's own lock is back";
    EXPECT_EQ(fcntl(probe, F_SETLEASE, F_RDLCK), -1);
    close(probe);
}

// A folder with no lock file that cannot take one yet (here: a link into a
// folder that is not there) holds what it can; the next lock_keep once the
// folder is there takes the rest, or finds that another window took it since.
TEST_F(LockTest, NoFolderYetThenTheFolderComes) {
    ASSERT_EQ(symlink(tmp_.path("c/HRTHOLD.DAT").c_str(), tmp_.path("a/HRTHOLD.DAT").c_str()), 0);
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(tmp_.path("a/HRTHOLD.DAT").c_str(), LOCK, why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    EXPECT_FALSE(std::filesystem::exists(tmp_.path(std::string("a/") + LOCK)));

    std::filesystem::create_directory(tmp_.path("c"));
    ASSERT_EQ(lock_keep(why), 0);
    EXPECT_EQ(read_file(tmp_.path(std::string("c/") + LOCK)), my_record());
    EXPECT_EQ(window(tmp_.path("c/HRTHOLD.DAT")).why, LOCK_BUSY);
}

TEST_F(LockTest, NoFolderYetAndAnotherWindowTookItSinceThen) {
    ASSERT_EQ(symlink(tmp_.path("c/HRTHOLD.DAT").c_str(), tmp_.path("a/HRTHOLD.DAT").c_str()), 0);
    LockWhy why = LOCK_HELD;
    ASSERT_EQ(lock_take(tmp_.path("a/HRTHOLD.DAT").c_str(), LOCK, why), 0);
    std::filesystem::create_directory(tmp_.path("c"));
    ASSERT_EQ(window(tmp_.path("c/HRTHOLD.DAT")).got, 0);
    EXPECT_EQ(lock_keep(why), -1);
    EXPECT_EQ(why, LOCK_BUSY);
}

// Who holds the book or the lock file, and what that means for a window: on
// a local disk the lock file's locks decide nothing; on a network disk they
// are a window's or another program's, as on the book.
struct HolderCase {
    const char* what;
    bool network;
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
    ASSERT_TRUE(other_takes(c.on_lock_file ? lock : book, c.as));
    OnANetworkDisk* network = c.network ? new OnANetworkDisk : nullptr;
    LockWhy why = LOCK_HELD;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), c.got);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(read_file(lock), c.got == 0 ? my_record() : "") << "the record of the window that holds the lock";
    EXPECT_EQ(read_file(book), BOOK);
    delete network;
}

INSTANTIATE_TEST_SUITE_P(
    Holders, LockHolder,
    ::testing::Values(HolderCase{"WindowOnTheBook", false, false, AS_WINDOW, -1, LOCK_BUSY},
                      HolderCase{"ProgramOnTheBook", false, false, AS_PROGRAM, -1, LOCK_OTHER_PROGRAM},
                      HolderCase{"PosixLockOnTheBook", false, false, AS_POSIX_PROGRAM, -1, LOCK_OTHER_PROGRAM},
                      HolderCase{"ReadersFlockOnTheBook", false, false, AS_READER_FLOCK, 0, LOCK_HELD},
                      HolderCase{"ReadersReadLockOnTheBook", false, false, AS_READER_LOCK, 0, LOCK_HELD},
                      HolderCase{"ReadersFlockOnTheLockFile", false, true, AS_READER_FLOCK, 0, LOCK_HELD},
                      HolderCase{"ReadersReadLockOnTheLockFile", false, true, AS_READER_LOCK, 0, LOCK_HELD},
                      HolderCase{"WindowOnTheLockFileOfALocalDisk", false, true, AS_WINDOW, 0, LOCK_HELD},
                      HolderCase{"ProgramOnTheLockFileOfALocalDisk", false, true, AS_PROGRAM, 0, LOCK_HELD},
                      HolderCase{"WindowOnTheLockFileOfANetworkDisk", true, true, AS_WINDOW, -1, LOCK_BUSY},
                      HolderCase{"ProgramOnTheLockFileOfANetworkDisk", true, true, AS_PROGRAM, -1, LOCK_OTHER_PROGRAM},
                      HolderCase{"ReadersReadLockOnTheLockFileOfANetworkDisk", true, true, AS_READER_LOCK, 0,
                                 LOCK_HELD},
                      HolderCase{"ReadersReadLockOnTheBookOfANetworkDisk", true, false, AS_READER_LOCK, 0, LOCK_HELD}),
    CaseName());

// The machine lock's name, taken first by a process of another user (as
// anyone may take a name in the abstract namespace): a window's only when
// that user may write the book. The book is the owner's and the household's,
// with an ACL that lets one more user write it and keeps its group to reading.
struct SquatCase {
    const char* what;
    User as;
    int16_t got;
};

class MachineLockTaken : public LockTest, public ::testing::WithParamInterface<SquatCase> {};

TEST_P(MachineLockTaken, OnlyByAWriterOfTheBookIsAWindow) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: other users need root";
    const SquatCase& c = GetParam();
    ASSERT_EQ(chmod(tmp_.dir.c_str(), 0755), 0);
    const std::string book = tmp_.path("a/HRTHOLD.DAT");
    write_file(book, BOOK);
    ASSERT_EQ(chown(book.c_str(), OWNER, LOCK_HOUSEHOLD), 0);
    acl_t acl = acl_from_text("u::rw-,u:1004:rw-,g::r--,m::rw-,o::r--");
    bool set = acl_set_file(book.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
    struct stat folder {};
    ASSERT_EQ(stat(tmp_.path("a").c_str(), &folder), 0);
    ASSERT_TRUE(in_process(c.as, [&] {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        size_t n = machine_lock_name(folder, "HRTHOLD.DAT", a.sun_path, sizeof a.sun_path);
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return n > 0 && s >= 0 &&
               bind(s, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n)) ==
                   0 &&
               listen(s, 8) == 0;
    }));
    LockWhy why = LOCK_HELD;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), c.got);
    EXPECT_EQ(why, c.got == 0 ? LOCK_HELD : LOCK_BUSY);
    if (c.got == 0) {
        ASSERT_EQ(link(book.c_str(), tmp_.path("b/HRTHOLD.DAT").c_str()), 0);
        EXPECT_EQ(window(tmp_.path("b/HRTHOLD.DAT")).why, LOCK_BUSY) << "the book's own lock stands";
    }
}

INSTANTIATE_TEST_SUITE_P(Users, MachineLockTaken,
                         ::testing::Values(SquatCase{"ANeighbour", {NEIGHBOUR, NEIGHBOUR, {}}, 0},
                                           SquatCase{"AGroupMemberWhoMayOnlyRead", {MEMBER, MEMBER, {LOCK_HOUSEHOLD}}, 0},
                                           SquatCase{"TheBooksOwner", {OWNER, OWNER, {}}, -1},
                                           SquatCase{"AWriterTheAclNames", {1004, 1004, {}}, -1}),
                         CaseName());

// The lock is free, and the lock file holds a record: on a local disk it
// decides nothing (one of another machine can only have come with a copy);
// on a network disk, whose window it names decides. HOST and PID in the text
// stand for this machine and the process the case gives.
struct RecordCase {
    const char* what;
    bool network;
    std::string record;
    int16_t got;
    LockWhy why;
    bool kept;  // the record is left as it was (else it is this window's now)
};

const std::string LONG_RECORD = "HOST 1\n" + std::string(300, 'x');  // a file of somebody's, not a record

class LockRecord : public LockTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(LockRecord, DecidesOnANetworkDiskOnly) {
    const RecordCase& c = GetParam();
    std::string record = c.record;
    auto put = [&record](const std::string& key, const std::string& value) {
        size_t at = record.find(key);
        if (at != std::string::npos) record.replace(at, key.size(), value);
    };
    put("HOST", this_host());
    if (record.find("LIVE") != std::string::npos) {
        // A process of this program's name, as a window holding the record alone would be.
        ASSERT_TRUE(in_process({}, [] { return true; }));
        put("LIVE", std::to_string(children_.back()));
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
    OnANetworkDisk* network = c.network ? new OnANetworkDisk : nullptr;
    LockWhy why = LOCK_HELD;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), c.got);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(read_file(lock), c.kept ? record : my_record());
    delete network;
}

INSTANTIATE_TEST_SUITE_P(
    Records, LockRecord,
    ::testing::Values(
        RecordCase{"None", false, "", 0, LOCK_HELD, false},
        RecordCase{"WindowOnAnotherMachineCopiedHere", false, "faraway.example 4242\n", 0, LOCK_HELD, false},
        RecordCase{"WindowStillOpenOnThisMachine", false, "HOST LIVE\n", 0, LOCK_HELD, false},
        RecordCase{"MoreThanARecordIsLeftAlone", false, LONG_RECORD, 0, LOCK_HELD, true},
        RecordCase{"NoneOnANetworkDisk", true, "", 0, LOCK_HELD, false},
        RecordCase{"NoRecordAtAll", true, "HRTHOLD/1\r\n", 0, LOCK_HELD, false},
        RecordCase{"ProcessGoneOnThisMachine", true, "HOST GONE\n", 0, LOCK_HELD, false},
        RecordCase{"NumberTakenByAnotherProgram", true, "HOST 1\n", 0, LOCK_HELD, false},
        RecordCase{"WindowStillOpenOnThisMachineOnANetworkDisk", true, "HOST LIVE\n", -1, LOCK_BUSY, true},
        RecordCase{"WindowOnAnotherMachine", true, "faraway.example 4242\n", -1, LOCK_OTHER_HOST, true},
        RecordCase{"MoreThanARecordOnANetworkDisk", true, LONG_RECORD, 0, LOCK_HELD, true}),
    CaseName());

// On a network disk, a window on another machine: named to the user, the
// locks held meanwhile, taken over when the user says it is gone; and a
// window whose record another machine took over saves nothing more.
TEST_F(LockTest, AnotherMachinesRecordIsTakenOverOnlyWhenTheUserSays) {
    const OnANetworkDisk network;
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
    EXPECT_FALSE(other_takes(lock)) << "held while the user is asked";
    EXPECT_FALSE(other_takes(book));
    EXPECT_EQ(window(book).why, LOCK_BUSY);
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

// What stands at the lock file's name and is no plain file of this user's:
// never followed or written; on a local disk it keeps nobody out, and on a
// network disk, where the record is what keeps other machines' windows out,
// the household's own is named instead.
struct StrangeCase {
    const char* what;
    bool network;
    bool link;  // a symbolic link to a file not there (else a folder)
    int16_t got;
};

class StrangeLockFile : public LockTest, public ::testing::WithParamInterface<StrangeCase> {};

TEST_P(StrangeLockFile, IsNeverFollowed) {
    const StrangeCase& c = GetParam();
    write_file(tmp_.path("a/HRTHOLD.DAT"), BOOK);
    const std::string lock = tmp_.path(std::string("a/") + LOCK);
    if (c.link) {
        ASSERT_EQ(symlink(tmp_.path("b/victim").c_str(), lock.c_str()), 0);
    } else {
        std::filesystem::create_directory(lock);
    }
    OnANetworkDisk* network = c.network ? new OnANetworkDisk : nullptr;
    LockWhy why = LOCK_HELD;
    EXPECT_EQ(lock_take(tmp_.path("a/HRTHOLD.DAT").c_str(), LOCK, why), c.got);
    EXPECT_EQ(why, c.got == 0 ? LOCK_HELD : LOCK_STRANGE);
    EXPECT_FALSE(std::filesystem::exists(tmp_.path("b/victim"))) << "nothing made through the link";
    if (c.got == 0) {
        EXPECT_EQ(window(tmp_.path("a/HRTHOLD.DAT")).why, LOCK_BUSY);
    }
    delete network;
}

INSTANTIATE_TEST_SUITE_P(Things, StrangeLockFile,
                         ::testing::Values(StrangeCase{"Folder", false, false, 0}, StrangeCase{"Link", false, true, 0},
                                           StrangeCase{"FolderOnANetworkDisk", true, false, -1},
                                           StrangeCase{"LinkOnANetworkDisk", true, true, -1}),
                         CaseName());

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

// Lock files in a folder other users may write to, found there (root
// starts): one planted to give a third user's file away, or of a user who
// has no business with the book, is never written and keeps nobody out (the
// window holds the rest, on a network disk too); the household's is taken.
// No file found there is ever given another owner or mode.
struct PlantedCase {
    const char* what;
    mode_t folder;
    uid_t uid;
    gid_t gid;
    bool hard_link;  // a second name of a file elsewhere
    bool taken;      // else left alone
    bool network = false;
};

class LockPlanted : public LockTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(LockPlanted, InASharedFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: other users' files need root";
    const PlantedCase& c = GetParam();
    const std::string dir = tmp_.path("a"), book = dir + "/HRTHOLD.DAT", lock = dir + "/" + LOCK;
    ASSERT_EQ(chown(dir.c_str(), 0, LOCK_HOUSEHOLD), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.folder), 0);
    write_file(book, BOOK);
    ASSERT_EQ(chown(book.c_str(), OWNER, LOCK_HOUSEHOLD), 0);
    ASSERT_EQ(chmod(book.c_str(), 0660), 0);
    const std::string file = c.hard_link ? tmp_.path("b/victim") : lock;
    write_file(file, "");
    ASSERT_EQ(chown(file.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    if (c.hard_link) {
        ASSERT_EQ(link(file.c_str(), lock.c_str()), 0);
    }
    OnANetworkDisk* network = c.network ? new OnANetworkDisk : nullptr;
    LockWhy why = LOCK_BUSY;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    EXPECT_EQ(read_file(file), c.taken ? my_record() : "") << "written only when the household's";
    EXPECT_EQ(window(book).why, LOCK_BUSY) << "the window holds the book all the same";
    lock_release();
    delete network;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LockPlanted,
    ::testing::Values(PlantedCase{"HardLinkToAThirdUsersFile", 01777, NEIGHBOUR, NEIGHBOUR, true, false},
                      PlantedCase{"HardLinkInAnOpenFolder", 0777, NEIGHBOUR, NEIGHBOUR, true, false},
                      PlantedCase{"HardLinkInAGroupFolder", 02775, NEIGHBOUR, NEIGHBOUR, true, false},
                      PlantedCase{"HardLinkToTheOwnersFile", 01777, OWNER, OWNER, true, false},
                      PlantedCase{"HardLinkOnANetworkDisk", 01777, NEIGHBOUR, NEIGHBOUR, true, false, true},
                      PlantedCase{"NeighboursFile", 01777, NEIGHBOUR, NEIGHBOUR, false, false},
                      PlantedCase{"NeighboursFileInAGroupFolder", 02775, NEIGHBOUR, NEIGHBOUR, false, false},
                      PlantedCase{"NeighbourInAnotherGroup", 01777, MEMBER, MEMBER, false, false},
                      PlantedCase{"NeighboursFileOnANetworkDisk", 01777, NEIGHBOUR, NEIGHBOUR, false, false, true},
                      PlantedCase{"BookOwnersFile", 01777, OWNER, OWNER, false, true},
                      PlantedCase{"HouseholdMemberGaveItTheBooksGroup", 01777, MEMBER, LOCK_HOUSEHOLD, false, true},
                      PlantedCase{"HouseholdMemberInAGroupFolder", 02775, MEMBER, LOCK_HOUSEHOLD, false, true},
                      PlantedCase{"ThisUsersFile", 01777, 0, 0, false, true}),
    CaseName());

// A user the book's ACL lets write it shares the lock file they made; one of a user it does not name is left alone.
TEST_F(LockTest, LockFileOfAWriterTheAclNames) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: other users' files need root";
    const std::string dir = tmp_.path("a"), book = dir + "/HRTHOLD.DAT", lock = dir + "/" + LOCK;
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    write_file(book, BOOK);
    ASSERT_EQ(chown(book.c_str(), OWNER, OWNER), 0);
    acl_t acl = acl_from_text("u::rw-,u:1004:rw-,g::---,m::rw-,o::---");
    bool set = acl_set_file(book.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
    write_file(lock, "");
    ASSERT_EQ(chown(lock.c_str(), 1004, 1004), 0);
    LockWhy why = LOCK_BUSY;
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    EXPECT_EQ(read_file(lock), my_record());
    lock_release();
    ASSERT_EQ(chown(lock.c_str(), 1005, 1005), 0);
    EXPECT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    EXPECT_EQ(why, LOCK_HELD);
    EXPECT_EQ(read_file(lock), "") << "a user the ACL does not name: never written";
}

// A lock file root makes gets the book's owner and group, and lets exactly
// who may write the book open it: the ACL's writers too, its readers not.
TEST_F(LockTest, LockFileRootMakesIsTheBookWritersOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: other users' files need root";
    const std::string book = tmp_.path("a/HRTHOLD.DAT"), lock = tmp_.path(std::string("a/") + LOCK);
    write_file(book, BOOK);
    ASSERT_EQ(chown(book.c_str(), OWNER, LOCK_HOUSEHOLD), 0);
    acl_t acl = acl_from_text("u::rw-,u:1002:rw-,u:1003:r--,g::r--,m::rw-,o::r--");
    bool set = acl_set_file(book.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OWNER);
    EXPECT_EQ(st.st_gid, LOCK_HOUSEHOLD);
    acl_t now = acl_get_file(lock.c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(now, nullptr);
    char* text = acl_to_any_text(now, nullptr, ',', TEXT_NUMERIC_IDS);
    EXPECT_STREQ(text, "user::rw-,user:1002:rw-,user:1003:---,group::---,mask::rw-,other::---");
    acl_free(text);
    acl_free(now);
}

// Root beside a book that a neighbour planted (a hard link to a third user's
// file, which an ACL lets a fourth write): the lock file root makes is root's
// alone, with no ACL entry, and the third user's file keeps its bytes, owner,
// mode and ACL.
TEST_F(LockTest, LockFileBesideAPlantedBookIsThisUsersAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: other users' files need root";
    const std::string dir = tmp_.path("a"), book = dir + "/HRTHOLD.DAT", lock = dir + "/" + LOCK;
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const std::string victim = tmp_.path("b/ledger");
    write_file(victim, BOOK);
    ASSERT_EQ(chown(victim.c_str(), MEMBER, MEMBER), 0);
    acl_t acl = acl_from_text("u::rw-,u:1004:rw-,g::rw-,m::rw-,o::rw-");
    bool set = acl_set_file(victim.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
    ASSERT_EQ(link(victim.c_str(), book.c_str()), 0);
    ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
    LockWhy why = LOCK_BUSY;
    ASSERT_EQ(lock_take(book.c_str(), LOCK, why), 0);
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    acl_t now = acl_get_file(lock.c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(now, nullptr);
    char* text = acl_to_any_text(now, nullptr, ',', TEXT_NUMERIC_IDS);
    EXPECT_STREQ(text, "user::rw-,group::---,other::---");
    acl_free(text);
    acl_free(now);
    lock_release();
    EXPECT_EQ(read_file(victim), BOOK);
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, MEMBER);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

}  // namespace
