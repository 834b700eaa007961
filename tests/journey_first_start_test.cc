// Journeys of the real program in a terminal emulator: a first start in an
// empty folder through rooms, items, an edit, a deletion, totals, search, the
// report with its printer copy and quitting; a restart showing the same book;
// a second window; and a start with an unreadable data file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

// A fresh folder to run the program in, with a fake `lp` first on PATH that
// records the printer job in lp.out.
class Journey : public ::testing::Test {
protected:
    // Has to run before any launch: the program finds the printer command through PATH, so the
    // folder with the fake must already stand in front of the real ones.
    void SetUp() override {
        std::filesystem::create_directory(tmp_.path("bin"));
        // The fake keeps whatever arrives on its standard input, then prints a request line as a
        // real lp does, so the journey can check that this line does not spill onto the screen.
        write_file(tmp_.path("bin/lp"), "#!/bin/sh\ncat > '" + tmp_.path("lp.out") + "'\necho request id is LPT1-1\n");
        // A file made through ofstream has no execute bits, and the PATH search would pass over
        // it.
        chmod(tmp_.path("bin/lp").c_str(), 0755);
        const char* path = getenv("PATH");
        // Copied into a string at once, because the pointer getenv gives may no longer hold after
        // the setenv below.
        old_path_ = path ? path : "";
        setenv("PATH", (tmp_.path("bin") + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }
    // Launches within one test share the folder, so a second launch meets the book, or the lock,
    // of the first.
    VtLaunch launch() const { return vt_launch_in(HH_PROGRAM, tmp_.dir); }
    // A file that was not made reads as "<missing>", which lets the tests below check for absence
    // with a plain comparison.
    std::string at(const char* name) const { return read_file(tmp_.path(name)); }

    // GoogleTest builds a new fixture object for each test, so each one starts in an empty folder
    // of its own.
    ScopedTempDir tmp_{"hh-journey-first-start"};
    std::string old_path_;
};

const char* const ROOM_PROMPT = "A to add an item here";

// Amounts are in cents: the typed 25 is stored as 2500 and 99.99 as 9999, while an item without a
// value has NV. Empty fields keep their bars, so the Drill has three in a row before its note. The
// deleted Saw must not appear.
const std::string EXPECTED_BOOK =
    "HRTHOLD/1\r\n"
    "ROOM Kitchen\r\n"
    "ROOM Garage\r\n"
    "ITEM Kitchen|Kettle|Appliances|2500|K-1|2022-01-15|\r\n"
    "ITEM Kitchen|Toaster|Appliances|NV|||\r\n"
    "ITEM Garage|Drill|Tools|9999|||cordless\r\n"
    "END\r\n";

// The Toaster counts as an item but adds nothing to the sum: $25.00 + $99.99 = $124.99. Empty
// fields give no line, so the Kettle has no Note line and the Drill no Serial line.
const std::string EXPECTED_REPORT =
    "HEARTHOLD - HOME INVENTORY REPORT\r\n"
    "Brellin Studios\r\n"
    "==================================================\r\n"
    "Room: Kitchen\r\n"
    "  Kettle [Appliances] $25.00\r\n"
    "    Serial K-1 - Purchased 2022-01-15\r\n"
    "  Toaster [Appliances] NOT VALUED\r\n"
    "  Room total: 2 items, 1 valued, 1 not valued, valued total $25.00\r\n"
    "Room: Garage\r\n"
    "  Drill [Tools] $99.99\r\n"
    "    Note: cordless\r\n"
    "  Room total: 1 items, 1 valued, 0 not valued, valued total $99.99\r\n"
    "==================================================\r\n"
    "WHOLE HOUSE: 3 items, 2 valued, 1 not valued, valued total $124.99\r\n"
    "Not valued items are counted above as NOT VALUED and are\r\n"
    "never included in any total.\r\n";

// Peak resident memory of a running process, in kB, or -1.
long peak_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The rfind with position 0 tests for a prefix. The number starts after the six characters of
    // "VmHWM:"; stol skips the blanks before it and stops at the unit.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // Reached when the process has gone or the system has no such file or line.
    return -1;
}

// One long run in which the steps build on each other, so a missed screen ends the test through
// ASSERT; details on a screen already reached use EXPECT.
TEST_F(Journey, FirstStartThroughEverythingThenRestart) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    vt_settle(t, 100);
    // The text is 36 characters and the 44 blanks fill the row to 80, so nothing else may stand on
    // it.
    EXPECT_EQ(vt_row(t, 20), "  Press any key for the main menu..." + std::string(44, ' '));
    EXPECT_EQ(vt_char(t, 1, 4), U'█') << "the banner in full blocks";
    EXPECT_EQ(vt_row(t, 7).rfind("        H E A R T H O L D", 0), 0u);

    // The byte counter only grows, so a step costs the difference from the mark. Settling before
    // the subtraction lets output after the awaited text be counted too.
    size_t mark = t.bytes;
    ASSERT_TRUE(vt_step(t, "k", PICK));
    vt_settle(t, 100);
    const size_t splash_to_menu = t.bytes - mark;
    EXPECT_NE(vt_find(t, "  The house so far: 0 items in 0 rooms - $0.00 valued,"), -1) << vt_text(t);

    mark = t.bytes;
    vt_send(t, "x");  // not a menu key: the same menu again
    vt_settle(t, 200);
    const size_t unchanged_menu = t.bytes - mark;

    // Two rooms.
    mark = t.bytes;
    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    vt_settle(t, 100);
    const size_t menu_to_add_room = t.bytes - mark;
    mark = t.bytes;
    // Sent alone to measure a single keystroke; the rest of the name follows below and completes
    // "Kitchen".
    vt_send(t, "K");
    vt_settle(t, 100);
    const size_t one_char = t.bytes - mark;
    ASSERT_TRUE(vt_step(t, "itchen\r", "Room added. Press any key..."));
    EXPECT_NE(vt_find(t, SAVED), -1);
    ASSERT_TRUE(vt_step(t, "k", PICK));
    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    ASSERT_TRUE(vt_step(t, "Garage\r", "Room added. Press any key..."));
    ASSERT_TRUE(vt_step(t, "k", PICK));

    // Two items in the kitchen through "add an item".
    ASSERT_TRUE(vt_step(t, "2", "Room number, or Enter to cancel: "));
    ASSERT_TRUE(vt_step(t, "1\r", ROOM_PROMPT));
    ASSERT_TRUE(vt_step(t, "a\r", "ESC cancels the whole add."));
    // Six answers, each ended by Enter: name, category, value, serial, purchase date and note. The
    // last Enter alone leaves the note empty.
    ASSERT_TRUE(vt_step(t, "Kettle\rAppliances\r25\rK-1\r2022-01-15\r\r", "Press any key - back to the room..."));
    ASSERT_TRUE(vt_step(t, "k", ROOM_PROMPT));
    // A capital A works like the small one above. After NV, one Enter ends the value and three
    // leave the remaining fields empty.
    ASSERT_TRUE(vt_step(t, "A\rToaster\rAppliances\rNV\r\r\r\r", "Press any key - back to the room..."));
    ASSERT_TRUE(vt_step(t, "k", ROOM_PROMPT));
    EXPECT_NE(vt_find(t, "  Room total: 2 items, 1 valued, 1 not valued, valued total $25.00"), -1) << vt_text(t);
    // Enter goes back to where the room was opened from: here the main menu, further down the
    // rooms list.
    ASSERT_TRUE(vt_step(t, "\r", PICK));

    // Two items in the garage through the rooms list; edit one's value, delete the other.
    ASSERT_TRUE(vt_step(t, "1", "Room number, or Enter to go back: "));
    ASSERT_TRUE(vt_step(t, "2\r", ROOM_PROMPT));
    ASSERT_TRUE(vt_step(t, "a\rDrill\rTools\r120.50\r\r\rcordless\r", "Press any key - back to the room..."));
    ASSERT_TRUE(vt_step(t, "k", ROOM_PROMPT));
    ASSERT_TRUE(vt_step(t, "a\rSaw\rTools\r10\r\r\r\r", "Press any key - back to the room..."));
    ASSERT_TRUE(vt_step(t, "k", ROOM_PROMPT));
    ASSERT_TRUE(vt_step(t, "1\r", "D - delete this item"));
    ASSERT_TRUE(vt_step(t, "e", "ESC cancels the whole edit."));
    // An empty answer keeps the old value: two Enters pass name and category, 99.99 replaces
    // 120.50, and three more keep the rest, including the note "cordless" that the final file must
    // still hold.
    ASSERT_TRUE(vt_step(t, "\r\r99.99\r\r\r\r", "Press any key - back to the item..."));
    ASSERT_TRUE(vt_step(t, "k", "  Value:     $99.99"));
    ASSERT_TRUE(vt_step(t, "b", ROOM_PROMPT));
    // Makes sure the Saw is open before D is pressed, so that the Drill cannot be deleted by
    // mistake.
    ASSERT_TRUE(vt_step(t, "2\r", "  Item:      Saw"));
    // D and Y go in separate steps, because the question ignores keys typed before it is shown.
    ASSERT_TRUE(vt_step(t, "d", "Delete Saw for good? (Y/N): "));
    ASSERT_TRUE(vt_step(t, "y", "Press any key - back to the room..."));
    ASSERT_TRUE(vt_step(t, "k", ROOM_PROMPT));
    EXPECT_EQ(vt_find(t, "Saw"), -1) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "\r", "Room number, or Enter to go back: "));
    ASSERT_TRUE(vt_step(t, "\r", PICK));
    EXPECT_NE(vt_find(t, "  The house so far: 3 items in 2 rooms - $124.99 valued,"), -1) << vt_text(t);
    EXPECT_NE(vt_find(t, "  1 not valued (counted as NOT VALUED, never as zero)."), -1);

    // Totals, search, report.
    ASSERT_TRUE(vt_step(t, "4", "  WHOLE HOUSE: 3 items, 2 valued, 1 not valued, valued total $124.99"));
    ASSERT_TRUE(vt_step(t, "k", PICK));
    ASSERT_TRUE(vt_step(t, "5", "Look for: "));
    // Capitals find "Kettle", so the search must ignore case.
    ASSERT_TRUE(vt_step(t, "KETTLE\r", "   1. [Kitchen] Kettle"));
    ASSERT_TRUE(vt_step(t, "\r", PICK));
    ASSERT_TRUE(vt_step(t, "6", "Send it to the printer on LPT1 now? (Y/N): "));
    ASSERT_TRUE(vt_step(t, "y", "  Sent to LPT1."));
    vt_settle(t, 100);
    EXPECT_EQ(vt_find(t, "request id"), -1) << "lp's output stays off the screen";
    ASSERT_TRUE(vt_step(t, "k", PICK));
    // Must be read before quitting: the process entry in /proc goes away with the process.
    const long peak = peak_kb(t.pid);

    // Quit.
    ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
    EXPECT_NE(vt_find(t, SAVED), -1);
    vt_send(t, "k");
    ASSERT_TRUE(vt_wait_exit(t));
    // The exit code below has a meaning only after a normal exit, not after a signal.
    ASSERT_TRUE(WIFEXITED(t.status));
    EXPECT_EQ(WEXITSTATUS(t.status), 0);

    EXPECT_EQ(at("HRTHOLD.DAT"), EXPECTED_BOOK);
    EXPECT_EQ(at("REPORT.TXT"), EXPECTED_REPORT);
    // The printer gets the same bytes as the file plus a form feed, which ends the page.
    EXPECT_EQ(at("lp.out"), EXPECTED_REPORT + "\f");

    // The figures are printed and not compared with a limit, so they cannot fail the test.
    std::printf("[ FIGURES  ] bytes to the terminal: splash->menu %zu, unchanged menu redraw %zu, "
                "menu->add a room %zu, one typed character %zu; peak memory %ld kB\n",
                splash_to_menu, unchanged_menu, menu_to_add_room, one_char, peak);

    // A restart shows the same book.
    VtTerm again;
    ASSERT_TRUE(vt_start(again, launch()));
    ASSERT_TRUE(vt_step(again, "", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(again, "k", PICK));
    EXPECT_NE(vt_find(again, "  The house so far: 3 items in 2 rooms - $124.99 valued,"), -1) << vt_text(again);
    ASSERT_TRUE(vt_step(again, "1", "Room number, or Enter to go back: "));
    EXPECT_NE(vt_find(again, "   1. Kitchen                       2 items  ($25.00 valued)"), -1) << vt_text(again);
    EXPECT_NE(vt_find(again, "   2. Garage                        1 items  ($99.99 valued)"), -1);
    ASSERT_TRUE(vt_step(again, "\r", PICK));
    vt_settle(again, 100);
    // A lone ESC at the menu quits as 8 did in the first run. Nothing is sent after it until the
    // goodbye shows, so it cannot be taken for the start of a longer key code.
    ASSERT_TRUE(vt_step(again, "\x1b", "Press any key - back to DOS..."));
    vt_send(again, "k");
    ASSERT_TRUE(vt_wait_exit(again));
    EXPECT_EQ(WEXITSTATUS(again.status), 0);
    EXPECT_EQ(at("HRTHOLD.DAT"), EXPECTED_BOOK) << "quitting saves the same book again";
}

// The first program stays at its splash, holding the book, while the second starts in the same
// folder.
TEST_F(Journey, SecondWindowIsRefused) {
    VtTerm first;
    ASSERT_TRUE(vt_start(first, launch()));
    ASSERT_TRUE(vt_step(first, "", "Press any key for the main menu..."));

    VtTerm second;
    ASSERT_TRUE(vt_start(second, launch()));
    // No key is sent to the second program: it has to end by itself.
    ASSERT_TRUE(vt_wait_exit(second));
    EXPECT_EQ(WEXITSTATUS(second.status), 1);
    EXPECT_NE(vt_find(second, "HRTHOLD.DAT is open in another window - close that one first."), -1) << vt_text(second);
    EXPECT_FALSE(second.alt_screen) << "the second window never took the screen";

    // The refusal must not disturb the first window, which still works and quits with code 0.
    ASSERT_TRUE(vt_step(first, "k", PICK));
    ASSERT_TRUE(vt_step(first, "8", "Press any key - back to DOS..."));
    vt_send(first, "k");
    ASSERT_TRUE(vt_wait_exit(first));
    EXPECT_EQ(WEXITSTATUS(first.status), 0);
}

// The start-up messages stand on the normal screen, the reader's line and
// rule among them; a run that changes nothing leaves the file as it was.
TEST_F(Journey, UnreadableFileIsNamedAndLeftAsItWas) {
    // Header and END are valid, so the third line, counted from 1 with the header, is the one the
    // message must name.
    const std::string bad = "HRTHOLD/1\r\nROOM Den\r\nthird line\r\nEND\r\n";
    write_file(tmp_.path("HRTHOLD.DAT"), bad);
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    // The splash prompt reads on after "key", so this text with its dots matches the start-up
    // message alone.
    ASSERT_TRUE(vt_step(t, "", "Press any key..."));
    vt_settle(t, 100);
    int r = vt_find(t, "HRTHOLD.DAT is here but I could not read it.");
    // Stops here if the message is absent, since the rows below are counted from r.
    ASSERT_GE(r, 0) << vt_text(t);
    EXPECT_EQ(vt_row(t, r + 1).rfind("Line 3 is not a ROOM, ITEM or END line.", 0), 0u);
    EXPECT_EQ(vt_row(t, r + 2).rfind("Starting with an empty book - your file was NOT touched.", 0), 0u);
    EXPECT_EQ(vt_row(t, r + 3).rfind("It stays as it is until you change something; a copy is kept first.", 0), 0u);
    EXPECT_EQ(vt_row(t, r + 4).rfind("Press any key...", 0), 0u);
    EXPECT_FALSE(t.alt_screen) << "the messages stand on the normal screen";
    EXPECT_EQ(at("HRTHOLD.001"), "<missing>");

    // Two keys are needed: one for the message, one for the splash.
    ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, "k", PICK));
    EXPECT_NE(vt_find(t, "  The house so far: 0 items in 0 rooms - $0.00 valued,"), -1) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
    vt_send(t, "k");
    ASSERT_TRUE(vt_wait_exit(t));
    EXPECT_EQ(WEXITSTATUS(t.status), 0);
    // Quitting with nothing changed must not write the empty book over the unreadable file, nor
    // make the copy checked below.
    EXPECT_EQ(at("HRTHOLD.DAT"), bad);
    EXPECT_EQ(at("HRTHOLD.001"), "<missing>");
}

}  // namespace
