// SIGINT, SIGTERM, SIGHUP and a crash signal sent to the real program on each
// of its screens: it dies of that signal, the terminal gets back its modes, its
// main screen and a visible cursor, and the data file is exactly as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"
#include "tests/sample_book.h"

namespace {

// The start-up screen stops at this text with a message, which the StartUpMessage case waits for.
// The bytes must survive the signal as they stand, bad line included.
const std::string UNREADABLE = "HRTHOLD/1\r\nROOM Den\r\nno such line\r\nEND\r\n";

// Names in the folder that a save leaves only while it runs.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> found;
    // A match must begin at the first character, so ".HRTHOLD.DAT.tmp-abc123" counts, while
    // "HRTHOLD.DAT" itself and the lower-case ".hrthold.lock" do not.
    for (const std::string& n : names_in(dir))
        if (n.rfind(".HRTHOLD.DAT", 0) == 0) found.push_back(n);
    return found;
}

struct Step {
    // Empty keys send nothing: the step then only waits for text the program shows by itself.
    std::string keys;  // sent, then
    const char* wait;  // waited for on the screen
};

struct ScreenCase {
    const char* what;
    // Only the address is kept, so the string must outlive the case. It is both written before the
    // run and compared after it.
    const std::string* file;  // the data file at the start
    std::vector<Step> steps;
};

// Test names and failure messages show a case by its name.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.what; }

const char* const ROOM_KEYS = "A to add an item here";

// Each wait text should appear only once its keys have been handled, or the next keys go out too
// early. Typed text without "\r", such as "Hal" or "Big kett", leaves the entry unfinished when
// the signal comes.
const ScreenCase SCREENS[] = {
    {"StartUpMessage", &UNREADABLE, {{"", "Press any key..."}}},
    {"Splash", &SAMPLE_BOOK, {{"", "Press any key for the main menu..."}}},
    {"MainMenu", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}}},
    {"TypingARoomName", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}, {"3", "Room name: "}, {"Hal", "Room name: Hal"}}},
    {"RoomsList", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}, {"1", "Enter to go back: "}}},
    {"RoomScreen", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}, {"1", "Enter to go back: "}, {"1\r", ROOM_KEYS}}},
    {"ItemScreen",
     &SAMPLE_BOOK,
     {{"", "main menu..."}, {"k", PICK}, {"1", "Enter to go back: "}, {"1\r", ROOM_KEYS}, {"1\r", "D - delete"}}},
    {"EditingAnItem",
     &SAMPLE_BOOK,
     {{"", "main menu..."},
      {"k", PICK},
      {"1", "Enter to go back: "},
      {"1\r", ROOM_KEYS},
      {"1\r", "D - delete"},
      {"e", "Name [Kettle]: "},
      {"Big kett", "Name [Kettle]: Big kett"}}},
    {"DeleteQuestion",
     &SAMPLE_BOOK,
     {{"", "main menu..."},
      {"k", PICK},
      {"1", "Enter to go back: "},
      {"1\r", ROOM_KEYS},
      {"1\r", "D - delete"},
      {"d", "for good? (Y/N): "}}},
    {"Totals", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}, {"4", "WHOLE HOUSE"}}},
    {"Search", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}, {"5", "Look for: "}, {"ket", "Look for: ket"}}},
    {"ReportQuestion", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}, {"6", "(Y/N): "}}},
    {"About", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}, {"7", "Press any key"}}},
    {"QuitScreen", &SAMPLE_BOOK, {{"", "main menu..."}, {"k", PICK}, {"8", "back to DOS..."}}},
};

struct SignalCase {
    const char* name;
    int number;
};
const SignalCase SIGNALS[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGSEGV", SIGSEGV}};

class SignalAtScreen : public ::testing::TestWithParam<ScreenCase> {
protected:
    ScopedTempDir tmp_{"hh-crash-signal"};
};

TEST_P(SignalAtScreen, TerminalRestoredAndDataFileWhole) {
    const ScreenCase& c = GetParam();
    // All four signals run inside one test, so a failed ASSERT also skips the signals still to
    // come for that screen.
    for (const SignalCase& s : SIGNALS) {
        SCOPED_TRACE(s.name);
        // The fixture's folder serves all four rounds, so it is emptied here. Otherwise a file
        // left after SIGINT would be blamed on SIGTERM.
        std::filesystem::remove_all(tmp_.dir);
        std::filesystem::create_directory(tmp_.dir);
        write_file(tmp_.path("HRTHOLD.DAT"), *c.file);

        VtTerm t;
        ASSERT_TRUE(vt_start(t, vt_launch_in(HH_PROGRAM, tmp_.dir)));
        for (const Step& step : c.steps) {
            if (!step.keys.empty()) vt_send(t, step.keys);
            ASSERT_TRUE(vt_wait_for(t, step.wait)) << "waited for \"" << step.wait << "\"\n" << vt_text(t);
        }
        // The awaited text can appear before the rest of the screen is drawn.
        vt_settle(t, 50);
        ASSERT_EQ(kill(t.pid, s.number), 0);
        ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);

        // A program that caught the signal and called exit would fail here: it has to restore the
        // terminal and still die of that same signal.
        EXPECT_TRUE(WIFSIGNALED(t.status) && WTERMSIG(t.status) == s.number) << "wait status " << t.status;
        struct termios after = vt_modes(t);
        EXPECT_EQ(after.c_lflag, t.start_modes.c_lflag);
        EXPECT_EQ(after.c_iflag, t.start_modes.c_iflag);
        EXPECT_EQ(after.c_oflag, t.start_modes.c_oflag);
        EXPECT_FALSE(t.alt_screen) << vt_text(t);
        EXPECT_TRUE(t.cursor_visible);
        EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT")), *c.file);
        // The message is built only when the check fails, so the [0] is never applied to an empty
        // list.
        EXPECT_TRUE(leftovers(tmp_.dir).empty()) << leftovers(tmp_.dir)[0];
    }
}

// This makes one test per screen: 14 screens with 4 signals each give 56 runs of the program.
INSTANTIATE_TEST_SUITE_P(Screens, SignalAtScreen, ::testing::ValuesIn(SCREENS), CaseName());

}  // namespace
