// The real program in a household's folder (02770: the group may make names
// there, and anyone in it may remove or replace any name): a member's links
// at every name the owner's window or self-test writes are never followed, so
// the owner's private files in a 0700 home stay as they were; a book of one
// member is still saved and reported by another; REPORT.TXT has the book's
// access, so a 0600 book's report and an ACL book's report are read only by
// those who may read the book. Every case plays users, so it runs only as root.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace household {
namespace {

constexpr uid_t OWNER = 1001;   // runs the program
constexpr uid_t MEMBER = 1002;  // another member of the household, who plants links
constexpr uid_t NAMED = 1003;   // a member whom the book's ACL names
constexpr uid_t OUTSIDER = 65534;
constexpr gid_t HOUSEHOLD = 2000;

const char* const PRIVATE_TEXT = "export SECRET=owner-only\n";
const char* const LINK_REFUSED = "  REPORT.TXT is a link another user put here - it is never followed.";

class HouseholdFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "skipped: needs root to play the members of a household";
        ASSERT_EQ(chown(shared_.dir.c_str(), 0, HOUSEHOLD), 0);
        ASSERT_EQ(chmod(shared_.dir.c_str(), 02770), 0);
        // The owner's home, which nobody else may enter, and a private file in it.
        ASSERT_EQ(chown(home_.dir.c_str(), OWNER, OWNER), 0);
        ASSERT_EQ(chmod(home_.dir.c_str(), 0700), 0);
        write_file(secret(), PRIVATE_TEXT);
        ASSERT_EQ(chown(secret().c_str(), OWNER, OWNER), 0);
        ASSERT_EQ(chmod(secret().c_str(), 0600), 0);
    }

    std::string book() const { return shared_.path("HRTHOLD.DAT"); }
    std::string secret() const { return home_.path(".profile"); }

    // The book, owned by uid and the household, with mode.
    void put_book(uid_t uid, mode_t mode) const {
        write_file(book(), SAMPLE_BOOK);
        ASSERT_EQ(chown(book().c_str(), uid, HOUSEHOLD), 0);
        ASSERT_EQ(chmod(book().c_str(), mode), 0);
    }

    // The member's symbolic link at name in the household's folder, to to.
    void member_links(const std::string& name, const std::string& to) const {
        const std::string at = shared_.path(name);
        ASSERT_TRUE(as_user(
            MEMBER, MEMBER, [&] { return symlink(to.c_str(), at.c_str()) == 0; }, HOUSEHOLD));
    }

    // The owner's private file and home are as they were.
    void expect_home_untouched() const {
        EXPECT_EQ(read_file(secret()), PRIVATE_TEXT);
        EXPECT_EQ(home_.names(), std::set<std::string>{".profile"}) << "nothing made in the owner's home";
        struct stat st {};
        ASSERT_EQ(stat(secret().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, OWNER);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }

    // The program in the household's folder as uid, a member of the household.
    VtLaunch as(uid_t uid) const {
        VtLaunch s = vt_launch_in("/usr/bin/setpriv", shared_.dir);
        s.args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                  "--groups=" + std::to_string(HOUSEHOLD), "--", HH_PROGRAM};
        return s;
    }

    // The same without a terminal, with args (the self-test, or a start that stops before the screen).
    ProgramRun run_as(uid_t uid, const std::vector<std::string>& args) const {
        ProgramCall call{"/usr/bin/setpriv",
                         {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                          "--groups=" + std::to_string(HOUSEHOLD), "--", HH_PROGRAM},
                         {},
                         shared_.dir,
                         ""};
        for (const std::string& a : args) call.args.push_back(a);
        return run_program(call);
    }

    // Past the start-up's screens (a page naming left-over files first, when there is one) to the main menu.
    static void to_menu(VtTerm& t) {
        ASSERT_TRUE(vt_wait_for(t, "Press any key")) << vt_text(t);
        if (vt_find(t, "Press any key for the main menu...") == -1) {
            ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
        }
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    // Adds a room from the main menu; the save must say want.
    static void add_room(VtTerm& t, const char* name, const char* want) {
        ASSERT_TRUE(vt_step(t, std::string("3") + name + "\r", "Press any key..."));
        EXPECT_NE(vt_find(t, want), -1) << vt_text(t);
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    // The report screen (menu 6): written, or refused with why under the warning; back at the menu.
    static void report(VtTerm& t, const char* why = nullptr) {
        if (why == nullptr) {
            ASSERT_TRUE(vt_step(t, "6", "(Y/N): "));
            EXPECT_NE(vt_find(t, "  REPORT.TXT written."), -1) << vt_text(t);
            ASSERT_TRUE(vt_step(t, "n", "Press any key for the main menu..."));
        } else {
            ASSERT_TRUE(vt_step(t, "6", "Press any key..."));
            int row = vt_find(t, "  Could not write REPORT.TXT!");
            ASSERT_NE(row, -1) << vt_text(t);
            EXPECT_EQ(vt_row(t, row + 1).substr(0, std::string(why).size()), why) << vt_text(t);
        }
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    static void quit(VtTerm& t) {
        ASSERT_TRUE(vt_step(t, "8", "back to DOS..."));
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    }

    ScopedTempDir shared_{"hh-household"};
    ScopedTempDir home_{"hh-owners-home"};
};

// A member's links at REPORT.TXT and at the temporary names of a save (the
// fixed names of earlier versions, and one of this version's form) lead to
// the owner's private file: the owner's start names the temporary ones and
// leaves them alone, saves go on, the report is refused with its reason, and
// the private file keeps its bytes, owner and mode.
TEST_F(HouseholdFolder, MembersLinksAtTheReportAndTheTemporaryNamesAreNeverFollowed) {
    put_book(OWNER, 0660);
    for (const char* name :
         {"REPORT.TXT", ".HRTHOLD.DAT.tmp", ".HRTHOLD.DAT.old", ".HRTHOLD.DAT.tmp-AAAAAA", ".REPORT.TXT.tmp-AAAAAA"})
        member_links(name, secret());
    VtTerm t;
    ASSERT_TRUE(vt_start(t, as(OWNER)));
    ASSERT_TRUE(vt_wait_for(t, "Press any key")) << vt_text(t);
    EXPECT_NE(vt_find(t, ".HRTHOLD.DAT.tmp-AAAAAA is no file a save of yours left - it is left alone."), -1)
        << vt_text(t);
    to_menu(t);
    add_room(t, "Cellar", SAVED);
    report(t, LINK_REFUSED);
    add_room(t, "Attic", SAVED);
    quit(t);
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\nROOM Attic\r\n"));
    expect_home_untouched();
}

// A member replaces the book by a link to the owner's private file: before
// the owner's start, which stops with its reason, and while the owner's
// window is open, whose next save is refused with its reason.
TEST_F(HouseholdFolder, MembersLinkAtTheBookIsNeverFollowed) {
    put_book(OWNER, 0660);
    const std::string gone = shared_.path("HRTHOLD.DAT.gone");
    auto swap_for_link = [&] {
        const std::string at = book(), to = secret();
        ASSERT_TRUE(as_user(
            MEMBER, MEMBER,
            [&] { return rename(at.c_str(), gone.c_str()) == 0 && symlink(to.c_str(), at.c_str()) == 0; }, HOUSEHOLD));
    };
    swap_for_link();
    VtLaunch s = as(OWNER);
    VtRun r = vt_run(s);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.rfind("HRTHOLD.DAT is a link that another user put in this shared folder.\n", 0), 0u) << r.out;
    expect_home_untouched();

    ASSERT_EQ(unlink(book().c_str()), 0);
    ASSERT_EQ(rename(gone.c_str(), book().c_str()), 0);
    VtTerm t;
    ASSERT_TRUE(vt_start(t, as(OWNER)));
    to_menu(t);
    add_room(t, "Cellar", SAVED);
    swap_for_link();
    add_room(t, "Attic", "  HRTHOLD.DAT is a link another user put here - it is never followed.");
    vt_stop(t);
    expect_home_untouched();
    EXPECT_EQ(read_file(gone), book_with_rooms("ROOM Cellar\r\n"));
}

// A member's link at each of the self-test's five files: the owner's /T
// fails (at once for its log) and writes nothing through it.
TEST_F(HouseholdFolder, MembersLinksAtTheSelfTestsFilesAreNeverFollowed) {
    for (const char* name : {"APPTST.TXT", "TESTA.DAT", "TESTB.DAT", "TESTDAT.DAT", "APPRPT.TXT"}) {
        SCOPED_TRACE(name);
        for (const std::string& left : shared_.names()) std::remove(shared_.path(left).c_str());
        member_links(name, secret());
        ProgramRun r = run_as(OWNER, {"/T"});
        EXPECT_EQ(r.code, 1) << r.out;
        if (std::string(name) == "APPTST.TXT") {
            EXPECT_EQ(r.out, "FATAL: cannot write APPTST.TXT\n");
        } else {
            EXPECT_NE(r.out.find("FAIL"), std::string::npos) << r.out;
        }
        expect_home_untouched();
    }
}

// The household's book belongs to one member; another saves it and writes
// the report, then the first does both again: the book keeps its owner, group
// and mode, and each member's report replaces the other's.
TEST_F(HouseholdFolder, OneMembersBookIsSavedAndReportedByAnother) {
    put_book(MEMBER, 0660);
    for (uid_t who : {OWNER, MEMBER}) {
        SCOPED_TRACE(who);
        VtTerm t;
        ASSERT_TRUE(vt_start(t, as(who)));
        to_menu(t);
        add_room(t, who == OWNER ? "Cellar" : "Attic", SAVED);
        report(t);
        quit(t);
        struct stat st {};
        ASSERT_EQ(stat(book().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, MEMBER);
        EXPECT_EQ(st.st_gid, HOUSEHOLD);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        ASSERT_EQ(stat(shared_.path("REPORT.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, who);
    }
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\nROOM Attic\r\n"));
    const std::string report_path = shared_.path("REPORT.TXT");
    for (uid_t who : {OWNER, MEMBER})
        EXPECT_TRUE(as_user(
            who, who, [&] { return access(report_path.c_str(), R_OK | W_OK) == 0; }, HOUSEHOLD))
            << who << " reads and writes the report as the book";
}

// REPORT.TXT holds every value and serial number: whoever writes it, only
// those who may read the book may read it. A private book in a folder anyone
// may enter; a book whose ACL names a member and keeps its group out, in a
// household's folder anyone may enter.
struct ReportReaderCase {
    const char* what;
    mode_t book_mode;
    const char* acl;  // the book's ACL ("": none)
    uid_t writer;     // who writes the report
    std::vector<uid_t> readers;
};

class ReportReaders : public HouseholdFolder, public ::testing::WithParamInterface<ReportReaderCase> {};

TEST_P(ReportReaders, AreTheBooksReaders) {
    const ReportReaderCase& c = GetParam();
    ASSERT_EQ(chmod(shared_.dir.c_str(), 02775), 0);
    put_book(OWNER, c.book_mode);
    if (c.acl[0] != '\0') {
        acl_t acl = acl_from_text(c.acl);
        ASSERT_NE(acl, nullptr);
        bool set = acl_set_file(book().c_str(), ACL_TYPE_ACCESS, acl) == 0;
        acl_free(acl);
        if (!set) GTEST_SKIP() << "skipped: this file system takes no ACL";
    }
    VtTerm t;
    ASSERT_TRUE(vt_start(t, as(c.writer)));
    to_menu(t);
    report(t);
    quit(t);
    const std::string path = shared_.path("REPORT.TXT");
    ASSERT_NE(read_file(path).find("Serial"), std::string::npos);
    for (uid_t who : {OWNER, MEMBER, NAMED, OUTSIDER}) {
        bool reader = false;
        for (uid_t r : c.readers) reader = reader || r == who;
        gid_t groups = who == OUTSIDER ? 0 : HOUSEHOLD;
        EXPECT_EQ(as_user(
                      who, who, [&] { return open(path.c_str(), O_RDONLY) >= 0; }, groups),
                  reader)
            << "user " << who << (reader ? " reads it" : " is kept out");
    }
}

const char* const NAMED_IN_KEEPS_GROUP_OUT = "u::rw-,u:1003:rw-,g::---,m::rw-,o::---";

INSTANTIATE_TEST_SUITE_P(
    Books, ReportReaders,
    ::testing::Values(ReportReaderCase{"PrivateBook", 0600, "", OWNER, {OWNER}},
                      ReportReaderCase{"AclBookByItsOwner", 0660, NAMED_IN_KEEPS_GROUP_OUT, OWNER, {OWNER, NAMED}},
                      ReportReaderCase{
                          "AclBookByTheMemberItNames", 0660, NAMED_IN_KEEPS_GROUP_OUT, NAMED, {OWNER, NAMED}}),
    CaseName());

}  // namespace
}  // namespace household
