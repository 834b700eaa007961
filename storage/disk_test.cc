// The door's judgement of what a name leads to. The program's own files are
// told apart from any other by what they are on disk: a REPORT.TXT that is a
// link to one of them is one of them. In a folder others can write, another
// user's link is never followed, and a file opened to be written is refused
// when it is another user's (unless it is the book's own) or has a second
// name; a file opened as any other file is never one of the book's. A lease
// says who holds a file only where the file system's leases see every opener.
#include "storage/disk.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/mount.h>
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

// ---- The folder-trust judge, from facts alone.

constexpr uid_t ME = 1001, FOLDER_OWNER = 1003, STRANGER = 1002;

struct TrustCase {
    const char* what;
    mode_t folder;  // the folder's mode (with an ACL, its group bits are the mask)
    AclWrites acl;  // what its ACL lets write
    int16_t link;   // 1: the name is a symbolic link
    uid_t owner;    // the link's or the file's
    nlink_t names;  // the file's names
    int16_t book;   // 1: the book's own file, which this user may write by its group or an ACL entry
    int16_t any;    // 1: the caller judges the owner (the lock)
    int16_t want;   // what the judge says
};

class FolderTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(FolderTrust, JudgesTheNamesOthersMade) {
    const TrustCase& c = GetParam();
    NameTrust nt{};
    nt.me = ME;
    nt.folder_owner = FOLDER_OWNER;
    nt.folder_mode = static_cast<mode_t>(S_IFDIR | c.folder);
    nt.folder_acl = c.acl;
    nt.link = c.link;
    nt.owner = c.owner;
    nt.names = c.names;
    nt.book_writer = c.book;
    nt.any_owner = c.any;
    EXPECT_EQ(disk_trust(nt), c.want);
}

constexpr AclWrites NO_ACL{0, 0, 0};
constexpr AclWrites ACL_USER_W{1, 1, 0};   // a named user (neither the owner nor this user) may write
constexpr AclWrites ACL_GROUP_W{1, 0, 1};  // the group entry or a named group may write
constexpr AclWrites ACL_ONLY_ME{1, 0, 0};  // only entries for this user (or the owner) may write

INSTANTIATE_TEST_SUITE_P(
    Facts, FolderTrust,
    ::testing::Values(
        // Links: followed in a folder only its owner writes; elsewhere only this user's or the folder owner's.
        TrustCase{"StrangersLinkInAPrivateFolder", 0755, NO_ACL, 1, STRANGER, 1, 0, 0, WHY_NONE},
        TrustCase{"StrangersLinkInAGroupFolder", 02770, NO_ACL, 1, STRANGER, 1, 0, 0, WHY_PLANTED_LINK},
        TrustCase{"StrangersLinkInAStickyGroupFolder", 03770, NO_ACL, 1, STRANGER, 1, 0, 0, WHY_PLANTED_LINK},
        TrustCase{"StrangersLinkInAStickyWorldFolder", 01777, NO_ACL, 1, STRANGER, 1, 0, 0, WHY_PLANTED_LINK},
        TrustCase{"StrangersLinkInAnOpenWorldFolder", 0777, NO_ACL, 1, STRANGER, 1, 0, 0, WHY_PLANTED_LINK},
        TrustCase{"OwnLinkInAGroupFolder", 02770, NO_ACL, 1, ME, 1, 0, 0, WHY_NONE},
        TrustCase{"FolderOwnersLinkInAGroupFolder", 02770, NO_ACL, 1, FOLDER_OWNER, 1, 0, 0, WHY_NONE},
        TrustCase{"StrangersLinkWhereAnAclLetsAUserWrite", 0770, ACL_USER_W, 1, STRANGER, 1, 0, 0, WHY_PLANTED_LINK},
        TrustCase{"StrangersLinkWhereAnAclLetsAGroupWrite", 0770, ACL_GROUP_W, 1, STRANGER, 1, 0, 0, WHY_PLANTED_LINK},
        TrustCase{"StrangersLinkWhereTheAclLetsOnlyMeWrite", 0770, ACL_ONLY_ME, 1, STRANGER, 1, 0, 0, WHY_NONE},
        TrustCase{"StrangersLinkWhereTheMaskTakesWrite", 0750, ACL_USER_W, 1, STRANGER, 1, 0, 0, WHY_NONE},
        // Files: a second name, or another user's file, is never written where others make names.
        TrustCase{"SecondNameInAPrivateFolder", 0755, NO_ACL, 0, ME, 2, 0, 0, WHY_NONE},
        TrustCase{"SecondNameInAGroupFolder", 02770, NO_ACL, 0, ME, 2, 0, 0, WHY_SHARED_FILE},
        TrustCase{"SecondNameWhereAnAclLetsAUserWrite", 0770, ACL_USER_W, 0, ME, 2, 0, 0, WHY_SHARED_FILE},
        TrustCase{"StrangersFileInAPrivateFolder", 0755, NO_ACL, 0, STRANGER, 1, 0, 0, WHY_NONE},
        TrustCase{"StrangersFileInAGroupFolder", 02770, NO_ACL, 0, STRANGER, 1, 0, 0, WHY_SHARED_FILE},
        TrustCase{"StrangersFileInAStickyWorldFolder", 01777, NO_ACL, 0, STRANGER, 1, 0, 0, WHY_SHARED_FILE},
        TrustCase{"FolderOwnersFileInAGroupFolder", 02770, NO_ACL, 0, FOLDER_OWNER, 1, 0, 0, WHY_NONE},
        // The household's book: another member's, which this user may write by its group or an ACL entry.
        TrustCase{"MembersBookInAGroupFolder", 02770, NO_ACL, 0, STRANGER, 1, 1, 0, WHY_NONE},
        TrustCase{"MembersBookInAStickyWorldFolder", 01777, NO_ACL, 0, STRANGER, 1, 1, 0, WHY_NONE},
        TrustCase{"MembersBookWithASecondName", 02770, NO_ACL, 0, STRANGER, 2, 1, 0, WHY_SHARED_FILE},
        // The lock: its owner is the caller's to judge, its names are not.
        TrustCase{"LockOfAnyOwner", 02770, NO_ACL, 0, STRANGER, 1, 0, 1, WHY_NONE},
        TrustCase{"LockWithASecondName", 02770, NO_ACL, 0, STRANGER, 2, 0, 1, WHY_SHARED_FILE}),
    CaseName());

// ---- What a name opened to be written leads to.

struct DoorCase {
    const char* what;
    mode_t folder;    // the folder's mode (01777, 0777: world-writable; 02770: a group's)
    int kind;         // 0: a file of this user's; 1: with a second name; 2: another user's; 3: the folder owner's;
                      // 4: a hard link to the book; 5: a symbolic link to a numbered copy; 6: none there yet;
                      // 7: another user's symbolic link to a file of this user's
    int16_t other;    // 1: opened as any other file (DISK_OTHER)
    bool needs_root;  // the case gives a file away
    int16_t why;      // what the door says
    const char* acl = "";  // the folder's ACL, set after its mode ("": none)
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
    if (c.kind == 7) {
        write_file("mine.txt", "mine");
        ASSERT_EQ(symlink("mine.txt", name), 0);
        ASSERT_EQ(lchown(name, DOOR_STRANGER, DOOR_STRANGER), 0);
    }
    ASSERT_EQ(chmod(".", c.folder), 0);
    if (c.acl[0] != '\0') {
        acl_t acl = acl_from_text(c.acl);
        ASSERT_NE(acl, nullptr);
        bool set = acl_set_file(".", ACL_TYPE_ACCESS, acl) == 0;
        acl_free(acl);
        if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
    }
    const std::string before = read_file(name);
    const std::string mine_before = read_file("mine.txt");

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
        EXPECT_EQ(read_file("mine.txt"), mine_before);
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
                      DoorCase{"NewFileInSharedFolder", 01777, 6, 1, false, WHY_NONE},
                      // A group's folder, and folders an ACL opens, are shared folders too; a mask can shut them.
                      DoorCase{"SecondNameInGroupFolder", 02770, 1, 0, false, WHY_SHARED_FILE},
                      DoorCase{"StrangersFileInGroupFolder", 02770, 2, 1, true, WHY_SHARED_FILE},
                      DoorCase{"StrangersLinkInGroupFolder", 02770, 7, 1, true, WHY_PLANTED_LINK},
                      DoorCase{"StrangersLinkInPrivateFolder", 0755, 7, 1, true, WHY_NONE},
                      DoorCase{"SecondNameWhereAnAclLetsAUserWrite", 0750, 1, 0, false, WHY_SHARED_FILE,
                               "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x"},
                      DoorCase{"SecondNameWhereAnAclLetsAGroupWrite", 0750, 1, 0, false, WHY_SHARED_FILE,
                               "u::rwx,g::r-x,g:4242:rwx,m::rwx,o::r-x"},
                      DoorCase{"SecondNameWhereTheMaskShutsTheAcl", 0750, 1, 0, false, WHY_NONE,
                               "u::rwx,u:4242:rwx,g::r-x,m::r-x,o::r-x"}),
    [](const ::testing::TestParamInfo<DoorCase>& p) { return std::string(p.param.what); });

// A household's folder (02770, the group's): another member's file is the
// book's own when this member may write it by its group or by an ACL entry
// naming them or a group of theirs, and only as the book or as REPORT.TXT
// (which is replaced by name); as any other file, or with a second name, or
// writable only by everyone's bits, it is never written.
struct BooksOwnCase {
    const char* what;
    mode_t mode;       // the member's files' mode
    const char* acl;   // and their ACL ("": none)
    bool second_name;  // each has a second name
    int16_t book;      // what the door says of it opened as the book
    int16_t report;    // as REPORT.TXT, replaced with the book's access
    int16_t other;     // as any other file
};

constexpr uid_t MEMBER_A = 1001, MEMBER_B = 1002;
constexpr gid_t HOUSEHOLD = 2000;

class BooksOwn : public ::testing::TestWithParam<BooksOwnCase> {
protected:
    ScopedTempDir tmp_{"hh-door-household"};
};

TEST_P(BooksOwn, AnotherMembersFileIsTheBooksOwnOnlyByItsGroupOrAnAcl) {
    const BooksOwnCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "skipped: needs root to play two members";
    ASSERT_EQ(chown(tmp_.dir.c_str(), 0, HOUSEHOLD), 0);
    ASSERT_EQ(chmod(tmp_.dir.c_str(), 02770), 0);
    for (const char* name : {"HRTHOLD.DAT", "REPORT.TXT", "OUT.TXT"}) {
        const std::string path = tmp_.path(name);
        write_file(path, "member A's");
        ASSERT_EQ(chown(path.c_str(), MEMBER_A, c.acl[0] != '\0' ? MEMBER_A : HOUSEHOLD), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.acl[0] != '\0') {
            acl_t acl = acl_from_text(c.acl);
            ASSERT_NE(acl, nullptr);
            bool set = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
            acl_free(acl);
            if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
        }
        if (c.second_name) {
            ASSERT_EQ(link(path.c_str(), (path + ".2").c_str()), 0);
        }
    }
    const std::string dir = tmp_.dir;
    auto as_b = [&](auto fn) { return as_user(MEMBER_B, MEMBER_B, fn, HOUSEHOLD); };
    EXPECT_TRUE(as_b([&] {
        ScopedCwd here(dir);
        int16_t why = WHY_NONE;
        int fd = disk_open("HRTHOLD.DAT", DISK_RDWR, 0, why);
        if (fd >= 0) close(fd);
        return why == c.book;
    })) << "as the book";
    EXPECT_TRUE(as_b([&] {
        ScopedCwd here(dir);
        int16_t why = WHY_NONE;
        safe_replace_like("REPORT.TXT", "report", 6, "HRTHOLD.DAT", why);
        return why == c.report;
    })) << "as REPORT.TXT";
    EXPECT_TRUE(as_b([&] {
        ScopedCwd here(dir);
        int16_t why = WHY_NONE;
        safe_replace("OUT.TXT", "other", 5, why);
        return why == c.other;
    })) << "as any other file";
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT")), "member A's");
    EXPECT_EQ(read_file(tmp_.path("OUT.TXT")), "member A's");
    EXPECT_EQ(read_file(tmp_.path("REPORT.TXT")), c.report == WHY_NONE ? "report" : "member A's");
}

INSTANTIATE_TEST_SUITE_P(
    Members, BooksOwn,
    ::testing::Values(BooksOwnCase{"ByTheGroup", 0660, "", false, WHY_NONE, WHY_NONE, WHY_SHARED_FILE},
                      BooksOwnCase{"ByAnAclEntryNamingThem", 0600, "u::rw-,u:1002:rw-,g::---,m::rw-,o::---", false,
                                   WHY_NONE, WHY_NONE, WHY_SHARED_FILE},
                      BooksOwnCase{"ByAnAclEntryNamingTheirGroup", 0600, "u::rw-,g::---,g:2000:rw-,m::rw-,o::---",
                                   false, WHY_NONE, WHY_NONE, WHY_SHARED_FILE},
                      BooksOwnCase{"ByEveryonesBitsAlone", 0666, "u::rw-,g::r--,m::r--,o::rw-", false, WHY_SHARED_FILE,
                                   WHY_SHARED_FILE, WHY_SHARED_FILE},
                      BooksOwnCase{"ByTheGroupWithASecondName", 0660, "", true, WHY_SHARED_FILE, WHY_SHARED_FILE,
                                   WHY_SHARED_FILE}),
    CaseName());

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

// ---- Readers and writers, and file systems whose leases miss openers.

// Another process that holds a file open as flags say, for as long as the value lives.
struct Holder {
    pid_t pid = -1;
    Holder(const std::string& path, int flags) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            int fd = open(path.c_str(), flags);
            char c = fd >= 0 ? '1' : '0';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        char c = '0';
        if (pid < 0 || read(ready[0], &c, 1) != 1 || c != '1') ADD_FAILURE() << "the holder could not open " << path;
        close(ready[0]);
        close(ready[1]);
    }
    ~Holder() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
};

// A read lease tells a writer from a reader: a reader, like nobody, is no
// writer; a process that has the file open for writing is. Where it cannot
// be told (another owner's file, a link, a step that fails) the answer says so.
TEST(DoorWriters, TellsAWriterFromAReader) {
    ScopedTempDir tmp{"hh-door-writers"};
    ASSERT_EQ(chmod(tmp.dir.c_str(), 0755), 0);
    const std::string book = tmp.path("HRTHOLD.DAT");
    write_file(book, "the book");
    struct Case {
        const char* what;
        int holder;  // -1: nobody holds it; else how another process holds it open
        int16_t want;
    };
    for (const Case& c : {Case{"nobody", -1, 0}, Case{"a reader", O_RDONLY, 0}, Case{"a writer", O_WRONLY, 1},
                          Case{"a reader and writer", O_RDWR, 1}, Case{"an appender", O_WRONLY | O_APPEND, 1}}) {
        SCOPED_TRACE(c.what);
        if (c.holder == -1) {
            EXPECT_EQ(disk_writers(book.c_str()), c.want);
            continue;
        }
        Holder h(book, c.holder);
        EXPECT_EQ(disk_writers(book.c_str()), c.want);
        if (c.holder == O_RDONLY) {
            Holder second(book, O_WRONLY);  // a writer beside a reader is still a writer
            EXPECT_EQ(disk_writers(book.c_str()), 1);
        }
    }
    ASSERT_EQ(symlink("HRTHOLD.DAT", tmp.path("LINK.DAT").c_str()), 0);
    EXPECT_EQ(disk_writers(tmp.path("LINK.DAT").c_str()), -1) << "no link followed";
    EXPECT_EQ(disk_writers(tmp.path("none").c_str()), -1);
    file_fault = FileFault{FILE_STEP_WRITERS, 0, 0, EAGAIN, 0};
    EXPECT_EQ(disk_writers(book.c_str()), 1) << "the seam: a writer";
    file_fault = FileFault{FILE_STEP_WRITERS, 0, 0, EIO, 0};
    EXPECT_EQ(disk_writers(book.c_str()), -1) << "the seam: cannot be told";
    file_fault = FileFault{};
    if (geteuid() == 0) {
        // Only a file's owner may lease it: another owner's file cannot be told (root may lease any file).
        ASSERT_EQ(chmod(book.c_str(), 0644), 0);
        EXPECT_TRUE(as_user(65534, 65534, [&] { return disk_writers(book.c_str()) == -1; })) << "another owner's";
    }
}

// The types of file system whose leases see every opener, and those whose
// leases miss some (a daemon's folder, a layer, another machine).
TEST(DoorLease, TrustedOnlyWhereEveryOpenerIsSeen) {
    struct Case {
        const char* what;
        long f_type;
        int16_t seen;
    };
    for (const Case& c : {Case{"ext4", 0xef53, 1}, Case{"tmpfs", 0x01021994, 1}, Case{"btrfs", 0x9123683e, 1},
                          Case{"xfs", 0x58465342, 1}, Case{"FUSE", 0x65735546, 0}, Case{"overlayfs", 0x794c7630, 0},
                          Case{"ecryptfs", 0xf15f, 0}, Case{"NFS", 0x6969, 0}, Case{"CIFS", 0xff534d42, 0},
                          Case{"SMB2", 0xfe534d42, 0}, Case{"9p", 0x01021997, 0}, Case{"Ceph", 0x00c36400, 0}}) {
        EXPECT_EQ(disk_leases_seen(c.f_type), c.seen) << c.what;
    }
    // statfs gives f_type as a signed word on some machines: a type with its top bit set is the same type.
    EXPECT_EQ(disk_leases_seen(static_cast<long>(static_cast<int32_t>(0xff534d42))), 0);
}

// A mount of bindfs: a holder that opened the book through the folder the
// daemon serves is unseen by a lease taken through the mount (measured: both
// leases granted while it holds the file for writing), so there is no lease.
TEST(DoorLease, NoneOnAFuseMount) {
    if (geteuid() != 0 || access("/usr/bin/bindfs", X_OK) != 0) GTEST_SKIP() << "skipped: needs root and bindfs";
    ScopedTempDir tmp{"hh-door-fuse"};
    const std::string src = tmp.path("src"), dst = tmp.path("dst");
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dst.c_str(), 0755), 0);
    write_file(src + "/HRTHOLD.DAT", "the book");
    if (run_program({"/usr/bin/bindfs", {src, dst}, {}, "", ""}).code != 0)
        GTEST_SKIP() << "skipped: bindfs could not mount (no FUSE here)";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{dst};
    Holder holder(src + "/HRTHOLD.DAT", O_WRONLY);
    int fd = open((dst + "/HRTHOLD.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(disk_lease(fd), -1);
    close(fd);
    EXPECT_EQ(disk_writers((dst + "/HRTHOLD.DAT").c_str()), -1);
    EXPECT_EQ(disk_writers((src + "/HRTHOLD.DAT").c_str()), 1) << "seen where it is";
}

}  // namespace
