// The program entry, run as the built program in a temporary folder without a
// terminal (the interactive run itself is driven on a terminal by the journeys).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/test.h"

namespace {

// The program's data file and lock, as a user sees them in the folder.
const std::string DATA_FILE = "HRTHOLD.DAT", LOCK_FILE = ".hrthold.lock";

const std::string ODD_FILE = "not a book file\r\n";

struct SelfTestCase {
    const char* what;
    std::vector<std::string> args;
};

// A fresh folder, and the program run there without a terminal, stdin empty.
class Entry : public ::testing::Test {
protected:
    ProgramRun run(const std::vector<std::string>& args) const {
        return run_program({HH_PROGRAM, args, {}, tmp.dir, ""});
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
// arguments must not have selected the self-test.
TEST_P(EntryInteractive, NotTheSelfTest) {
    write_file(at(DATA_FILE), ODD_FILE);
    ProgramRun r = run(GetParam().args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Hearthold runs in a terminal window (or use /T for the self-test).\n");
    EXPECT_EQ(read_file(at("APPTST.TXT")), "<missing>");
    EXPECT_EQ(read_file(at(DATA_FILE)), ODD_FILE);
    EXPECT_EQ(read_file(at("HRTHOLD.001")), "<missing>") << "nothing is looked at before the terminal check";
}

INSTANTIATE_TEST_SUITE_P(Args, EntryInteractive,
                         ::testing::Values(InteractiveCase{"None", {}}, InteractiveCase{"TWithMore", {"/Tx"}},
                                           InteractiveCase{"MinusT", {"-T"}}, InteractiveCase{"OtherLetter", {"/X"}}),
                         CaseName());

TEST_F(Entry, SecondWindowRefusedBeforeTouchingAnything) {
    write_file(at(DATA_FILE), ODD_FILE);
    int fd = open(at(LOCK_FILE).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // as a first window holds it
    ProgramRun r = run({});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "HRTHOLD.DAT is open in another window - close that one first.\n");
    EXPECT_EQ(read_file(at(DATA_FILE)), ODD_FILE);
    EXPECT_EQ(read_file(at("HRTHOLD.001")), "<missing>");
    close(fd);
    // With the first window gone, the lock is free again.
    r = run({});
    EXPECT_EQ(r.out, "Hearthold runs in a terminal window (or use /T for the self-test).\n");
}

}  // namespace
