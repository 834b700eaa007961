// A file that holds the book's data (REPORT.TXT) gets the book's access,
// whatever the old file had: its owner and group as far as this user may give
// them, its mode, its ACL and its extended attributes; the mode a new book
// gets while there is none.
#include "storage/replace.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "tests/test.h"

namespace {

// The ACL of the file at path as text with numbers for names ("" when none can be read).
std::string access_text(const std::string& path) {
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return "";
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    std::string out = text != nullptr ? text : "";
    acl_free(text);
    acl_free(acl);
    return out;
}

struct LikeCase {
    const char* what;
    bool book;             // there is a book
    mode_t mode;           // its mode
    const char* acl;       // its ACL ("": none)
    bool old_report;       // an old report stands there first, 0644 with a second name
    uid_t owner;           // the book's owner and group (0: this process's)
    mode_t want_mode;      // the report's mode
    const char* want_acl;  // its ACL as text
};

class ReportAccess : public ::testing::TestWithParam<LikeCase> {
protected:
    ScopedTempDir tmp_{"hh-report-access"};
};

TEST_P(ReportAccess, IsTheBooks) {
    const LikeCase& c = GetParam();
    if (c.owner != 0 && geteuid() != 0) GTEST_SKIP() << "skipped: needs root to give the book away";
    ScopedCwd here(tmp_.dir);
    if (c.book) {
        write_file("HRTHOLD.DAT", "the book");
        ASSERT_EQ(chmod("HRTHOLD.DAT", c.mode), 0);
        if (c.acl[0] != '\0') {
            acl_t acl = acl_from_text(c.acl);
            ASSERT_NE(acl, nullptr);
            bool set = acl_set_file("HRTHOLD.DAT", ACL_TYPE_ACCESS, acl) == 0;
            acl_free(acl);
            if (!set || setxattr("HRTHOLD.DAT", "user.note", "insured", 7, 0) != 0)
                GTEST_SKIP() << "skipped: this file system takes no ACL or user attributes";
        }
        if (c.owner != 0) {
            ASSERT_EQ(chown("HRTHOLD.DAT", c.owner, c.owner), 0);
        }
    }
    if (c.old_report) {
        write_file("REPORT.TXT", "old report");
        ASSERT_EQ(chmod("REPORT.TXT", 0644), 0);
        ASSERT_EQ(link("REPORT.TXT", "elsewhere.txt"), 0);
    }
    const mode_t old_umask = umask(022);
    int16_t why = WHY_NONE;
    EXPECT_EQ(safe_replace_like("REPORT.TXT", "report", 6, "HRTHOLD.DAT", why), 0) << why;
    umask(old_umask);
    EXPECT_EQ(read_file("REPORT.TXT"), "report");
    struct stat st {};
    ASSERT_EQ(stat("REPORT.TXT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want_mode);
    EXPECT_EQ(access_text("REPORT.TXT"), c.want_acl);
    EXPECT_EQ(st.st_uid, c.owner != 0 ? c.owner : geteuid());
    EXPECT_EQ(st.st_gid, c.owner != 0 ? c.owner : getegid());
    if (c.acl[0] != '\0') {
        char value[16] = {};
        EXPECT_EQ(getxattr("REPORT.TXT", "user.note", value, sizeof value), 7);
        EXPECT_STREQ(value, "insured");
    }
    if (c.old_report) {
        EXPECT_EQ(read_file("elsewhere.txt"), "old report") << "a new file: the old one's other names keep it";
    }
    for (const std::string& name : tmp_.names()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Books, ReportAccess,
    ::testing::Values(
        LikeCase{"NoBookYet", false, 0, "", false, 0, 0644, "user::rw-,group::r--,other::r--"},
        LikeCase{"PrivateBook", true, 0600, "", false, 0, 0600, "user::rw-,group::---,other::---"},
        LikeCase{"PrivateBookOverAWideOldReport", true, 0600, "", true, 0, 0600, "user::rw-,group::---,other::---"},
        LikeCase{"GroupBook", true, 0640, "", false, 0, 0640, "user::rw-,group::r--,other::---"},
        LikeCase{"AclBook", true, 0660, "u::rw-,u:4242:rw-,g::---,m::rw-,o::---", false, 0, 0660,
                 "user::rw-,user:4242:rw-,group::---,mask::rw-,other::---"},
        LikeCase{"AnotherUsersBook", true, 0640, "", false, 4343, 0640, "user::rw-,group::r--,other::---"}),
    CaseName());

// Where the book's access cannot be known (the step that gives it fails), the report is 0600.
TEST(ReportAccessUnknown, IsPrivate) {
    ScopedTempDir tmp{"hh-report-unknown"};
    ScopedCwd here(tmp.dir);
    write_file("HRTHOLD.DAT", "the book");
    ASSERT_EQ(chmod("HRTHOLD.DAT", 0644), 0);
    file_fault = FileFault{FILE_STEP_OWNER, 0, 0, EIO, 0};
    int16_t why = WHY_NONE;
    EXPECT_EQ(safe_replace_like("REPORT.TXT", "report", 6, "HRTHOLD.DAT", why), 0);
    file_fault = FileFault{};
    struct stat st {};
    ASSERT_EQ(stat("REPORT.TXT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
