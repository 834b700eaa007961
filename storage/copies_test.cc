// A new copy is numbered after the highest copy there, wrapping to the lowest
// free name after 999, and the names left are counted. A numbered copy is
// never wider than the file it keeps: the copy gets that file's ACL, moved to
// the copy's owner and group, and its attributes; where the file's access
// cannot be known, 0600. Other users are played as root.
#include "storage/copies.h"

#include <acl/libacl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/test.h"

namespace {

const char* const KEPT_BOOK = "HRTHOLD.DAT";
constexpr uid_t BOOK_OWNER = 1001;
constexpr gid_t BOOK_GROUP = 2000;

std::string acl_text(const char* path) {
    acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
    if (acl == nullptr) return "<none>";
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    std::string out = text != nullptr ? text : "<none>";
    acl_free(text);
    acl_free(acl);
    return out;
}

// A fresh temporary folder as the current folder.
class CopyFolder : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(tmp_.dir);
    }
    void TearDown() override { std::filesystem::current_path(old_cwd_); }

    // Puts a file at each copy name from..to.
    static void take(int from, int to) {
        for (int n = from; n <= to; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "HRTHOLD.%03d", n);
            write_file(name, "taken");
        }
    }

    ScopedTempDir tmp_{"hh-copy-names"};
    std::filesystem::path old_cwd_;
};

struct NumberCase {
    const char* what;
    int from, to;        // copy names taken (from 0: none)
    const char* others;  // one more name taken, or "": a folder when it ends in '/', else a file
    const char* want;    // the new copy's name
    int16_t taken;       // copy names taken before it
};

class CopyNumber : public CopyFolder, public ::testing::WithParamInterface<NumberCase> {};

// Each way a copy is made takes the same name: its bytes written afresh, or the file itself moved or linked there.
TEST_P(CopyNumber, AfterTheHighestThenTheLowestFree) {
    const NumberCase& c = GetParam();
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "bytes written" : way == 1 ? "file moved" : "file linked");
        for (const std::string& name : names_in(".")) std::filesystem::remove_all(name);
        if (c.from > 0) take(c.from, c.to);
        std::string other = c.others;
        if (!other.empty() && other.back() == '/') {
            std::filesystem::create_directory(other.substr(0, other.size() - 1));
        } else if (!other.empty()) {
            write_file(other, "other");
        }
        int16_t taken = -1, free = -1;
        ASSERT_EQ(copies_count(taken, free), 0);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(free, COPY_NAMES - c.taken);

        write_file("book", "a version");
        FileBytes f{};
        ASSERT_EQ(file_look("book", f), FILE_READ);
        char name[COPY_NAME_MAX];
        int16_t made = way == 0 ? keep_copy(f, nullptr, name) : keep_file_itself("book", way == 2 ? 1 : 0, name);
        file_bytes_free(f);
        ASSERT_EQ(made, 0);
        EXPECT_STREQ(name, c.want);
        EXPECT_EQ(read_file(c.want), "a version");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, CopyNumber,
                         ::testing::Values(NumberCase{"None", 0, 0, "", "HRTHOLD.001", 0},
                                           NumberCase{"AfterTheLast", 1, 2, "", "HRTHOLD.003", 2},
                                           NumberCase{"GapBelowTheHighestStaysFree", 5, 7, "", "HRTHOLD.008", 3},
                                           NumberCase{"FolderAtACopyName", 1, 2, "HRTHOLD.004/", "HRTHOLD.005", 3},
                                           NumberCase{"OtherNamesDoNotCount", 0, 0, "HRTHOLD.1000", "HRTHOLD.001", 0},
                                           NumberCase{"NumberZeroIsNoCopy", 0, 0, "HRTHOLD.000", "HRTHOLD.001", 0},
                                           NumberCase{"HighestBelow999", 997, 998, "", "HRTHOLD.999", 2},
                                           NumberCase{"After999TheLowestFree", 3, 999, "", "HRTHOLD.001", 997},
                                           NumberCase{"After999AGapInTheMiddle", 500, 999, "HRTHOLD.001", "HRTHOLD.002",
                                                      501}),
                         CaseName());

// The count the start-up warns by, and the copy that cannot be made.
TEST_F(CopyFolder, EveryNameTaken) {
    take(1, 999);
    int16_t taken = -1, free = -1;
    ASSERT_EQ(copies_count(taken, free), 0);
    EXPECT_EQ(taken, 999);
    EXPECT_EQ(free, 0);
    write_file("book", "a version");
    FileBytes f{};
    ASSERT_EQ(file_look("book", f), FILE_READ);
    char name[COPY_NAME_MAX];
    EXPECT_EQ(keep_copy(f, nullptr, name), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(keep_file_itself("book", 0, name), -1);
    EXPECT_EQ(errno, EEXIST);
    file_bytes_free(f);
    EXPECT_EQ(read_file("book"), "a version");
}

// Root plays another user, who may pass through the folder but not read it.
TEST_F(CopyFolder, FolderThatCannotBeReadCountsNothing) {
    take(1, 3);
    ASSERT_EQ(chmod(".", 0311), 0);
    EXPECT_TRUE(as_user(geteuid() == 0 ? 1001 : 0, geteuid() == 0 ? 1001 : 0, [] {
        int16_t taken = -1, free = -1;
        return copies_count(taken, free) == -1 && taken == 0 && free == 0;
    }));
    ASSERT_EQ(chmod(".", 0700), 0);
}

class CopyAccess : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "skipped: other users need root";
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(tmp_.dir);
        ASSERT_EQ(chmod(tmp_.dir.c_str(), 0777), 0);
    }
    void TearDown() override {
        if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
    }

    // The book, owned by BOOK_OWNER and BOOK_GROUP, with the ACL given (or the mode alone): false when no ACL is taken.
    bool make_book(const char* acl, mode_t mode) {
        write_file(KEPT_BOOK, "HRTHOLD/1\r\nROOM Den\r\nEND\r\n");
        if (chown(KEPT_BOOK, BOOK_OWNER, BOOK_GROUP) != 0 || chmod(KEPT_BOOK, mode) != 0) return false;
        if (acl == nullptr) return true;
        acl_t a = acl_from_text(acl);
        bool set = a != nullptr && acl_set_file(KEPT_BOOK, ACL_TYPE_ACCESS, a) == 0;
        if (a != nullptr) acl_free(a);
        return set;
    }

    ScopedTempDir tmp_{"hh-copies"};
    std::filesystem::path old_cwd_;
};

struct AccessCase {
    const char* what;
    const char* book_acl;  // nullptr: the mode alone
    mode_t book_mode;
    uid_t maker;        // who keeps the copy (0: root)
    gid_t maker_group;  // and the book's group when a member of it
    const char* like;   // the file whose access the copy gets
    const char* want;   // the copy's ACL
    uid_t uid;
    gid_t gid;
};

class CopyAccessCase : public CopyAccess, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(CopyAccessCase, NeverWiderThanTheBook) {
    const AccessCase& c = GetParam();
    if (!make_book(c.book_acl, c.book_mode)) GTEST_SKIP() << "skipped: this file system takes no ACL";
    write_file("other", "x");
    FileBytes f{};
    ASSERT_EQ(file_look(KEPT_BOOK, f), FILE_READ);
    EXPECT_TRUE(as_user(
        c.maker, c.maker,
        [&] {
            char name[COPY_NAME_MAX];
            return keep_copy(f, c.like, name) == 0 && std::string(name) == "HRTHOLD.001";
        },
        c.maker_group));
    file_bytes_free(f);
    EXPECT_EQ(acl_text("HRTHOLD.001"), c.want);
    struct stat st {};
    ASSERT_EQ(stat("HRTHOLD.001", &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
}

INSTANTIATE_TEST_SUITE_P(
    Books, CopyAccessCase,
    ::testing::Values(
        // ls shows this book as 0660: the group bits are the ACL's mask.
        AccessCase{"AclKeepsTheGroupOut", "u::rw-,u:1002:rw-,g::---,m::rw-,o::---", 0600, 0, 0, KEPT_BOOK,
                   "user::rw-,user:1002:rw-,group::---,mask::rw-,other::---", BOOK_OWNER, BOOK_GROUP},
        AccessCase{"PlainMode", nullptr, 0640, 0, 0, KEPT_BOOK, "user::rw-,group::r--,other::---", BOOK_OWNER,
                   BOOK_GROUP},
        AccessCase{"MemberKeepsItForTheOwner", nullptr, 0660, 1002, BOOK_GROUP, KEPT_BOOK,
                   "user::rw-,user:1001:rw-,group::rw-,mask::rw-,other::---", 1002, BOOK_GROUP},
        AccessCase{"NamedUserOfNoGroupKeepsIt", "u::rw-,u:1004:r--,g::rw-,m::rw-,o::---", 0600, 1004, 0, KEPT_BOOK,
                   "user::rw-,user:1001:rw-,group::---,group:2000:rw-,mask::rw-,other::---", 1004, 1004},
        AccessCase{"NoFileToTakeItFrom", "u::rw-,u:1002:rw-,g::---,m::rw-,o::---", 0600, 0, 0, nullptr,
                   "user::rw-,group::---,other::---", BOOK_OWNER, BOOK_GROUP},
        AccessCase{"AnotherFileThereNow", nullptr, 0640, 0, 0, "other", "user::rw-,group::---,other::---", BOOK_OWNER,
                   BOOK_GROUP}),
    CaseName());

// The case the copies were wide in: a member of the book's group, whom the
// ACL keeps out of the book, is kept out of its copy too; the named user reads both.
TEST_F(CopyAccess, GroupMemberKeptOutOfTheBookIsKeptOutOfItsCopy) {
    if (!make_book("u::rw-,u:1002:rw-,g::---,m::rw-,o::---", 0600))
        GTEST_SKIP() << "skipped: this file system takes no ACL";
    FileBytes f{};
    ASSERT_EQ(file_look(KEPT_BOOK, f), FILE_READ);
    char name[COPY_NAME_MAX];
    ASSERT_EQ(keep_copy(f, KEPT_BOOK, name), 0);
    file_bytes_free(f);
    auto reads = [](const char* path) { return [path] { return access(path, R_OK) == 0; }; };
    EXPECT_FALSE(as_user(1003, 1003, reads(KEPT_BOOK), BOOK_GROUP));
    EXPECT_FALSE(as_user(1003, 1003, reads(name), BOOK_GROUP));
    EXPECT_TRUE(as_user(1002, 1002, reads(name)));
}

TEST_F(CopyAccess, AttributesAreKept) {
    ASSERT_TRUE(make_book(nullptr, 0600));
    if (setxattr(KEPT_BOOK, "user.note", "insured", 7, 0) != 0) GTEST_SKIP() << "skipped: no user attributes here";
    FileBytes f{};
    ASSERT_EQ(file_look(KEPT_BOOK, f), FILE_READ);
    char name[COPY_NAME_MAX];
    ASSERT_EQ(keep_copy(f, KEPT_BOOK, name), 0);
    file_bytes_free(f);
    char value[16] = {};
    EXPECT_EQ(getxattr(name, "user.note", value, sizeof value), 7);
    EXPECT_STREQ(value, "insured");
}

}  // namespace
