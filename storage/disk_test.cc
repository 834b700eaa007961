// The door's judgement of what a name leads to. The program's own files are
// told apart from any other by what they are on disk: a REPORT.TXT that is a
// link to one of them is one of them. A file opened to be written in a
// world-writable folder is refused when it is another user's or has a second
// name, and a file opened as any other file is never one of the book's.
#include "storage/disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <filesystem>
#include <string>

#include "storage/replace.h"
#include "tests/test.h"

namespace {

struct KeptCase {
    const char* what;
    const char* data;    // the book's path as the program names it
    const char* target;  // what REPORT.TXT is another name of ("": a file of its own)
    bool hard;           // a hard link, else a symbolic link
    int16_t kept;
};

class KeptFiles : public ::testing::TestWithParam<KeptCase> {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(tmp_.dir);
        std::filesystem::create_directory("shared");
        for (const char* name : {"HRTHOLD.DAT", "HRTHOLD.007", ".HRTHOLD.DAT.tmp", ".hrthold.lock", "notes.txt",
                                 "shared/HRTHOLD.DAT", "shared/.HRTHOLD.DAT.old", "shared/notes.txt"})
            write_file(name, "x");
        ASSERT_EQ(symlink("shared/HRTHOLD.DAT", "LINKED.DAT"), 0);
    }
    void TearDown() override { std::filesystem::current_path(old_cwd_); }

    ScopedTempDir tmp_{"hh-kept"};
    std::filesystem::path old_cwd_;
};

TEST_P(KeptFiles, ByDeviceAndInode) {
    const KeptCase& c = GetParam();
    if (c.target[0] == '\0') {
        write_file("REPORT.TXT", "old report");
    } else if (c.hard) {
        ASSERT_EQ(link(c.target, "REPORT.TXT"), 0);
    } else {
        ASSERT_EQ(symlink(c.target, "REPORT.TXT"), 0);
    }
    int fd = open("REPORT.TXT", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(disk_is_own(fd, c.data, ".hrthold.lock"), c.kept);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, KeptFiles,
    ::testing::Values(KeptCase{"FileOfItsOwn", "HRTHOLD.DAT", "", false, 0},
                      KeptCase{"SymlinkToBook", "HRTHOLD.DAT", "HRTHOLD.DAT", false, 1},
                      KeptCase{"HardLinkToBook", "HRTHOLD.DAT", "HRTHOLD.DAT", true, 1},
                      KeptCase{"HardLinkToNumberedCopy", "HRTHOLD.DAT", "HRTHOLD.007", true, 1},
                      KeptCase{"SymlinkToTemporary", "HRTHOLD.DAT", ".HRTHOLD.DAT.tmp", false, 1},
                      KeptCase{"HardLinkToLock", "HRTHOLD.DAT", ".hrthold.lock", true, 1},
                      KeptCase{"HardLinkToAnOrdinaryFile", "HRTHOLD.DAT", "notes.txt", true, 0},
                      // The book is a link into another folder: that folder's files are the program's too.
                      KeptCase{"LinkedBookItself", "LINKED.DAT", "shared/HRTHOLD.DAT", true, 1},
                      KeptCase{"LinkedBooksHelperFile", "LINKED.DAT", "shared/.HRTHOLD.DAT.old", true, 1},
                      KeptCase{"LinkedBooksFolderOrdinaryFile", "LINKED.DAT", "shared/notes.txt", false, 0}),
    [](const ::testing::TestParamInfo<KeptCase>& p) { return std::string(p.param.what); });

// ---- What a name opened to be written leads to.

struct DoorCase {
    const char* what;
    mode_t folder;    // the folder's mode (01777, 0777: world-writable)
    int kind;         // 0: a file of this user's; 1: with a second name; 2: another user's; 3: the folder owner's;
                      // 4: a hard link to the book; 5: a symbolic link to a numbered copy; 6: none there yet
    int16_t other;    // 1: opened as any other file (DISK_OTHER)
    bool needs_root;  // the case gives a file away
    int16_t why;      // what the door says
};

constexpr uid_t DOOR_STRANGER = 4242;
constexpr uid_t DOOR_FOLDER_OWNER = 4343;

class DoorJudge : public ::testing::TestWithParam<DoorCase> {
protected:
    ScopedTempDir tmp_{"hh-door"};
};

TEST_P(DoorJudge, RefusesWhatTheNameLeadsTo) {
    const DoorCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "skipped: needs root to give a file away";
    ScopedCwd here(tmp_.dir);
    write_file("HRTHOLD.DAT", "the book");
    write_file("HRTHOLD.002", "a copy");
    const char* name = "OUT.TXT";
    if (c.kind <= 3) write_file(name, "theirs");
    if (c.kind == 1) {
        ASSERT_EQ(link(name, "elsewhere.txt"), 0);
    }
    if (c.kind == 2) {
        ASSERT_EQ(chown(name, DOOR_STRANGER, DOOR_STRANGER), 0);
    }
    if (c.kind == 3) {
        ASSERT_EQ(chown(".", DOOR_FOLDER_OWNER, DOOR_FOLDER_OWNER), 0);
        ASSERT_EQ(chown(name, DOOR_FOLDER_OWNER, DOOR_FOLDER_OWNER), 0);
    }
    if (c.kind == 4) {
        ASSERT_EQ(link("HRTHOLD.DAT", name), 0);
    }
    if (c.kind == 5) {
        ASSERT_EQ(symlink("HRTHOLD.002", name), 0);
    }
    ASSERT_EQ(chmod(".", c.folder), 0);
    const std::string before = read_file(name);

    int16_t why = WHY_NONE;
    int fd = disk_open(name, DISK_WRITE | DISK_CREATE | (c.other != 0 ? DISK_OTHER : 0), 0600, why);
    EXPECT_EQ(why, c.why);
    if (c.why == WHY_NONE) {
        EXPECT_GE(fd, 0);
    } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(read_file(name), before);
    }
    if (fd >= 0) close(fd);
    // The whole replacement judges the old file the same way and leaves it as it was.
    int16_t replaced = WHY_NONE;
    EXPECT_EQ(safe_replace(name, "new", 3, replaced), c.why == WHY_NONE ? int16_t{0} : int16_t{-1});
    EXPECT_EQ(replaced, c.why);
    if (c.why != WHY_NONE) {
        EXPECT_EQ(read_file(name), before);
        EXPECT_EQ(read_file("HRTHOLD.DAT"), "the book");
        EXPECT_EQ(read_file("HRTHOLD.002"), "a copy");
    }
    chmod(".", 0700);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DoorJudge,
    ::testing::Values(DoorCase{"OwnFileInSharedFolder", 01777, 0, 0, false, WHY_NONE},
                      DoorCase{"SecondNameInStickyFolder", 01777, 1, 0, false, WHY_SHARED_FILE},
                      DoorCase{"SecondNameInWorldWritableFolder", 0777, 1, 0, false, WHY_SHARED_FILE},
                      DoorCase{"SecondNameInPrivateFolder", 0755, 1, 0, false, WHY_NONE},
                      DoorCase{"StrangersFileInSharedFolder", 01777, 2, 0, true, WHY_SHARED_FILE},
                      DoorCase{"StrangersFileInPrivateFolder", 0755, 2, 0, true, WHY_NONE},
                      DoorCase{"FolderOwnersFileInSharedFolder", 01777, 3, 0, true, WHY_NONE},
                      DoorCase{"HardLinkToTheBookAsAnyFile", 0755, 4, 1, false, WHY_OWN_FILE},
                      DoorCase{"LinkToACopyAsAnyFile", 0755, 5, 1, false, WHY_OWN_FILE},
                      DoorCase{"NewFileInSharedFolder", 01777, 6, 1, false, WHY_NONE}),
    [](const ::testing::TestParamInfo<DoorCase>& p) { return std::string(p.param.what); });

// A name that is not there is refused by its folder, not by itself, also as a user the folder keeps out.
TEST(DoorReasons, ANewFileInAFolderThatRefusesIsTheFoldersRefusal) {
    ScopedTempDir tmp{"hh-door-folder"};
    ASSERT_EQ(chmod(tmp.dir.c_str(), 0555), 0);
    const std::string name = tmp.path("REPORT.TXT");
    pid_t pid = fork();
    if (pid == 0) {
        // Root may write any folder: the check runs as nobody then.
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(2);
        int16_t why = WHY_NONE;
        int fd = disk_open(name.c_str(), DISK_WRITE | DISK_CREATE, 0666, why);
        _exit(fd < 0 && why == WHY_FOLDER_REFUSES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    chmod(tmp.dir.c_str(), 0700);
}

// A write lease says whether another process has a file open: taken when
// none has, refused when one holds it for reading or writing, and not to be
// had for a file of another owner (without the right to lease any file).
TEST(DoorLease, SaysWhetherAnotherProcessHoldsTheFile) {
    ScopedTempDir tmp{"hh-door-lease"};
    ASSERT_EQ(chmod(tmp.dir.c_str(), 0755), 0);  // nobody reaches the file too
    const std::string name = tmp.path("HRTHOLD.DAT");
    write_file(name, "the book");
    struct Case {
        const char* what;
        int holder;  // 0: none; O_RDONLY or O_WRONLY | O_APPEND: another process holds it so
        bool stranger;
        int16_t want;
    };
    const Case cases[] = {{"alone", -1, false, 0},
                          {"a reader holds it", O_RDONLY, false, 1},
                          {"a writer holds it", O_WRONLY | O_APPEND, false, 1},
                          {"another owner's file", -1, true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stranger && geteuid() != 0) continue;  // only root can make a file another's
        ASSERT_EQ(chown(name.c_str(), c.stranger ? 4242 : geteuid(), c.stranger ? 4242 : getegid()), 0);
        ASSERT_EQ(chmod(name.c_str(), 0666), 0);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        pid_t holder = -1;
        if (c.holder != -1) {
            holder = fork();
            if (holder == 0) {
                int fd = open(name.c_str(), c.holder);
                char go = 'x';
                if (fd < 0 || write(pipe_fds[1], &go, 1) != 1) _exit(1);
                pause();
                _exit(0);
            }
            char got = 0;
            ASSERT_EQ(read(pipe_fds[0], &got, 1), 1);
        }
        pid_t checker = fork();
        if (checker == 0) {
            // Root may lease any file: the stranger's case is checked as nobody.
            if (c.stranger && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(9);
            int fd = open(name.c_str(), O_RDONLY);
            int16_t held = fd >= 0 ? disk_lease(fd) : 9;
            if (held == 0) disk_unlease(fd);
            _exit(held + 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(checker, &status, 0), checker);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) - 1, c.want);
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, &status, 0);
        }
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
}

}  // namespace
