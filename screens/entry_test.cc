// The program entry, run as the built program in a temporary folder without a
// terminal (the interactive run itself is driven end to end under tests/).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/screen_fixture.h"

namespace {

// The code stays -1 when the program did not exit by itself, for example when a signal ended it.
struct ProgramRun {
    int code = -1;
    std::string out;
};

// Runs the program with args in the current folder, stdin from /dev/null.
ProgramRun run_program(const std::vector<std::string>& args) {
    // Carries the program's standard output back to the test; its error output is not captured.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    // The child must never return from this branch, or a second copy of the test run would go on
    // from here.
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(fds[1], 1);
        close(fds[0]);
        std::vector<char*> argv;
        std::string prog = HH_PROGRAM;
        argv.push_back(prog.data());
        // execv takes pointers to writable characters and args is const, so the arguments are
        // copied. The copies and prog must stay alive until execv, because argv only points into
        // them.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves without running the exit handlers or
        // flushing the output buffers the child inherited from the test process.
        _exit(127);
    }
    // The parent has to give up its own write end, or the read loop would never see the end of the
    // output.
    close(fds[1]);
    ProgramRun r;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a program with more output than the pipe holds
    // would block on its write, and the two would wait for each other.
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

const std::string ODD_FILE = "not a book file\r\n";

struct SelfTestCase {
    const char* what;
    std::vector<std::string> args;
};

class EntrySelfTest : public ScreenTest, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(EntrySelfTest, RunsOnceAndLeavesDataFileAlone) {
    write_file(DATA_FILE_NAME, ODD_FILE);
    ProgramRun r = run_program(GetParam().args);
    EXPECT_EQ(r.code, 0) << r.out;
    size_t verdict = r.out.find("VERDICT");
    ASSERT_NE(verdict, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("VERDICT", verdict + 1), std::string::npos) << "one run only";
    EXPECT_EQ(read_file(DATA_FILE_NAME), ODD_FILE) << "the data file is not read or written";
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
    EXPECT_EQ(read_file(LOCK_FILE_NAME), "<missing>") << "the self-test takes no lock";
}

// The switch is found in either letter case and at any of the places tried here, and giving it
// twice still prints one VERDICT.
INSTANTIATE_TEST_SUITE_P(Args, EntrySelfTest,
                         ::testing::Values(SelfTestCase{"SmallTBetweenOthers", {"x", "/t", "y"}},
                                           SelfTestCase{"CapitalTTwice", {"/T", "/T"}}),
                         CaseName());

struct InteractiveCase {
    const char* what;
    std::vector<std::string> args;
};

class EntryInteractive : public ScreenTest, public ::testing::WithParamInterface<InteractiveCase> {};

// Without a terminal the interactive run says so and ends with code 1; these
// arguments must not have selected the self-test.
TEST_P(EntryInteractive, NotTheSelfTest) {
    write_file(DATA_FILE_NAME, ODD_FILE);
    ProgramRun r = run_program(GetParam().args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Hearthold runs in a terminal window (or use /T for the self-test).\n");
    EXPECT_EQ(read_file("APPTST.TXT"), "<missing>");
    EXPECT_EQ(read_file(DATA_FILE_NAME), ODD_FILE);
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>") << "nothing is looked at before the terminal check";
}

INSTANTIATE_TEST_SUITE_P(Args, EntryInteractive,
                         ::testing::Values(InteractiveCase{"None", {}}, InteractiveCase{"TWithMore", {"/Tx"}},
                                           InteractiveCase{"MinusT", {"-T"}}, InteractiveCase{"OtherLetter", {"/X"}}),
                         CaseName());

TEST_F(ScreenTest, SecondWindowRefusedBeforeTouchingAnything) {
    write_file(DATA_FILE_NAME, ODD_FILE);
    int fd = open(LOCK_FILE_NAME, O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The lock belongs to this opening of the file, so a program that opens the file for itself
    // finds it taken, even though it is started from the process that holds it.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // as a first window holds it
    ProgramRun r = run_program({});
    EXPECT_EQ(r.code, 1);
    // This run has no terminal either, so getting this message instead of the terminal one shows
    // that the lock is checked first.
    EXPECT_EQ(r.out, "HRTHOLD.DAT is open in another window - close that one first.\n");
    EXPECT_EQ(read_file(DATA_FILE_NAME), ODD_FILE);
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
    // The child that inherited this descriptor has already been waited for, so closing it here
    // drops the last copy and with it the lock.
    close(fd);
    // With the first window gone, the lock is free again.
    r = run_program({});
    EXPECT_EQ(r.out, "Hearthold runs in a terminal window (or use /T for the self-test).\n");
}

}  // namespace
