// The program entry, run as the built program in a temporary folder without a
// terminal (the interactive run itself is driven on a terminal by the journeys).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "storage/lock.h"
#include "tests/test.h"
#include "tests/vterm_harness.h"

namespace {

// The program's data file and lock, as a user sees them in the folder.
const std::string DATA_FILE = "HRTHOLD.DAT", LOCK_FILE = ".hrthold.lock";

const std::string ODD_FILE = "not a book file\r\n";

struct SelfTestCase {
    const char* what;
    std::vector<std::string> args;
};

// A fresh folder, and the program run there without a terminal, stdin empty, or on one.
class Entry : public ::testing::Test {
protected:
    ProgramRun run(const std::vector<std::string>& args) const {
        return run_program({HH_PROGRAM, args, {}, tmp.dir, ""});
    }
    VtRun run_on_terminal(std::string_view text = {}, std::string_view keys = {}) const {
        return vt_run(vt_launch_in(HH_PROGRAM, tmp.dir), text, keys);
    }
    // The start goes on past the lock to the book (which cannot be read, and is
    // named), and the run then ends through the quit screen.
    ::testing::AssertionResult starts_on_terminal() const {
        VtTerm t;
        if (!vt_start(t, vt_launch_in(HH_PROGRAM, tmp.dir))) return ::testing::AssertionFailure() << "did not start";
        const struct {
            const char* keys;
            const char* expect;
        } steps[] = {{"", "HRTHOLD.DAT is here but I could not read it."},
                     {"k", "Press any key for the main menu..."},
                     {"k", "Your pick: "},
                     {"8", "back to DOS..."}};
        for (const auto& step : steps) {
            vt_send(t, step.keys);
            if (!vt_wait_for(t, step.expect)) return ::testing::AssertionFailure() << step.expect << "\n" << vt_text(t);
            vt_settle(t, 50);
        }
        vt_send(t, "k");
        if (!vt_wait_exit(t) || !WIFEXITED(t.status) || WEXITSTATUS(t.status) != 0)
            return ::testing::AssertionFailure() << "did not end well: " << t.status;
        return ::testing::AssertionSuccess();
    }
    std::string at(const std::string& name) const { return tmp.path(name); }
    ScopedTempDir tmp{"hh-entry"};
};

class EntrySelfTest : public Entry, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(EntrySelfTest, RunsOnceAndLeavesDataFileAlone) {
    write_file(at(DATA_FILE), ODD_FILE);
    ProgramRun r = run(GetParam().args);
    EXPECT_EQ(r.code, 0) << r.out;
    size_t verdict = r.out.find("VERDICT");
    ASSERT_NE(verdict, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("VERDICT", verdict + 1), std::string::npos) << "one run only";
    EXPECT_EQ(read_file(at(DATA_FILE)), ODD_FILE) << "the data file is not read or written";
    EXPECT_EQ(read_file(at("HRTHOLD.001")), "<missing>");
    EXPECT_EQ(read_file(at(LOCK_FILE)), "<missing>") << "the self-test takes no lock";
}

INSTANTIATE_TEST_SUITE_P(Args, EntrySelfTest,
                         ::testing::Values(SelfTestCase{"SmallTBetweenOthers", {"x", "/t", "y"}},
                                           SelfTestCase{"CapitalTTwice", {"/T", "/T"}}),
                         CaseName());

struct InteractiveCase {
    const char* what;
    std::vector<std::string> args;
};

class EntryInteractive : public Entry, public ::testing::WithParamInterface<InteractiveCase> {};

// Without a terminal the interactive run says so and ends with code 1; these
// arguments must not have selected the self-test. Nothing is made in the
// folder, not even the lock file.
TEST_P(EntryInteractive, NotTheSelfTest) {
    write_file(at(DATA_FILE), ODD_FILE);
    ProgramRun r = run(GetParam().args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Hearthold runs in a terminal window (or use /T for the self-test).\n");
    EXPECT_EQ(read_file(at("APPTST.TXT")), "<missing>");
    EXPECT_EQ(read_file(at(DATA_FILE)), ODD_FILE);
    EXPECT_EQ(read_file(at("HRTHOLD.001")), "<missing>") << "nothing is looked at before the terminal check";
    EXPECT_EQ(names_in(tmp.dir), std::set<std::string>{DATA_FILE}) << "a refused run makes nothing";
}

// A refused run makes nothing in its folder: standard input that is no
// terminal (empty, a pipe), standard output that is none, a TERM that cannot
// draw the screen.
TEST_F(Entry, RefusedRunsMakeNothing) {
    ProgramRun r = run_program({HH_PROGRAM, {}, {}, tmp.dir, ""});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(names_in(tmp.dir), std::set<std::string>{}) << "empty standard input";
    r = run_program({HH_PROGRAM, {}, {}, tmp.dir, "1\n"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(names_in(tmp.dir), std::set<std::string>{}) << "a pipe";
    for (const char* term : {"dumb", "no-such-terminal"}) {
        VtLaunch l = vt_launch_in(HH_PROGRAM, tmp.dir);
        l.env = {std::string("TERM=") + term, "LANG=C.UTF-8"};
        VtRun t = vt_run(l);
        EXPECT_EQ(t.code, 1) << term;
        EXPECT_EQ(names_in(tmp.dir), std::set<std::string>{}) << term;
    }
}

INSTANTIATE_TEST_SUITE_P(Args, EntryInteractive,
                         ::testing::Values(InteractiveCase{"None", {}}, InteractiveCase{"TWithMore", {"/Tx"}},
                                           InteractiveCase{"MinusT", {"-T"}}, InteractiveCase{"OtherLetter", {"/X"}}),
                         CaseName());

// A write lock on fd from start over len bytes (0: to the end): true when taken.
bool write_lock(int fd, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

TEST_F(Entry, SecondWindowRefusedBeforeTouchingAnything) {
    write_file(at(DATA_FILE), ODD_FILE);
    int fd = open(at(DATA_FILE).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // As a first window holds the book.
    ASSERT_TRUE(write_lock(fd, 0, LOCK_GAP) && write_lock(fd, LOCK_GAP + 1, 0));
    VtRun r = run_on_terminal();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "HRTHOLD.DAT is open in another window - close that one first.\n");
    EXPECT_EQ(read_file(at(DATA_FILE)), ODD_FILE);
    EXPECT_EQ(read_file(at("HRTHOLD.001")), "<missing>");
    EXPECT_EQ(read_file(at(LOCK_FILE)), "<missing>") << "no lock file made";
    close(fd);
    // With the first window gone, the lock is free again.
    EXPECT_TRUE(starts_on_terminal());
}

// What other processes hold or leave, and what the start on a terminal says of
// it (nullptr: the lock lets the start through to the book). Every line fits
// an 80-column terminal and no word is broken.
struct HolderCase {
    const char* what;
    // Holds what the case needs: descriptors that keep their locks until the test ends.
    std::vector<int> (*setup)(const std::string& dir);
    const char* out;
    const char* lock_after;  // what the lock file holds afterwards
    const char* asked = "";  // a question the start asks (answered N)
};

const std::string SOMETHING_ELSE(400, 'x');  // no lock record: a file of somebody's

class EntryLockHolder : public Entry, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(EntryLockHolder, StartSaysWhoHoldsTheBook) {
    const HolderCase& c = GetParam();
    write_file(at(DATA_FILE), ODD_FILE);
    std::vector<int> held = c.setup(tmp.dir);
    if (c.out == nullptr) {
        EXPECT_TRUE(starts_on_terminal());
        for (int fd : held) close(fd);
        EXPECT_EQ(read_file(at(LOCK_FILE)), c.lock_after);
        return;
    }
    VtRun r = run_on_terminal(c.asked, "n");
    for (int fd : held) close(fd);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(read_file(at(LOCK_FILE)), c.lock_after);
    EXPECT_EQ(read_file(at(DATA_FILE)), ODD_FILE);
    size_t start = 0;
    for (size_t end = r.out.find('\n'); end != std::string::npos; start = end + 1, end = r.out.find('\n', start))
        EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
}

// A descriptor of dir/name open as flags says.
int open_in(const std::string& dir, const char* name, int flags) {
    return open((dir + "/" + name).c_str(), flags | O_CLOEXEC, 0644);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, EntryLockHolder,
    ::testing::Values(
        // What a user who may only read the book can do: flock -x, and read locks.
        HolderCase{"ReaderFlocksAndReadLocks",
                   [](const std::string& dir) {
                       int book = open_in(dir, "HRTHOLD.DAT", O_RDONLY);
                       int lock = open_in(dir, ".hrthold.lock", O_RDONLY | O_CREAT);
                       struct flock fl {};
                       fl.l_type = F_RDLCK;
                       EXPECT_EQ(flock(book, LOCK_EX | LOCK_NB), 0);
                       EXPECT_EQ(fcntl(lock, F_OFD_SETLK, &fl), 0);
                       return std::vector<int>{book, lock};
                   },
                   nullptr, ""},
        HolderCase{"AnotherProgramWriteLocksTheBook",
                   [](const std::string& dir) {
                       int book = open_in(dir, "HRTHOLD.DAT", O_RDWR);
                       EXPECT_TRUE(write_lock(book, 0, 0));
                       return std::vector<int>{book};
                   },
                   "HRTHOLD.DAT is locked by another program, not by a Hearthold window - close that\n"
                   "program, then start again.\n",
                   "<missing>"},
        // On a local disk (this test's folder) what the lock file holds or is keeps nobody out.
        HolderCase{"RecordOfAWindowOnAnotherMachineCopiedHere",
                   [](const std::string& dir) {
                       write_file(dir + "/.hrthold.lock", "faraway.example 4242\n");
                       return std::vector<int>{};
                   },
                   nullptr, ""},
        HolderCase{"AnotherProgramWriteLocksTheLockFile",
                   [](const std::string& dir) {
                       int lock = open_in(dir, ".hrthold.lock", O_RDWR | O_CREAT);
                       EXPECT_TRUE(write_lock(lock, 0, 0));
                       return std::vector<int>{lock};
                   },
                   nullptr, ""},
        HolderCase{"FolderAtTheLockFilesName",
                   [](const std::string& dir) {
                       mkdir((dir + "/.hrthold.lock").c_str(), 0755);
                       return std::vector<int>{};
                   },
                   nullptr, ""},
        HolderCase{"LockFileHoldingSomethingElse",
                   [](const std::string& dir) {
                       write_file(dir + "/.hrthold.lock", SOMETHING_ELSE);
                       return std::vector<int>{};
                   },
                   nullptr, SOMETHING_ELSE.c_str()}),
    CaseName());

}  // namespace
