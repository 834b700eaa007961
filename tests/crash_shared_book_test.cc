// One book shared by the people and programs of a household: the second
// window is refused whichever user, folder or link it comes through; the
// report never lands on the book; the printer step shows that it is sending.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"
#include "tests/sample_book.h"

namespace {

// Puts a folder first on PATH for as long as the value lives.
struct PathFirst {
    explicit PathFirst(const std::string& dir) {
        const char* path = std::getenv("PATH");
        old = path ? path : "";
        setenv("PATH", (dir + ":" + old).c_str(), 1);
    }
    ~PathFirst() { setenv("PATH", old.c_str(), 1); }
    std::string old;
};

const char* const BUSY = "HRTHOLD.DAT is open in another window - close that one first.\n";

class SharedWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chmod(tmp_.dir.c_str(), 0755), 0); }
    void TearDown() override {
        if (!asan_set_) return;
        if (asan_had_) {
            setenv("ASAN_OPTIONS", asan_was_.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
    }

    // What the program's environment needs for every folder to be on a
    // network disk (the disk shim says so to statfs).
    std::vector<std::string> on_a_network_disk() {
        // A program built with the address sanitizer wants its runtime first:
        // it is told not to mind, through the environment it inherits.
        if (!asan_set_) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            asan_set_ = true;
            asan_had_ = asan != nullptr;
            asan_was_ = asan != nullptr ? asan : "";
            setenv("ASAN_OPTIONS", (asan_was_ + ":verify_asan_link_order=0").c_str(), 1);
        }
        return {std::string("LD_PRELOAD=") + HH_DISK_SHIM, "HH_TEST_NETWORK_DISK=1"};
    }

    std::string folder(const char* name) {
        std::filesystem::create_directories(tmp_.path(name));
        return tmp_.path(name);
    }

    // The first window, at the main menu.
    void open_first(VtTerm& t, const VtLaunch& s) {
        ASSERT_TRUE(vt_start(t, s));
        ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
        ASSERT_TRUE(vt_step(t, "k", "Your pick: "));
    }

    // Quits a window from the main menu.
    void quit(VtTerm& t) {
        ASSERT_TRUE(vt_step(t, "8", "back to DOS...")) << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    }

    // The program in dir on a terminal, run as the user setpriv's arguments as say (none: this user).
    static VtLaunch launch_as(const std::string& dir, const std::vector<std::string>& as = {}) {
        VtLaunch l = vt_launch_in(HH_PROGRAM, dir);
        if (!as.empty()) {
            l.program = "/usr/bin/setpriv";
            l.args = as;
            l.args.push_back("--");
            l.args.push_back(HH_PROGRAM);
        }
        return l;
    }

    // A second window in dir is refused, touching nothing.
    void expect_refused(const std::string& dir, const std::vector<std::string>& as = {}) {
        const auto before = names_in(dir);
        VtRun r = vt_run(launch_as(dir, as));
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, BUSY);
        EXPECT_EQ(names_in(dir), before) << "nothing made or removed";
    }

    ScopedTempDir tmp_{"hh-shared-book"};
    bool asan_set_ = false, asan_had_ = false;
    std::string asan_was_;
};

// The group folder: the first member starts with umask 077; the second member
// may open the book and is refused while the first window is open, and once
// it is closed may take the lock.
TEST_F(SharedWindows, GroupFolderSecondUserIsRefusedThenMayTakeTheLock) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: two users need root to play them";
    const std::string dir = folder("group");
    ASSERT_EQ(chown(dir.c_str(), 1001, 2000), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0770), 0);  // no set-group-id: new files get their maker's group
    const std::string book = dir + "/HRTHOLD.DAT";
    write_file(book, KITCHEN_BOOK);
    ASSERT_EQ(chown(book.c_str(), 1001, 2000), 0);
    ASSERT_EQ(chmod(book.c_str(), 0660), 0);

    VtLaunch first = vt_launch_in("/bin/sh", dir);
    first.args = {
        "-c", std::string("umask 077; exec /usr/bin/setpriv --reuid=1001 --regid=1001 --groups=2000 -- ") + HH_PROGRAM};
    VtTerm t;
    open_first(t, first);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/.hrthold.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << "the book's bits, not the umask's";
    EXPECT_EQ(st.st_gid, 2000u) << "the book's group";

    const std::vector<std::string> second = {"--reuid=1002", "--regid=1002", "--groups=2000"};
    expect_refused(dir, second);
    EXPECT_EQ(read_file(book), KITCHEN_BOOK);
    quit(t);

    // The first window is gone: the second member's window starts.
    VtTerm t2;
    open_first(t2, launch_as(dir, second));
    quit(t2);
    EXPECT_EQ(read_file(book), KITCHEN_BOOK);
}

// The lock file records a window on another machine. On a local disk that
// record can only have come with a copy (a sync, a restore): the start asks
// nothing, and the record is this window's until it is closed.
TEST_F(SharedWindows, RecordOfAnotherMachineOnALocalDiskIsNoQuestion) {
    const std::string dir = folder("home"), lock = dir + "/.hrthold.lock";
    write_file(dir + "/HRTHOLD.DAT", KITCHEN_BOOK);
    write_file(lock, "faraway.example 4242\n");
    VtTerm t;
    open_first(t, vt_launch_in(HH_PROGRAM, dir));
    EXPECT_EQ(vt_find(t, "faraway"), -1) << vt_text(t);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(read_file(lock), std::string(host) + " " + std::to_string(t.pid) + "\n");
    expect_refused(dir);
    quit(t);
    EXPECT_EQ(read_file(lock), "");
}

// On a network disk, whose locks that machine may not share, the start asks,
// and says what to do either way; N leaves with a hint of what to do, and
// the record stays; Y opens the book, and the record is this window's until
// it is closed.
TEST_F(SharedWindows, WindowOnAnotherMachineOnANetworkDiskIsAskedAbout) {
    const std::string dir = folder("home"), lock = dir + "/.hrthold.lock";
    write_file(dir + "/HRTHOLD.DAT", KITCHEN_BOOK);
    write_file(lock, "faraway.example 4242\n");
    VtLaunch s = vt_launch_in(HH_PROGRAM, dir);
    for (const std::string& e : on_a_network_disk()) s.env.push_back(e);
    const char* const ASKED = "Is that window closed, so Hearthold may open the book here? (Y/N)";
    {
        VtTerm t;
        ASSERT_TRUE(vt_start(t, s));
        ASSERT_TRUE(vt_wait_for(t, ASKED)) << vt_text(t);
        const int row = vt_find(t, "HRTHOLD.DAT may be open in a window on the machine faraway.example (process");
        ASSERT_NE(row, -1) << vt_text(t);
        const std::vector<std::string> asked = {
            "4242). Two windows on one book lose each other's changes. If that window is",
            "still open, answer N and close it there first. If it is gone (that machine was",
            "switched off or lost its power, or the window was killed), answer Y.",
            ASKED,
        };
        for (size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(vt_row(t, row + 1 + static_cast<int>(i)).rfind(asked[i], 0), 0u) << vt_text(t);
        vt_send(t, "n");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 1) << t.status;
        EXPECT_EQ(vt_find(t, "Close the book in that window first (8 - SAVE & QUIT there), then start"), row + 5)
            << vt_text(t);
        EXPECT_EQ(vt_find(t, "Hearthold here again."), row + 6) << vt_text(t);
        EXPECT_EQ(read_file(lock), "faraway.example 4242\n");
    }
    VtTerm t;
    ASSERT_TRUE(vt_start(t, s));
    ASSERT_TRUE(vt_wait_for(t, ASKED)) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "y", "Press any key for the main menu..."));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(read_file(lock), std::string(host) + " " + std::to_string(t.pid) + "\n");
    ASSERT_TRUE(vt_step(t, "k", "Your pick: "));
    quit(t);
    EXPECT_EQ(read_file(lock), "");
}

// What stands at the lock file's name and cannot take this window's record:
// on a local disk it keeps nobody out (the start goes on to ask for a
// terminal); on a network disk, where the record is what keeps other
// machines' windows out, the start stops with the reason. Nothing is touched.
struct LockFileCase {
    const char* what;
    void (*setup)(const std::string& dir);
    bool as_nobody;  // the second user plays the run (needs root)
    bool network;
    const char* out;         // what the start says before it stops (nullptr: it goes on)
    const char* asked = "";  // a question it asks first (answered N)
};

const char* const NOT_A_PLAIN_FILE =
    "HRTHOLD.DAT cannot be locked: .hrthold.lock is not a plain file - remove it,\nthen start again.\n";

void private_lock_file(const std::string& d) {
    // An older lock file made under umask 077 by another member.
    write_file(d + "/.hrthold.lock", "");
    ASSERT_EQ(chmod((d + "/.hrthold.lock").c_str(), 0600), 0);
}
void folder_at_the_name(const std::string& d) { std::filesystem::create_directory(d + "/.hrthold.lock"); }
void link_at_the_name(const std::string& d) { ASSERT_EQ(symlink("elsewhere", (d + "/.hrthold.lock").c_str()), 0); }
void other_machines_record(const std::string& d) { write_file(d + "/.hrthold.lock", "faraway.example 4242\n"); }

class LockFileInTheWay : public SharedWindows, public ::testing::WithParamInterface<LockFileCase> {};

TEST_P(LockFileInTheWay, StopsTheStartOnANetworkDiskOnly) {
    const LockFileCase& c = GetParam();
    if (c.as_nobody && geteuid() != 0) GTEST_SKIP() << "skipped: another user needs root to play it";
    const std::string dir = folder("home");
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    write_file(dir + "/HRTHOLD.DAT", KITCHEN_BOOK);
    ASSERT_EQ(chmod((dir + "/HRTHOLD.DAT").c_str(), 0666), 0);
    c.setup(dir);
    const auto before = names_in(dir);
    const std::string lock_before = read_file(dir + "/.hrthold.lock");
    const std::vector<std::string> nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    VtLaunch s = launch_as(dir, c.as_nobody ? nobody : std::vector<std::string>{});
    if (c.network) {
        for (const std::string& e : on_a_network_disk()) s.env.push_back(e);
    }
    if (c.out == nullptr) {
        // On a local disk the lock file is a record only: the start goes on, and it is left as it was.
        VtTerm t;
        open_first(t, s);
        quit(t);
    } else {
        VtRun r = vt_run(s, c.asked, "n");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(names_in(dir), before);
    EXPECT_EQ(read_file(dir + "/.hrthold.lock"), lock_before);
    EXPECT_EQ(read_file(dir + "/HRTHOLD.DAT"), KITCHEN_BOOK);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LockFileInTheWay,
    ::testing::Values(LockFileCase{"NotOpenToThisUser", private_lock_file, true, false, nullptr},
                      LockFileCase{"Folder", folder_at_the_name, false, false, nullptr},
                      LockFileCase{"SymbolicLink", link_at_the_name, false, false, nullptr},
                      LockFileCase{"NotOpenToThisUserOnANetworkDisk", private_lock_file, true, true,
                                   "HRTHOLD.DAT cannot be locked: you may not write to .hrthold.lock, so another\n"
                                   "window may have the book open.\n"},
                      LockFileCase{"FolderOnANetworkDisk", folder_at_the_name, false, true, NOT_A_PLAIN_FILE},
                      LockFileCase{"SymbolicLinkOnANetworkDisk", link_at_the_name, false, true, NOT_A_PLAIN_FILE},
                      LockFileCase{"RecordOfAnotherMachineOnANetworkDisk", other_machines_record, false, true,
                                   "HRTHOLD.DAT may be open in a window on the machine faraway.example (process\n"
                                   "4242). Two windows on one book lose each other's changes. If that window is\n"
                                   "still open, answer N and close it there first. If it is gone (that machine was\n"
                                   "switched off or lost its power, or the window was killed), answer Y.\n"
                                   "Is that window closed, so Hearthold may open the book here? (Y/N) N\n"
                                   "Close the book in that window first (8 - SAVE & QUIT there), then start\n"
                                   "Hearthold here again.\n",
                                   "(Y/N)"}),
    CaseName());

// Two folders whose HRTHOLD.DAT are links to one book: symbolic links lock
// where the book is, hard links share the book file's own lock.
struct LinkCase {
    const char* what;
    bool hard;
};

class TwoLinks : public SharedWindows, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(TwoLinks, SecondFolderIsRefused) {
    const std::string a = folder("a"), b = folder("b"), shared = folder("shared");
    write_file(shared + "/book.dat", KITCHEN_BOOK);
    for (const std::string& dir : {a, b}) {
        if (GetParam().hard) {
            ASSERT_EQ(link((shared + "/book.dat").c_str(), (dir + "/HRTHOLD.DAT").c_str()), 0);
        } else {
            ASSERT_EQ(symlink((shared + "/book.dat").c_str(), (dir + "/HRTHOLD.DAT").c_str()), 0);
        }
    }
    VtTerm t;
    open_first(t, vt_launch_in(HH_PROGRAM, a));
    expect_refused(b);
    EXPECT_EQ(read_file(shared + "/book.dat"), KITCHEN_BOOK);
    quit(t);
}

INSTANTIATE_TEST_SUITE_P(Links, TwoLinks, ::testing::Values(LinkCase{"Symbolic", false}, LinkCase{"Hard", true}),
                         CaseName());

// REPORT.TXT that is a link to the book: the report's own refusal, the book
// byte for byte, and no printing offered.
class ReportOnTheBook : public SharedWindows, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ReportOnTheBook, IsRefusedAndTheBookStays) {
    const std::string dir = folder("home");
    write_file(dir + "/HRTHOLD.DAT", KITCHEN_BOOK);
    if (GetParam().hard) {
        ASSERT_EQ(link((dir + "/HRTHOLD.DAT").c_str(), (dir + "/REPORT.TXT").c_str()), 0);
    } else {
        ASSERT_EQ(symlink("HRTHOLD.DAT", (dir + "/REPORT.TXT").c_str()), 0);
    }
    VtTerm t;
    open_first(t, vt_launch_in(HH_PROGRAM, dir));
    ASSERT_TRUE(vt_step(t, "6", "  Press any key...")) << vt_text(t);
    EXPECT_NE(vt_find(t, "  Could not write REPORT.TXT!"), -1) << vt_text(t);
    EXPECT_EQ(vt_find(t, "Send it to the printer"), -1);
    EXPECT_EQ(read_file(dir + "/HRTHOLD.DAT"), KITCHEN_BOOK);
    ASSERT_TRUE(vt_step(t, "k", "Your pick: "));
    quit(t);
    EXPECT_EQ(read_file(dir + "/HRTHOLD.DAT"), KITCHEN_BOOK) << "the quit save wrote the same book";
}

INSTANTIATE_TEST_SUITE_P(Links, ReportOnTheBook, ::testing::Values(LinkCase{"Symbolic", false}, LinkCase{"Hard", true}),
                         CaseName());

// A printer that takes its time: while lp runs, the screen already shows the
// answer and the sending line, and the result then takes that line's row. The
// fake lp finishes only when the test says so.
TEST_F(SharedWindows, PrinterStepShowsItIsSendingWhileLpRuns) {
    const std::string dir = folder("home");
    const std::string bin = folder("bin");
    write_file(dir + "/HRTHOLD.DAT", KITCHEN_BOOK);
    write_file(bin + "/lp",
               "#!/bin/sh\ncat > '" + dir + "/lp.out'\nwhile [ ! -e '" + dir + "/go' ]; do sleep 0.05; done\n");
    ASSERT_EQ(chmod((bin + "/lp").c_str(), 0755), 0);
    const PathFirst on_path(bin);

    VtTerm t;
    open_first(t, vt_launch_in(HH_PROGRAM, dir));
    ASSERT_TRUE(vt_step(t, "6", "Send it to the printer on LPT1 now? (Y/N): "));
    ASSERT_TRUE(vt_step(t, "y", "  Sending REPORT.TXT to LPT1... (ESC stops it)")) << vt_text(t);
    int sending = vt_find(t, "  Sending REPORT.TXT to LPT1... (ESC stops it)");
    EXPECT_EQ(vt_find(t, "  Send it to the printer on LPT1 now? (Y/N): y"), sending - 1) << vt_text(t);
    EXPECT_EQ(vt_find(t, "Sent to LPT1."), -1) << "lp is still running";
    write_file(dir + "/go", "");
    ASSERT_TRUE(vt_step(t, "", "  Sent to LPT1.")) << vt_text(t);
    EXPECT_EQ(vt_find(t, "  Sent to LPT1."), sending);
    EXPECT_EQ(vt_find(t, "Sending REPORT.TXT"), -1) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "k", "Your pick: "));
    quit(t);
    EXPECT_EQ(read_file(dir + "/lp.out"), read_file(dir + "/REPORT.TXT") + "\f");
}

// A printer that hangs: ESC or Ctrl-C at the sending line ends lp, the line
// says the printing was stopped, and the next key goes on from the pause (a
// Ctrl-C here is neither lost nor the way out of the program).
struct StopKey {
    const char* what;
    const char* key;
};

class PrinterStops : public SharedWindows, public ::testing::WithParamInterface<StopKey> {};

TEST_P(PrinterStops, KeyEndsLpAndTheWait) {
    const std::string dir = folder("home");
    const std::string bin = folder("bin");
    write_file(dir + "/HRTHOLD.DAT", KITCHEN_BOOK);
    write_file(bin + "/lp", "#!/bin/sh\necho $$ > '" + dir + "/pid.tmp'\nmv '" + dir + "/pid.tmp' '" + dir +
                                "/lp.pid'\nexec sleep 1000\n");
    ASSERT_EQ(chmod((bin + "/lp").c_str(), 0755), 0);
    const PathFirst on_path(bin);

    VtTerm t;
    open_first(t, vt_launch_in(HH_PROGRAM, dir));
    ASSERT_TRUE(vt_step(t, "6", "Send it to the printer on LPT1 now? (Y/N): "));
    ASSERT_TRUE(vt_step(t, "y", "  Sending REPORT.TXT to LPT1... (ESC stops it)")) << vt_text(t);
    const std::string pid_file = dir + "/lp.pid";
    for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) vt_pump(t, 20);
    ASSERT_TRUE(std::filesystem::exists(pid_file)) << "lp never started:\n" << vt_text(t);
    const pid_t lp = static_cast<pid_t>(std::stol(read_file(pid_file)));
    ASSERT_TRUE(vt_step(t, GetParam().key, "  Printing was stopped - the report is safe in REPORT.TXT.")) << vt_text(t);
    EXPECT_EQ(vt_find(t, "Sending REPORT.TXT"), -1) << vt_text(t);
    EXPECT_NE(vt_find(t, "Press any key for the main menu..."), -1) << vt_text(t);
    EXPECT_EQ(kill(lp, 0), -1) << "lp is gone";
    ASSERT_TRUE(vt_step(t, "k", "Your pick: ")) << vt_text(t);
    quit(t);
}

INSTANTIATE_TEST_SUITE_P(Keys, PrinterStops, ::testing::Values(StopKey{"Esc", "\x1b"}, StopKey{"CtrlC", "\x03"}),
                         CaseName());

}  // namespace
