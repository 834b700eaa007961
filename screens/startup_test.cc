#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/screen_fixture.h"

namespace {

const std::string GOOD_FILE =
    "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Garage\r\n"
    "ITEM Kitchen|Microwave|Appliances|12050|SN-MW-2210|2021-06-01|\r\n"
    "ITEM Garage|Toolbox|Tools|NV|||Contents vary\r\nEND\r\n";

const std::string FAILED_LOAD =
    "HRTHOLD.DAT is here but I could not read it.\n"
    "Starting with an empty book - your file was NOT touched.\n";

// Runs start_up_load with standard output going to a file; gives what it wrote.
class StartUpTest : public ScreenTest {
protected:
    std::string run_start_up() {
        std::fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        close(out);
        start_up_load();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        std::string text = read_file("stdout.txt");
        std::filesystem::remove("stdout.txt");
        return text;
    }
};

TEST_F(StartUpTest, NoFileIsTheSilentFirstStart) {
    room("Left over");
    EXPECT_EQ(run_start_up(), "");
    EXPECT_EQ(book().room_count, 0) << "the Book is emptied before the file is looked at";
    EXPECT_EQ(saves_refused, 0);
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
}

TEST_F(StartUpTest, FileThatLoadsGivesNoMessage) {
    write_file(DATA_FILE_NAME, GOOD_FILE);
    EXPECT_EQ(run_start_up(), "");
    ASSERT_EQ(book().room_count, 2);
    EXPECT_STREQ(book().room_names[0], "Kitchen");
    EXPECT_STREQ(book().room_names[1], "Garage");
    ASSERT_EQ(book().item_count, 2);
    EXPECT_STREQ(book().item_records[0].name, "Microwave");
    EXPECT_STREQ(book().item_records[1].name, "Toolbox");
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
}

struct BadFileCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> taken;  // copy names already in use
    const char* copy;               // where the copy goes
};

class StartUpBadFile : public StartUpTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(StartUpBadFile, MessagesKeyEmptyBookAndByteExactCopy) {
    const BadFileCase& t = GetParam();
    write_file(DATA_FILE_NAME, t.bytes);
    for (const std::string& name : t.taken) write_file(name, "mine " + name);
    con_headless_keys("k");
    EXPECT_EQ(run_start_up(), FAILED_LOAD + "A copy of it is kept as " + t.copy + ".\nPress any key...\n");
    EXPECT_EQ(book().room_count, 0) << "nothing of the failed load remains";
    EXPECT_EQ(book().item_count, 0);
    EXPECT_EQ(read_file(t.copy), t.bytes);
    EXPECT_EQ(read_file(DATA_FILE_NAME), t.bytes) << "the file itself is not touched";
    for (const std::string& name : t.taken) EXPECT_EQ(read_file(name), "mine " + name) << "an older copy stays";
    EXPECT_EQ(saves_refused, 0) << "with a copy kept, saves may replace the file";
    save_with_message();
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nEND\r\n");
    EXPECT_EQ(read_file(t.copy), t.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartUpBadFile,
    ::testing::Values(BadFileCase{"ZeroBytes", "", {}, "HRTHOLD.001"},
                      BadFileCase{"ThirdLineRefused", "HRTHOLD/1\r\nROOM Den\r\nROOM|x\r\nEND\r\n", {}, "HRTHOLD.001"},
                      BadFileCase{"NoEndLine", GOOD_FILE.substr(0, GOOD_FILE.size() - 5), {}, "HRTHOLD.001"},
                      BadFileCase{"BinaryBytesKeptExactly", std::string("HRTHOLD/1\r\n\0\r\n\xff\x1a\r\r\n", 18), {},
                                  "HRTHOLD.001"},
                      BadFileCase{"FirstFreeName", "garbage", {"HRTHOLD.001", "HRTHOLD.002"}, "HRTHOLD.003"},
                      BadFileCase{"GapIsUsed", "garbage", {"HRTHOLD.002"}, "HRTHOLD.001"}),
    CaseName());

TEST_F(StartUpTest, NoCopyPossibleRefusesEverySave) {
    std::filesystem::create_directory(DATA_FILE_NAME);  // there, but not a file that can be read or copied
    con_headless_keys("k");
    EXPECT_EQ(run_start_up(), FAILED_LOAD +
                                  "No copy of it could be made, so this run will not save over it.\n"
                                  "Press any key...\n");
    EXPECT_EQ(saves_refused, 1);
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>") << "no partial copy is left behind";
    room("Den");
    save_with_message();
    EXPECT_EQ(row(0), "  WARNING: could not save HRTHOLD.DAT!");
    EXPECT_TRUE(std::filesystem::is_directory(DATA_FILE_NAME));
}

// A named pipe no program writes to: opening it for a plain read would wait
// for ever. It is a file that cannot be read; it stays, and no save replaces it.
TEST_F(StartUpTest, NamedPipeIsNeverWaitedOnAndNeverReplaced) {
    ASSERT_EQ(mkfifo(DATA_FILE_NAME, 0644), 0);
    con_headless_keys("k");
    EXPECT_EQ(run_start_up(), FAILED_LOAD +
                                  "No copy of it could be made, so this run will not save over it.\n"
                                  "Press any key...\n");
    EXPECT_EQ(saves_refused, 1);
    room("Den");
    save_with_message();
    EXPECT_EQ(row(0), "  WARNING: could not save HRTHOLD.DAT!");
    struct stat st {};
    ASSERT_EQ(lstat(DATA_FILE_NAME, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(StartUpTest, LoadedBytesAreWhatTheRunKnowsOfTheFile) {
    write_file(DATA_FILE_NAME, GOOD_FILE);
    EXPECT_EQ(run_start_up(), "");
    EXPECT_EQ(book_on_disk.state, FILE_READ);
    EXPECT_EQ(std::string(book_on_disk.data, book_on_disk.size), GOOD_FILE);
    save_with_message();  // the same file on disk: no copy
    EXPECT_EQ(row(0), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
}

TEST_F(StartUpTest, FileThatCannotEvenBeOpenedIsNotAFirstStart) {
    std::filesystem::create_symlink(DATA_FILE_NAME, DATA_FILE_NAME);  // opening it loops
    con_headless_keys("k");
    std::string out = run_start_up();
    EXPECT_EQ(out.rfind(FAILED_LOAD, 0), 0u) << out;
    EXPECT_NE(out.find("No copy of it could be made"), std::string::npos) << out;
    EXPECT_EQ(saves_refused, 1);
}

TEST_F(StartUpTest, AllCopyNamesTakenRefusesEverySave) {
    write_file(DATA_FILE_NAME, "garbage");
    for (int n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "HRTHOLD.%03d", n);
        write_file(name, "");
    }
    con_headless_keys("k");
    std::string out = run_start_up();
    EXPECT_NE(out.find("No copy of it could be made"), std::string::npos) << out;
    EXPECT_EQ(saves_refused, 1);
    save_with_message();
    EXPECT_EQ(read_file(DATA_FILE_NAME), "garbage");
}

}  // namespace
