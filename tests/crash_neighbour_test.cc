// The real program among neighbours: other users who plant links in a shared
// folder (while root runs there), a named pipe where a file should be, an
// editor that holds the book open, a group member's left-over file, a kill
// right after the save's exchange, root keeping a user's version, a reader
// beside the owner, files planted at the lock file's name, a file system
// without an exchange, and a book with an ACL and attributes. Cases that play
// other users run only as root.
#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

constexpr uid_t OWNER = 1001;
constexpr uid_t MEMBER = 1002;
// (NOBODY, 65534, is shared with the other crash tests of this binary.)
constexpr gid_t HOUSEHOLD = 2000;

const char* const CUT_SHORT_KEPT = "A save was cut short; the version it left is kept as HRTHOLD.001.";
const char* const NOT_FOLLOWED = "  REPORT.TXT is a link another user put here - it is never followed.";

class Neighbours : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0 && needs_root_) GTEST_SKIP() << "skipped: needs root to play other users";
    }

    static bool root() { return geteuid() == 0; }
    std::string book() const { return home_.path("HRTHOLD.DAT"); }

    // The program in folder as uid (root: as it is), with extra environment.
    VtLaunch launch(const std::string& folder, uid_t uid = 0, gid_t gid = 0, const std::string& groups = "",
                    const std::vector<std::string>& env = {}) const {
        VtLaunch s = vt_launch_in(HH_PROGRAM, folder);
        if (uid != 0) {
            s.program = "/usr/bin/setpriv";
            s.args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                      groups.empty() ? "--clear-groups" : "--groups=" + groups, "--", HH_PROGRAM};
        }
        for (const std::string& e : env) s.env.push_back(e);
        return s;
    }

    // The program with the disk shim preloaded, set by the given variables.
    VtLaunch with_shim(const std::string& folder, std::vector<std::string> env) {
        env.push_back(std::string("LD_PRELOAD=") + HH_DISK_SHIM);
        // A program built with the address sanitizer wants its runtime first:
        // it is told not to mind, through the environment it inherits.
        const char* asan = std::getenv("ASAN_OPTIONS");
        if (!asan_set_) {
            asan_set_ = true;
            asan_was_ = asan != nullptr ? asan : "";
            asan_had_ = asan != nullptr;
            setenv("ASAN_OPTIONS", (asan_was_ + ":verify_asan_link_order=0").c_str(), 1);
        }
        return launch(folder, 0, 0, "", env);
    }
    void TearDown() override {
        if (!asan_set_) return;
        if (asan_had_) {
            setenv("ASAN_OPTIONS", asan_was_.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
    }

    // Starts the program and waits at the main menu.
    void start(VtTerm& t, const VtLaunch& s) {
        ASSERT_TRUE(vt_start(t, s));
        ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    // Adds a room from the main menu; the save must show want (above it, above; below it, below).
    void add_room(VtTerm& t, const char* name, const char* want, const char* above = nullptr,
                  const char* below = nullptr) {
        ASSERT_TRUE(vt_step(t, std::string("3") + name + "\r", "Press any key..."));
        int row = vt_find(t, want);
        EXPECT_NE(row, -1) << vt_text(t);
        if (above != nullptr) {
            EXPECT_EQ(vt_find(t, above), row - 1) << vt_text(t);
        }
        if (below != nullptr) {
            EXPECT_EQ(vt_find(t, below), row + 1) << vt_text(t);
        }
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    // Quits from the main menu; the quit screen must show want. Exit code 0.
    void quit(VtTerm& t, const char* want) {
        ASSERT_TRUE(vt_step(t, "8", "back to DOS..."));
        EXPECT_NE(vt_find(t, want), -1) << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    }

    // A start that keeps the version a save cut short left behind, names it, then quits.
    void start_after_cut_short_save(const VtLaunch& s) {
        VtTerm t;
        ASSERT_TRUE(vt_start(t, s));
        ASSERT_TRUE(vt_step(t, "", "Press any key..."));
        EXPECT_NE(vt_find(t, CUT_SHORT_KEPT), -1) << vt_text(t);
        ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
        ASSERT_TRUE(vt_step(t, "k", PICK));
        quit(t, SAVED);
    }

    // The report screen (menu 6): it must refuse with the reason why, then go back to the menu.
    void report_refused(VtTerm& t, const char* why) {
        ASSERT_TRUE(vt_step(t, "6", "Press any key..."));
        int row = vt_find(t, "  Could not write REPORT.TXT!");
        ASSERT_NE(row, -1) << vt_text(t);
        EXPECT_EQ(vt_row(t, row + 1).substr(0, std::string(why).size()), why) << vt_text(t);
        EXPECT_EQ(vt_find(t, "Send it to the printer"), -1);
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    bool needs_root_ = true;
    bool asan_set_ = false, asan_had_ = false;
    std::string asan_was_;
    ScopedTempDir home_{"hh-neighbours"};
    ScopedTempDir vault_{"hh-vault"};  // a folder only root may enter
};

class NeighboursAnyUser : public Neighbours {
protected:
    void SetUp() override { needs_root_ = false; }
    // The sample book alone in the home folder (with a second name for a
    // rewrite in place), held open by this test as flags say: the descriptor.
    int hold_sample_book(bool in_place, int flags) {
        for (const std::string& name : home_.names()) std::remove(home_.path(name).c_str());
        write_file(book(), SAMPLE_BOOK);
        if (in_place && link(book().c_str(), home_.path("second-name").c_str()) != 0) return -1;
        return open(book().c_str(), flags);
    }
};

// Links another user planted in a world-writable folder where root runs: the
// book's link stops the start before anything is made anywhere; the report's
// gets the report's error with its reason; neither is written through.
TEST_F(Neighbours, PlantedLinksAreNeverFollowedByRoot) {
    ASSERT_EQ(chmod(home_.dir.c_str(), 01777), 0);
    ASSERT_EQ(chmod(vault_.dir.c_str(), 0700), 0);
    const std::string secret = vault_.path("secret.txt");
    write_file(secret, "root only\n");
    const std::set<std::string> vault_before = vault_.names();
    for (const char* target : {"secret.txt", "new.txt"}) {
        SCOPED_TRACE(target);
        const std::string to = vault_.path(target);
        ASSERT_TRUE(as_user(NOBODY, NOBODY, [&] { return symlink(to.c_str(), book().c_str()) == 0; }));
        VtTerm t;
        ASSERT_TRUE(vt_start(t, launch(home_.dir)));
        EXPECT_TRUE(vt_wait_for(t, "HRTHOLD.DAT is a link that another user put in this shared folder")) << vt_text(t);
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 1) << t.status;
        EXPECT_EQ(home_.names(), std::set<std::string>{"HRTHOLD.DAT"}) << "nothing made here";
        EXPECT_EQ(vault_.names(), vault_before) << "nothing made there";
        EXPECT_EQ(read_file(secret), "root only\n");
        ASSERT_EQ(unlink(book().c_str()), 0);
    }

    write_file(book(), SAMPLE_BOOK);
    for (const char* target : {"secret.txt", "new.txt"}) {
        SCOPED_TRACE(std::string("REPORT.TXT to ") + target);
        const std::string to = vault_.path(target);
        const std::string report = home_.path("REPORT.TXT");
        ASSERT_TRUE(as_user(NOBODY, NOBODY, [&] { return symlink(to.c_str(), report.c_str()) == 0; }));
        VtTerm t;
        start(t, launch(home_.dir));
        report_refused(t, NOT_FOLLOWED);
        quit(t, SAVED);
        EXPECT_EQ(vault_.names(), vault_before);
        EXPECT_EQ(read_file(secret), "root only\n");
        ASSERT_EQ(unlink(report.c_str()), 0);
    }
}

// Hard links another user planted in a world-writable folder where root
// runs, to a third user's file elsewhere that anyone may write: the book's
// save and the report are refused with their reason, and that file is never
// truncated or rewritten (a hard link has no link to refuse: the door judges
// what the name leads to, another user's file with a second name), nor
// named in the lock file root makes.
TEST_F(Neighbours, PlantedHardLinksAreNeverWrittenThroughByRoot) {
    const std::string shared_refusal = "  HRTHOLD.DAT is another user's, or has a second name, in a shared folder.";
    const std::string report_refusal = "  REPORT.TXT is another user's, or has a second name, in a shared folder.";
    for (mode_t folder : {mode_t{01777}, mode_t{0777}}) {
        SCOPED_TRACE(folder == 01777 ? "sticky" : "world-writable");
        for (const std::string& name : home_.names()) std::remove(home_.path(name).c_str());
        for (const std::string& name : vault_.names()) std::remove(vault_.path(name).c_str());
        ASSERT_EQ(chmod(home_.dir.c_str(), folder), 0);
        ASSERT_EQ(chmod(vault_.dir.c_str(), 0755), 0);
        // The third user's files, which anyone may write, and so link.
        const std::string victim = vault_.path("ledger.txt");
        const std::string report_victim = vault_.path("notes.txt");
        write_file(victim, SAMPLE_BOOK);
        write_file(report_victim, "my notes\n");
        for (const std::string& f : {victim, report_victim}) {
            ASSERT_EQ(chown(f.c_str(), OWNER, OWNER), 0);
            ASSERT_EQ(chmod(f.c_str(), 0666), 0);
        }
        ASSERT_TRUE(as_user(NOBODY, NOBODY, [&] {
            return link(victim.c_str(), book().c_str()) == 0 &&
                   link(report_victim.c_str(), home_.path("REPORT.TXT").c_str()) == 0;
        }));
        VtTerm t;
        start(t, launch(home_.dir));
        add_room(t, "Cellar", NOT_SAVED, nullptr, shared_refusal.c_str());
        report_refused(t, report_refusal.c_str());
        vt_stop(t);
        EXPECT_EQ(read_file(victim), SAMPLE_BOOK);
        EXPECT_EQ(read_file(report_victim), "my notes\n");
        struct stat st {};
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, OWNER) << "never given away";
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        // The lock file root made beside the planted book is root's alone: nothing of the book's is given to it.
        const std::string lock = home_.path(".hrthold.lock");
        ASSERT_EQ(stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        acl_t acl = acl_get_file(lock.c_str(), ACL_TYPE_ACCESS);
        ASSERT_NE(acl, nullptr);
        char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        EXPECT_STREQ(text, "user::rw-,group::---,other::---") << "no one named";
        acl_free(text);
        acl_free(acl);
    }
}

// In a folder anyone may write to (without the sticky bit), another user
// swaps the book for a link while root's window is open: root's next save is
// refused with that reason, and nothing is made where the link leads.
TEST_F(Neighbours, BookSwappedForALinkMidRunIsNeverWrittenThrough) {
    ASSERT_EQ(chmod(home_.dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(vault_.dir.c_str(), 0700), 0);
    write_file(book(), SAMPLE_BOOK);
    VtTerm t;
    start(t, launch(home_.dir));
    add_room(t, "Cellar", SAVED);
    const std::string to = vault_.path("planted.txt");
    ASSERT_TRUE(as_user(NOBODY, NOBODY, [&] {
        return rename(book().c_str(), (book() + ".gone").c_str()) == 0 && symlink(to.c_str(), book().c_str()) == 0;
    }));
    add_room(t, "Attic", NOT_SAVED, nullptr, "  HRTHOLD.DAT is a link another user put here - it is never followed.");
    vt_stop(t);
    EXPECT_EQ(vault_.names(), std::set<std::string>{});
}

// A named pipe at REPORT.TXT, with no reader: the report is refused at once
// with its reason, and the program goes on (a plain open would wait for ever).
TEST_F(NeighboursAnyUser, NamedPipeAtTheReportNeverHoldsTheProgram) {
    write_file(book(), SAMPLE_BOOK);
    ASSERT_EQ(mkfifo(home_.path("REPORT.TXT").c_str(), 0644), 0);
    VtTerm t;
    start(t, launch(home_.dir));
    report_refused(t, "  REPORT.TXT is not a plain file, so it is never replaced.");
    quit(t, SAVED);
    struct stat st {};
    ASSERT_EQ(lstat(home_.path("REPORT.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// An editor opened the book (emptying it, as many do) before a save and
// writes after it: its bytes land in the kept file, which the screen names.
TEST_F(NeighboursAnyUser, EditorHoldingTheBookOpenKeepsItsText) {
    write_file(book(), SAMPLE_BOOK);
    VtTerm t;
    start(t, launch(home_.dir));
    int editor = open(book().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(editor, 0);
    add_room(t, "Cellar", SAVED, "  Another program changed HRTHOLD.DAT - its version is kept as HRTHOLD.001.");
    const std::string text = "HRTHOLD/1\r\nROOM Study\r\nEND\r\n";
    ASSERT_EQ(write(editor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(editor);
    quit(t, SAVED);
    EXPECT_EQ(read_file(home_.path("HRTHOLD.001")), text) << "the editor's text is not lost";
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\n"));
}

// A program that holds the book open for appending (a shell's `exec
// 3>>HRTHOLD.DAT`) and writes after a save: the file it holds is kept under a
// numbered name, which the screen names, so its note is not lost; with a
// second name on the book (a rewrite in place) its earlier text is kept first
// and the note lands in the book.
TEST_F(NeighboursAnyUser, HolderThatWritesAfterASaveLosesNothing) {
    const std::string note = "ITEM Kitchen|Lamp|Light|100|||2020-01-01|\r\n";
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "exchange");
        int holder = hold_sample_book(in_place, O_WRONLY | O_APPEND);
        ASSERT_GE(holder, 0);
        VtTerm t;
        start(t, launch(home_.dir));
        add_room(t, "Cellar", SAVED,
                 in_place ? "  A program has HRTHOLD.DAT open for writing - its text is kept as HRTHOLD.001."
                          : "  A program has HRTHOLD.DAT open for writing - its writes go to HRTHOLD.001.");
        ASSERT_EQ(write(holder, note.data(), note.size()), static_cast<ssize_t>(note.size()));
        close(holder);
        // In place, the note changed the book itself after the save: it stays the book at the quit.
        quit(t, in_place ? "  Another program changed HRTHOLD.DAT - its version stays the book." : SAVED);
        if (in_place) {
            EXPECT_EQ(read_file(home_.path("HRTHOLD.001")), SAMPLE_BOOK);
            EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\n") + note);
        } else {
            EXPECT_EQ(read_file(home_.path("HRTHOLD.001")), SAMPLE_BOOK + note) << "the note is not lost";
            EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\n"));
        }
    }
}

// A program that only reads the book and keeps it open (a pager, `tail -f`,
// a backup) costs no copy at any save, through the lock's own descriptor of
// the book as the real program holds it.
TEST_F(NeighboursAnyUser, ReaderThatHoldsTheBookCostsNoCopy) {
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "exchange");
        int reader = hold_sample_book(in_place, O_RDONLY);
        ASSERT_GE(reader, 0);
        VtTerm t;
        start(t, launch(home_.dir));
        for (const char* room : {"Cellar", "Attic", "Loft"}) {
            add_room(t, room, SAVED);
            EXPECT_EQ(vt_find(t, "open for writing"), -1) << vt_text(t);
        }
        quit(t, SAVED);
        close(reader);
        EXPECT_EQ(read_file(home_.path("HRTHOLD.001")), "<missing>") << "no copy for a reader";
        EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\nROOM Attic\r\nROOM Loft\r\n"));
    }
}

// A kill the moment the save's exchange is done, while another program's
// version stood at the book's name: that version, left under the temporary
// name, is kept and named at the next start.
TEST_F(NeighboursAnyUser, KillRightAfterAnExchangeLosesNoVersion) {
    write_file(book(), SAMPLE_BOOK);
    const std::string edit = "HRTHOLD/1\r\nROOM Pantry\r\nEND\r\n";
    write_file(home_.path("edit.swp"), edit);
    {
        VtTerm t;
        start(t, with_shim(home_.dir, {"HH_TEST_SWAP_FROM=" + home_.path("edit.swp"), "HH_TEST_SWAP_TO=" + book(),
                                       "HH_TEST_KILL_AFTER_EXCHANGE=1"}));
        vt_send(t, "3Cellar\r");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFSIGNALED(t.status) && WTERMSIG(t.status) == SIGKILL) << t.status;
    }
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\n"));
    start_after_cut_short_save(launch(home_.dir));
    EXPECT_EQ(read_file(home_.path("HRTHOLD.001")), edit);
    auto names = home_.names();
    names.erase(".hrthold.lock");
    EXPECT_EQ(names, (std::set<std::string>{"HRTHOLD.DAT", "HRTHOLD.001"})) << "no temporary file left";
}

// A file system with no exchange of names: the save falls back to a rename
// after a last look, and another program's version is still kept.
TEST_F(NeighboursAnyUser, NoExchangeFallsBackToARename) {
    write_file(book(), SAMPLE_BOOK);
    VtTerm t;
    start(t, with_shim(home_.dir, {"HH_TEST_NO_EXCHANGE=1"}));
    add_room(t, "Cellar", SAVED);
    const std::string edit = "HRTHOLD/1\r\nROOM Pantry\r\nEND\r\nnote\r\n";  // no merge takes it in
    write_file(book(), edit);
    add_room(t, "Attic", SAVED, "  Another program changed HRTHOLD.DAT - its version is kept as HRTHOLD.001.");
    quit(t, SAVED);
    EXPECT_EQ(read_file(home_.path("HRTHOLD.001")), edit);
    EXPECT_EQ(read_file(book()), "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Garage\r\nROOM Cellar\r\nROOM Attic\r\n" +
                                     SAMPLE_BOOK.substr(SAMPLE_BOOK.find("ITEM")));
}

// A member's save killed in a sticky group folder leaves its temporary file,
// which the owner may neither read nor remove: the owner's start names it and
// leaves it alone, it blocks no save of the owner's, and the member's next
// start keeps the version in it.
TEST_F(Neighbours, MembersLeftOverFileBlocksNobody) {
    ASSERT_EQ(chown(home_.dir.c_str(), 0, HOUSEHOLD), 0);
    ASSERT_EQ(chmod(home_.dir.c_str(), 03775), 0);
    write_file(book(), SAMPLE_BOOK);
    ASSERT_EQ(chown(book().c_str(), OWNER, HOUSEHOLD), 0);
    ASSERT_EQ(chmod(book().c_str(), 0660), 0);
    const std::string left = home_.path(".HRTHOLD.DAT.tmp-k1ll3d");
    const std::string members = "HRTHOLD/1\r\nROOM Loft\r\nEND\r\n";
    ASSERT_TRUE(as_user(MEMBER, HOUSEHOLD, [&] {
        int fd = open(left.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        return fd >= 0 && write(fd, members.data(), members.size()) == static_cast<ssize_t>(members.size()) &&
               close(fd) == 0;
    }));
    const std::string household = std::to_string(HOUSEHOLD);
    {
        VtTerm t;
        ASSERT_TRUE(vt_start(t, launch(home_.dir, OWNER, HOUSEHOLD, household)));
        ASSERT_TRUE(vt_step(t, "", "Press any key..."));
        EXPECT_NE(vt_find(t, ".HRTHOLD.DAT.tmp-k1ll3d is no file a save of yours left - it is left alone."), -1)
            << vt_text(t);
        ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
        ASSERT_TRUE(vt_step(t, "k", PICK));
        add_room(t, "Cellar", SAVED);
        quit(t, SAVED);
    }
    EXPECT_EQ(read_file(left), members) << "not the owner's to judge";
    start_after_cut_short_save(launch(home_.dir, MEMBER, HOUSEHOLD, household));
    EXPECT_EQ(read_file(home_.path("HRTHOLD.001")), members);
    EXPECT_EQ(read_file(left), "<missing>");
}

// Root saving a user's 0600 book keeps the user's versions as the user's:
// the copy of an outside change and the copy of root's own version belong to
// the book's owner, with its mode, and the owner can read both.
TEST_F(Neighbours, RootsCopiesOfAUsersVersionsBelongToThatUser) {
    ASSERT_EQ(chown(home_.dir.c_str(), OWNER, OWNER), 0);
    write_file(book(), SAMPLE_BOOK);
    ASSERT_EQ(chown(book().c_str(), OWNER, OWNER), 0);
    ASSERT_EQ(chmod(book().c_str(), 0600), 0);
    auto user_edits = [&](const std::string& text) {
        ASSERT_TRUE(as_user(OWNER, OWNER, [&] {
            int fd = open(book().c_str(), O_WRONLY | O_TRUNC);
            return fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   close(fd) == 0;
        }));
    };
    VtTerm t;
    start(t, launch(home_.dir));
    user_edits("HRTHOLD/1\r\nROOM Pantry\r\nEND\r\nnote\r\n");
    add_room(t, "Cellar", SAVED, "  Another program changed HRTHOLD.DAT - its version is kept as HRTHOLD.001.");
    user_edits("HRTHOLD/1\r\nROOM Study\r\nEND\r\nnote\r\n");
    quit(t, "  This window's version is kept as HRTHOLD.002.");
    for (const char* copy : {"HRTHOLD.001", "HRTHOLD.002"}) {
        SCOPED_TRACE(copy);
        struct stat st {};
        ASSERT_EQ(stat(home_.path(copy).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, OWNER);
        EXPECT_EQ(st.st_gid, OWNER);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string path = home_.path(copy);
        EXPECT_TRUE(as_user(OWNER, OWNER, [&] { return access(path.c_str(), R_OK) == 0; }));
    }
    EXPECT_EQ(read_file(book()), "HRTHOLD/1\r\nROOM Study\r\nEND\r\nnote\r\n") << "the user's newest stays the book";
}

// A user who may only read the book never holds the lock its owner needs:
// with the reader's window open, the owner's starts and saves.
TEST_F(Neighbours, AReaderNeverHoldsTheOwnersLock) {
    ASSERT_EQ(chown(home_.dir.c_str(), OWNER, OWNER), 0);
    ASSERT_EQ(chmod(home_.dir.c_str(), 0755), 0);
    write_file(book(), SAMPLE_BOOK);
    ASSERT_EQ(chown(book().c_str(), OWNER, OWNER), 0);
    ASSERT_EQ(chmod(book().c_str(), 0644), 0);
    VtTerm reader;
    start(reader, launch(home_.dir, NOBODY, NOBODY));
    VtTerm owner;
    start(owner, launch(home_.dir, OWNER, OWNER));
    add_room(owner, "Cellar", SAVED);
    add_room(reader, "Attic", NOT_SAVED, nullptr, "  HRTHOLD.DAT is read-only for you.");
    quit(owner, SAVED);
    vt_stop(reader);
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\n"));
}

// A user who may only read the book holds it as a reader can (flock -x and a
// read lock, as `flock -x HRTHOLD.DAT sleep 60` would): the owner's window
// starts and saves all the same.
TEST_F(Neighbours, AReadersFlockNeverKeepsTheOwnerOut) {
    ASSERT_EQ(chown(home_.dir.c_str(), OWNER, OWNER), 0);
    ASSERT_EQ(chmod(home_.dir.c_str(), 0755), 0);
    write_file(book(), SAMPLE_BOOK);
    ASSERT_EQ(chown(book().c_str(), OWNER, OWNER), 0);
    ASSERT_EQ(chmod(book().c_str(), 0644), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string path = book();
    pid_t reader = fork();
    if (reader == 0) {
        close(ready[0]);
        struct flock fl {};
        fl.l_type = F_RDLCK;
        int fd = -1;
        bool ok = setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
                  setresuid(NOBODY, NOBODY, NOBODY) == 0 && (fd = open(path.c_str(), O_RDONLY)) >= 0 &&
                  flock(fd, LOCK_EX | LOCK_NB) == 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
        char c = ok ? '1' : '0';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c = '0';
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(c, '1') << "the reader holds its locks";
    VtTerm owner;
    start(owner, launch(home_.dir, OWNER, OWNER));
    add_room(owner, "Cellar", SAVED);
    quit(owner, SAVED);
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\n"));
}

// A neighbour puts a file at the lock file's name in the owner's shared
// folder (where the owner may not remove it): a hard link to a third user's
// file, or a file of the neighbour's own. The owner's window starts, saves
// and quits all the same, a second window of the owner's is still refused,
// and the planted file keeps its bytes, owner and mode.
struct PlantedLockCase {
    const char* what;
    mode_t folder;
    bool hard_link;  // else the neighbour's own file
};

class PlantedLock : public Neighbours, public ::testing::WithParamInterface<PlantedLockCase> {};

TEST_P(PlantedLock, KeepsNobodyOut) {
    const PlantedLockCase& c = GetParam();
    ASSERT_EQ(chown(home_.dir.c_str(), 0, HOUSEHOLD), 0);
    ASSERT_EQ(chmod(home_.dir.c_str(), c.folder), 0);
    ASSERT_EQ(chmod(vault_.dir.c_str(), 0755), 0);
    write_file(book(), SAMPLE_BOOK);
    ASSERT_EQ(chown(book().c_str(), OWNER, HOUSEHOLD), 0);
    ASSERT_EQ(chmod(book().c_str(), 0660), 0);
    const std::string victim = c.hard_link ? vault_.path("notes.txt") : home_.path(".hrthold.lock");
    const std::string lock = home_.path(".hrthold.lock");
    const std::string bytes = c.hard_link ? "the member's notes\n" : "mine\n";
    if (c.hard_link) {
        write_file(victim, bytes);
        ASSERT_EQ(chown(victim.c_str(), MEMBER, MEMBER), 0);
        ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
    }
    ASSERT_TRUE(as_user(
        NOBODY, NOBODY,
        [&] {
            if (c.hard_link) return link(victim.c_str(), lock.c_str()) == 0;
            write_file(lock, bytes);
            return chmod(lock.c_str(), 0666) == 0;
        },
        HOUSEHOLD));
    struct stat before {};
    ASSERT_EQ(stat(victim.c_str(), &before), 0);
    const std::string household = std::to_string(HOUSEHOLD);
    VtTerm t;
    start(t, launch(home_.dir, OWNER, OWNER, household));
    VtRun second = vt_run(launch(home_.dir, OWNER, OWNER, household));
    EXPECT_EQ(second.out, "HRTHOLD.DAT is open in another window - close that one first.\n");
    add_room(t, "Cellar", SAVED);
    quit(t, SAVED);
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Cellar\r\n"));
    struct stat st {};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, before.st_uid);
    EXPECT_EQ(st.st_gid, before.st_gid);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(read_file(victim), bytes);
}

INSTANTIATE_TEST_SUITE_P(Folders, PlantedLock,
                         ::testing::Values(PlantedLockCase{"HardLinkInASticky", 01777, true},
                                           PlantedLockCase{"HardLinkInAnOpen", 0777, true},
                                           PlantedLockCase{"HardLinkInAGroup", 02775, true},
                                           PlantedLockCase{"NeighboursFileInASticky", 01777, false},
                                           PlantedLockCase{"NeighboursFileInAnOpen", 0777, false}),
                         CaseName());

// A book whose ACL lets a second user write it and which carries an extended
// attribute: after a save by its owner, both are as they were, and that user
// may still write it.
TEST_F(Neighbours, AclAndAttributeOfTheBookAreKept) {
    write_file(book(), SAMPLE_BOOK);
    ASSERT_EQ(chmod(book().c_str(), 0600), 0);
    acl_t acl = acl_from_text(("u::rw-,u:" + std::to_string(NOBODY) + ":rw-,g::---,m::rw-,o::---").c_str());
    ASSERT_NE(acl, nullptr);
    bool set = acl_set_file(book().c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    if (!set || setxattr(book().c_str(), "user.note", "insured", 7, 0) != 0)
        GTEST_SKIP() << "skipped: this file system takes no ACL or user attributes";
    const std::string dir = home_.dir;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    VtTerm t;
    start(t, launch(home_.dir));
    add_room(t, "Cellar", SAVED);
    quit(t, SAVED);
    acl_t now = acl_get_file(book().c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(now, nullptr);
    char* text = acl_to_any_text(now, nullptr, ',', TEXT_NUMERIC_IDS);
    EXPECT_EQ(std::string(text), "user::rw-,user:" + std::to_string(NOBODY) + ":rw-,group::---,mask::rw-,other::---");
    acl_free(text);
    acl_free(now);
    char value[16] = {};
    EXPECT_EQ(getxattr(book().c_str(), "user.note", value, sizeof value), 7);
    EXPECT_STREQ(value, "insured");
    const std::string path = book();
    EXPECT_TRUE(as_user(NOBODY, NOBODY, [&] {
        int fd = open(path.c_str(), O_WRONLY);
        return fd >= 0 && close(fd) == 0;
    })) << "the second user may still write it";
    EXPECT_FALSE(as_user(MEMBER, MEMBER, [&] { return open(path.c_str(), O_RDONLY) >= 0; })) << "nobody else gained";
}

}  // namespace
