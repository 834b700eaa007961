#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "screens/startup.h"
#include "tests/screen_fixture.h"

namespace {

// Written just as the program writes a book: the AsWritten case below relies on a save dropping
// nothing from it. Other tests cut it by byte count, so its layout matters: the header and the two
// ROOM lines take 11 + 14 + 13 = 38 bytes, and the END line is the last 5.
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
    // start_up_load prints with printf and not through the console, so descriptor 1 itself is
    // pointed at a file for the length of the call and put back afterwards.
    std::string run_start_up() {
        // Text still buffered from before the call would otherwise be flushed into stdout.txt and
        // counted as start-up output.
        std::fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        // Descriptor 1 still holds the file open after this.
        close(out);
        start_up_load();
        // Has to come before descriptor 1 is put back, or buffered start-up text would go to the
        // real output and be missing from the file.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        std::string text = read_file("stdout.txt");
        // Removed before returning, as the bad-file test compares the folder's names from before
        // and after this call.
        std::filesystem::remove("stdout.txt");
        return text;
    }
};

// Printed only when the file was read and then refused (FILE_READ). What could not be read at all
// goes without this line, so StartUpNotAFile leaves it out.
const std::string STAYS = "It stays as it is until you change something; a copy is kept first.\n";
// The line end is printed after the key has been read, so seeing it shows that wait_key ran to its
// end.
const std::string KEY = "Press any key...\n";

// No key is queued, as a first start must not wait for one.
TEST_F(StartUpTest, NoFileIsTheSilentFirstStart) {
    // Puts a room in the Book beforehand, so that the zero count below can only come from the load
    // emptying it.
    room("Left over");
    EXPECT_EQ(run_start_up(), "");
    EXPECT_EQ(book().room_count, 0) << "the Book is emptied before the file is looked at";
    EXPECT_EQ(book_state.unreadable, 0);
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
}

// Silence alone would not prove a load, since a first start is silent too; the rooms and items, in
// file order, do.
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

// A file the reader refuses: the messages with the line and the rule, a key,
// an empty Book. Nothing is copied or written until the user changes
// something; the first save after a change keeps the file as it was first.
struct BadFileCase {
    const char* what;
    // A std::string and not a char pointer, because one case holds a zero byte in its middle.
    std::string bytes;
    const char* reason;              // the line naming what the reader refused
    std::vector<std::string> taken;  // copy names already in use
    const char* copy;               // where the copy goes
};

class StartUpBadFile : public StartUpTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(StartUpBadFile, NamesTheLineThenLeavesTheFileUntilAChange) {
    const BadFileCase& t = GetParam();
    write_file(DATA_FILE_NAME, t.bytes);
    for (const std::string& name : t.taken) write_file(name, "mine " + name);
    const std::set<std::string> names = names_in(".");
    con_headless_keys("k");
    EXPECT_EQ(run_start_up(), "HRTHOLD.DAT is here but I could not read it.\n" + std::string(t.reason) + "\n" +
                                  "Starting with an empty book - your file was NOT touched.\n" + STAYS + KEY);
    EXPECT_EQ(book().room_count, 0) << "nothing of the failed load remains";
    EXPECT_EQ(book().item_count, 0);
    EXPECT_EQ(names_in("."), names) << "no copy yet";

    // A quit with nothing changed writes nothing.
    EXPECT_EQ(save_at_quit(), 0);
    EXPECT_EQ(row(0), "  Nothing changed - HRTHOLD.DAT was left as it was.");
    EXPECT_EQ(read_file(DATA_FILE_NAME), t.bytes);
    EXPECT_EQ(names_in("."), names);

    room("Den");
    save_with_message();
    EXPECT_EQ(row(1), std::string("  The book that could not be read is kept as ") + t.copy + ".");
    EXPECT_EQ(text_attr(1), YELLOW);
    EXPECT_EQ(row(2), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(read_file(t.copy), t.bytes);
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nROOM Den\r\nEND\r\n");
    for (const std::string& name : t.taken) EXPECT_EQ(read_file(name), "mine " + name) << "an older copy stays";
    save_with_message();
    EXPECT_EQ(row(3), "  Saved to HRTHOLD.DAT.") << "one copy only";
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartUpBadFile,
    ::testing::Values(BadFileCase{"ZeroBytes", "", "The file ends before its END line.", {}, "HRTHOLD.001"},
                      BadFileCase{"ThirdLineRefused",
                                  "HRTHOLD/1\r\nROOM Den\r\nROOM|x\r\nEND\r\n",
                                  "Line 3 is not a ROOM, ITEM or END line.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"RoomTwice",
                                  "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Kitchen\r\nEND\r\n",
                                  "Line 3: the room Kitchen is named twice.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"ItemInNoRoom",
                                  "HRTHOLD/1\r\nROOM Den\r\nITEM Hal\x01l|Lamp|Light|5||||\r\nEND\r\n",
                                  "Line 3: the room Hal?l has no ROOM line above it.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"ItemFields",
                                  "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp|Light|5|\r\nEND\r\n",
                                  "Line 3: an item needs 7 fields split by |, this one has 5.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"ItemTextLong",
                                  "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp|Light|5||2020-01-01x|\r\nEND\r\n",
                                  "Line 3: the purchase date is longer than 10 characters.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"ItemNoName",
                                  "HRTHOLD/1\r\nROOM Den\r\n\r\nITEM Den||Light|5|||\r\nEND\r\n",
                                  "Line 4: the item has no name.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"NegativeValue",
                                  "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp|Light|-5|||\r\nEND\r\n",
                                  "Line 3: the value is below zero.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"LongLine",
                                  "HRTHOLD/1\r\nROOM " + std::string(251, 'x') + "\r\nEND\r\n",
                                  "Line 2 is longer than 255 characters.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"NoEndLine",
                                  GOOD_FILE.substr(0, GOOD_FILE.size() - 5),
                                  "The file ends before its END line.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"ZeroByteKeptExactly",
                                  std::string("HRTHOLD/1\r\n\0\r\n\xff\x1a\r\r\n", 18),
                                  "Line 2 holds a zero byte, where reading stops before any END line.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"TooLarge",
                                  "HRTHOLD/1\r\n" + std::string(70000, '\n') + "END\r\n",
                                  "It is 70016 bytes; a book file holds at most 65536.",
                                  {},
                                  "HRTHOLD.001"},
                      BadFileCase{"AfterTheHighest",
                                  "garbage",
                                  "Line 1 is not HRTHOLD/1, so this is not a book file.",
                                  {"HRTHOLD.001", "HRTHOLD.002"},
                                  "HRTHOLD.003"},
                      BadFileCase{"GapBelowTheHighestIsNotUsed",
                                  "garbage",
                                  "Line 1 is not HRTHOLD/1, so this is not a book file.",
                                  {"HRTHOLD.002"},
                                  "HRTHOLD.003"}),
    CaseName());

// Something at the data file's name that is no plain file: named, never
// waited on, never replaced, and every save says why.
struct NotAFileCase {
    const char* what;
    // A plain function pointer, so the lambdas in the list can capture nothing; each makes its
    // object in the current folder when the test runs.
    void (*make)();
    const char* reason;
};

class StartUpNotAFile : public StartUpTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(StartUpNotAFile, NamedAndNeverReplaced) {
    GetParam().make();
    con_headless_keys("k");
    EXPECT_EQ(run_start_up(), "HRTHOLD.DAT is here but I could not read it.\n" + std::string(GetParam().reason) +
                                  "\nStarting with an empty book - your file was NOT touched.\n" + KEY);
    room("Den");
    save_with_message();
    EXPECT_EQ(row(0), "  WARNING: could not save HRTHOLD.DAT!");
    EXPECT_EQ(row(1).rfind("  ", 0), 0u);
    EXPECT_GT(row(1).size(), 4u) << "a reason under the warning";
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>") << "no partial copy is left behind";
    struct stat st {};
    ASSERT_EQ(lstat(DATA_FILE_NAME, &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "left in place";
}

// The folder and the pipe share one message, that of WHY_NOT_A_FILE. The third case is a link
// whose target is its own name, which gives WHY_LINK_LOOP.
INSTANTIATE_TEST_SUITE_P(
    Things, StartUpNotAFile,
    ::testing::Values(NotAFileCase{"Folder", [] { std::filesystem::create_directory(DATA_FILE_NAME); },
                                   "It is not a plain file (a folder, pipe or device)."},
                      // A named pipe no program writes to: a plain open would wait for ever.
                      NotAFileCase{"NamedPipe", [] { ASSERT_EQ(mkfifo(DATA_FILE_NAME, 0644), 0); },
                                   "It is not a plain file (a folder, pipe or device)."},
                      NotAFileCase{"LinkLoop", [] { std::filesystem::create_symlink(DATA_FILE_NAME, DATA_FILE_NAME); },
                                   "It is a loop of links that leads to no file."}),
    CaseName());

TEST_F(StartUpTest, LoadedBytesAreWhatTheRunKnowsOfTheFile) {
    write_file(DATA_FILE_NAME, GOOD_FILE);
    EXPECT_EQ(run_start_up(), "");
    EXPECT_EQ(book_state.known.state, FILE_READ);
    EXPECT_EQ(std::string(book_state.known.data, book_state.known.size), GOOD_FILE);
    save_with_message();  // the same file on disk: no copy
    EXPECT_EQ(row(0), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
}

TEST_F(StartUpTest, AllCopyNamesTakenRefusesTheSaveAndSaysWhy) {
    write_file(DATA_FILE_NAME, "garbage");
    for (int n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "HRTHOLD.%03d", n);
        write_file(name, "");
    }
    con_headless_keys("k");
    run_start_up();
    room("Den");
    save_with_message();
    EXPECT_EQ(row(0), "  WARNING: could not save HRTHOLD.DAT!");
    EXPECT_EQ(row(1), "  Every copy name from HRTHOLD.001 to HRTHOLD.999 is taken.");
    EXPECT_EQ(read_file(DATA_FILE_NAME), "garbage");
    std::remove("HRTHOLD.500");  // retried at the next save
    save_with_message();
    EXPECT_EQ(row(2), "  The book that could not be read is kept as HRTHOLD.500.");
    EXPECT_EQ(read_file("HRTHOLD.500"), "garbage");
}

// A link to nothing is said at start; a save writes where it leads when that
// folder is there, and says the link points nowhere when it is not.
TEST_F(StartUpTest, LinkToNothingIsNamed) {
    std::filesystem::create_symlink("gone/HRTHOLD.DAT", DATA_FILE_NAME);
    con_headless_keys("k");
    EXPECT_EQ(run_start_up(),
              "HRTHOLD.DAT is a link that points nowhere - there is no file where it leads.\n"
              "Starting with an empty book; a save writes it where the link leads.\n" +
                  KEY);
    room("Den");
    save_with_message();
    EXPECT_EQ(row(1), "  HRTHOLD.DAT is a link that points nowhere.");
    std::filesystem::create_directory("gone");
    save_with_message();
    EXPECT_EQ(row(2), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(read_file("gone/HRTHOLD.DAT"), "HRTHOLD/1\r\nROOM Den\r\nEND\r\n");
}

// A file the reader takes but that holds text the writer does not write back:
// the first save keeps it as it was, once; line ends and blank lines alone do
// not count.
struct UnwrittenCase {
    const char* what;
    std::string bytes;
    // True when the file holds text a save would lose, so that a copy must come first.
    bool kept;
};

class StartUpUnwritten : public StartUpTest, public ::testing::WithParamInterface<UnwrittenCase> {};

TEST_P(StartUpUnwritten, KeptBeforeTheFirstSaveThatReplacesIt) {
    const UnwrittenCase& c = GetParam();
    write_file(DATA_FILE_NAME, c.bytes);
    EXPECT_EQ(run_start_up(), "");
    EXPECT_EQ(save_at_quit(), 0);  // the quit save, nothing changed
    if (c.kept) {
        // Nothing new: the text stays where it is, and needs no copy.
        EXPECT_EQ(row(0), "  Nothing changed - HRTHOLD.DAT was left as it was.");
        EXPECT_EQ(read_file(DATA_FILE_NAME), c.bytes);
    } else {
        EXPECT_EQ(row(0), "  Saved to HRTHOLD.DAT.");
    }
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
    room("Cellar");
    save_with_message();
    EXPECT_EQ(book_state.news, 0) << "saved";
    if (c.kept) {
        EXPECT_EQ(row(1), "  HRTHOLD.DAT held text that a save would drop - it is kept as HRTHOLD.001.");
        EXPECT_EQ(text_attr(1), YELLOW);
        EXPECT_EQ(row(2), "  Saved to HRTHOLD.DAT.");
        EXPECT_EQ(read_file("HRTHOLD.001"), c.bytes);
    } else {
        EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
    }
    room("Attic");
    save_with_message();
    EXPECT_EQ(read_file("HRTHOLD.002"), "<missing>") << "once per file";
}

// The first two differ from the writer's output in nothing, or only in line ends, blank lines and
// a last line with no end. The others lose something: a remark after END, or a value the reader
// takes but the writer spells another way, such as +0012 or a small nv.
INSTANTIATE_TEST_SUITE_P(
    Files, StartUpUnwritten,
    ::testing::Values(
        UnwrittenCase{"AsWritten", GOOD_FILE, false},
        UnwrittenCase{"LineFeedsAndBlankLines",
                      "HRTHOLD/1\n\nROOM Kitchen\r\n\r\nROOM Garage\n"
                      "ITEM Kitchen|Microwave|Appliances|12050|SN-MW-2210|2021-06-01|\n"
                      "ITEM Garage|Toolbox|Tools|NV|||Contents vary\r\nEND",
                      false},
        UnwrittenCase{"NotesAfterEnd", GOOD_FILE + "Bought the toolbox at the fair.\r\n", true},
        UnwrittenCase{"DecimalValue", "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp|Light|12.50|||\r\nEND\r\n", true},
        UnwrittenCase{"SmallNv", "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp|Light|nv|||\r\nEND\r\n", true},
        UnwrittenCase{"SignAndZeros", "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp|Light|+0012|||\r\nEND\r\n", true}),
    CaseName());

}  // namespace

namespace {

// Fewer than 50 free copy names are named at start, with how many copies
// there are; 50 free say nothing.
TEST_F(StartUpTest, FewFreeCopyNamesAreNamedAtStart) {
    write_file(DATA_FILE_NAME, GOOD_FILE);
    for (int n = 1; n <= 949; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "HRTHOLD.%03d", n);
        write_file(name, "x");
    }
    EXPECT_EQ(run_start_up().find("copy names are free"), std::string::npos) << "50 free";
    write_file("HRTHOLD.950", "x");
    con_headless_keys("k");
    const std::string out = run_start_up();
    EXPECT_NE(out.find("950 copies HRTHOLD.nnn are beside HRTHOLD.DAT: only 49 copy names are free.\n"
                       "Move old copies elsewhere - a save that must keep a version needs a free name.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Press any key"), std::string::npos) << "a pause to read it";
}

// Sets the file's time of last change to seconds after the epoch.
void set_mtime(const char* path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
}

// A version in a temporary file written after the book (a program wrote
// into it while a save could not keep it, or a restored backup caught it)
// is named as newer than the book, never as a save cut short.
TEST_F(StartUpTest, NewerVersionBesideTheBookIsNamedAsNewer) {
    write_file(DATA_FILE_NAME, GOOD_FILE);
    set_mtime(DATA_FILE_NAME, 1000);
    const std::string newer = "HRTHOLD/1\r\nROOM Attic\r\nEND\r\n";
    write_file(".HRTHOLD.DAT.tmp-Ab34cD", newer);
    set_mtime(".HRTHOLD.DAT.tmp-Ab34cD", 2000);
    con_headless_keys("k");
    const std::string out = run_start_up();
    EXPECT_NE(out.find("A version newer than HRTHOLD.DAT, left beside it, is kept as HRTHOLD.001.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("cut short"), std::string::npos) << out;
    EXPECT_EQ(read_file("HRTHOLD.001"), newer);
    EXPECT_EQ(read_file(DATA_FILE_NAME), GOOD_FILE);
}

// A save in place killed part way: the book does not load, and the whole
// version the save had flushed to its temporary file is kept and named.
TEST_F(StartUpTest, WholeVersionOfASaveCutShortIsKept) {
    const std::string cut = GOOD_FILE.substr(0, 40) + "ITEM Garage|Tool";
    write_file(DATA_FILE_NAME, cut);
    write_file(".HRTHOLD.DAT.tmp-Xy12zW", GOOD_FILE);
    set_mtime(".HRTHOLD.DAT.tmp-Xy12zW", 1000);  // written before the book was
    con_headless_keys("k");
    const std::string out = run_start_up();
    EXPECT_NE(out.find("A save was cut short; the version it left is kept as HRTHOLD.001.\n"), std::string::npos) << out;
    EXPECT_EQ(read_file("HRTHOLD.001"), GOOD_FILE);
    EXPECT_EQ(read_file(DATA_FILE_NAME), cut);
    // Kept once: the next start on the same book keeps no second copy.
    con_headless_keys("k");
    EXPECT_EQ(run_start_up().find("cut short"), std::string::npos);
    EXPECT_EQ(read_file("HRTHOLD.002"), "<missing>");

    // A temporary file cut short while it was written holds no version worth naming.
    std::remove("HRTHOLD.001");
    write_file(".HRTHOLD.DAT.tmp-Xy12zW", GOOD_FILE.substr(0, 60));
    con_headless_keys("k");
    EXPECT_EQ(run_start_up().find("cut short"), std::string::npos);
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>");
    EXPECT_EQ(read_file(".HRTHOLD.DAT.tmp-Xy12zW"), "<missing>");
}

}  // namespace
