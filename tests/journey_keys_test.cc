// Keys from real terminals, sent to the real program on a pseudo-terminal with
// exact byte timing: no key code, Alt combination, split code or paste may
// cancel the item form, pick a menu entry or delete an item, under every
// terminal type a user is likely to have.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/key_journey.h"
#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

// One key press as the terminal sends it: its bytes in writes with gaps (ms) between them.
struct Press {
    const char* what;
    std::vector<std::string> parts;
    int gap_ms;
};

// Key presses the program has no use for. Each must give nothing visible.
// A split right after ESC is at most 20 ms: a lone ESC acts after 75 ms, and
// under a parallel ctest this test can be 35 ms late with its next write (a
// 40 ms split once arrived as a lone ESC and closed the form). A split later in
// a code may be 40 ms: the rest of a code has 250 ms.
const std::vector<Press>& presses() {
    static const std::vector<Press> all = {
        {"Alt+d", {"\x1b" "d"}, 0},
        {"Alt+x", {"\x1bx"}, 0},
        {"Alt+B", {"\x1b" "B"}, 0},
        {"Alt+n (a digit's code)", {"\x1bn"}, 0},
        {"Alt+y", {"\x1by"}, 0},
        {"Alt+1", {"\x1b" "1"}, 0},
        {"Alt+8", {"\x1b" "8"}, 0},
        {"Ctrl+Left", {"\x1b[1;5D"}, 0},
        {"Ctrl+Down (ends in B)", {"\x1b[1;5B"}, 0},
        {"Shift+Up", {"\x1b[1;2A"}, 0},
        {"Alt+Right", {"\x1b[1;3C"}, 0},
        {"Ctrl+Shift+Home", {"\x1b[1;6H"}, 0},
        {"Ctrl+Delete", {"\x1b[3;5~"}, 0},
        {"Alt+PgDn", {"\x1b[6;3~"}, 0},
        {"unknown CSI 99~", {"\x1b[99~"}, 0},
        {"unknown CSI with final Z", {"\x1b[9;9Z"}, 0},
        {"private CSI", {"\x1b[?25y"}, 0},
        {"modifyOtherKeys Ctrl+d", {"\x1b[27;5;100~"}, 0},
        {"unknown SS3", {"\x1bOz"}, 0},
        {"SS3 with a modifier", {"\x1bO5D"}, 0},
        {"F1", {"\x1bOP"}, 0},
        {"F2", {"\x1bOQ"}, 0},
        {"F3", {"\x1bOR"}, 0},
        {"F4", {"\x1bOS"}, 0},
        {"F5", {"\x1b[15~"}, 0},
        {"F6", {"\x1b[17~"}, 0},
        {"F7", {"\x1b[18~"}, 0},
        {"F8", {"\x1b[19~"}, 0},
        {"F9", {"\x1b[20~"}, 0},
        {"F10", {"\x1b[21~"}, 0},
        {"F11", {"\x1b[23~"}, 0},
        {"F12", {"\x1b[24~"}, 0},
        {"Linux console F1", {"\x1b[[A"}, 0},
        {"Linux console F4", {"\x1b[[D"}, 0},
        {"Shift+F6", {"\x1b[17;2~"}, 0},
        {"Ctrl+F7", {"\x1b[18;5~"}, 0},
        {"Left split 1 ms", {"\x1b", "[D"}, 1},
        {"Left split 10 ms", {"\x1b", "[D"}, 10},
        {"Left split 20 ms", {"\x1b", "[D"}, 20},
        {"Ctrl+Left split 40 ms", {"\x1b[1;", "5D"}, 40},
        {"Delete split 40 ms", {"\x1b[3", "~"}, 40},
        {"End split twice 20 ms", {"\x1b", "O", "F"}, 20},
    };
    return all;
}

void send_press(VtTerm& t, const Press& p) {
    for (size_t i = 0; i < p.parts.size(); ++i) {
        if (i > 0) usleep(static_cast<useconds_t>(p.gap_ms) * 1000);
        vt_send(t, p.parts[i]);
    }
}

// In the item form, each press and then "y": the form stays open, the typed text
// gains only the "y", and the book is untouched.
TEST_P(KeysUnder, FormKeepsItsTextWhateverTheKey) {
    VtTerm t;
    ASSERT_TRUE(to_category_typed(t));
    const int row = vt_find(t, CATEGORY);
    for (const Press& p : presses()) {
        send_press(t, p);
        vt_send(t, "y");
        ASSERT_TRUE(vt_wait_for(t, "Kitcheny")) << p.what << "\n" << vt_text(t);
        vt_settle(t, 30);
        ASSERT_EQ(vt_row(t, row), padded(std::string(CATEGORY) + "Kitcheny")) << p.what << "\n" << vt_text(t);
        vt_send(t, "\x7f");
        ASSERT_TRUE(vt_wait_gone(t, "Kitcheny")) << p.what;
    }
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// At the main menu and at the item screen, each press and then "y": the same
// screen, and nothing deleted or saved.
TEST_P(KeysUnder, MenuAndItemScreenStayWhateverTheKey) {
    VtTerm t;
    auto each_press_leaves_the_screen = [&](const char* where) {
        vt_settle(t, 50);
        const std::string screen = vt_text(t);
        for (const Press& p : presses()) {
            send_press(t, p);
            vt_send(t, "y");
            vt_settle(t, 60);
            ASSERT_EQ(vt_text(t), screen) << where << ", " << p.what;
        }
    };
    ASSERT_TRUE(to_menu(t));
    each_press_leaves_the_screen("main menu");
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    each_press_leaves_the_screen("item screen");
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// A lone ESC still acts: it cancels the form, leaves the item screen and, at
// the main menu, quits.
TEST_P(KeysUnder, LoneEscapeStillActs) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    // Each ESC is sent once the one before has acted: two ESCs within the
    // escape delay are one press (Alt with ESC), which does nothing.
    ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
    ASSERT_TRUE(leave(t, "\x1b", "Name [Kettle]: ", "E - edit this item"));
    ASSERT_TRUE(leave(t, "\x1b", "E - edit this item", "A to add an item here"));
    ASSERT_TRUE(leave(t, "\x1b", "A to add an item here", "pick a room"));
    ASSERT_TRUE(leave(t, "\r", "pick a room", PICK));
    ASSERT_TRUE(leave(t, "\x1b", PICK, "Press any key - back to DOS..."));
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t));
    EXPECT_EQ(WEXITSTATUS(t.status), 0);
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// In a window smaller than 80 x 25 (80 x 24, as many terminals open) the
// screen asks to be enlarged and says that Ctrl-C leaves; other keys do
// nothing. Ctrl-C leaves through the quit screen, in words that fit the
// window, and the book stays as it was.
TEST_P(KeysUnder, SmallWindowCtrlCLeaves) {
    VtLaunch l = launch();
    l.rows = 24;
    VtTerm t;
    ASSERT_TRUE(vt_start(t, l));
    ASSERT_TRUE(vt_wait_for(t, "Please enlarge the window to 80 x 25.")) << vt_text(t);
    ASSERT_TRUE(vt_wait_for(t, "Until then only Ctrl-C works: it leaves.")) << vt_text(t);
    vt_send(t, "\x1b" "8q\x04");
    vt_settle(t, 150);
    ASSERT_FALSE(t.exited);
    ASSERT_TRUE(vt_step(t, "\x03", "Press any key - back to DOS..."));
    EXPECT_EQ(vt_find(t, "Please enlarge"), -1) << vt_text(t);
    EXPECT_NE(vt_find(t, "Saved to HRTHOLD.DAT."), -1) << vt_text(t);
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
    // What stays on a terminal without an alternate screen is the blank screen, not the request.
    EXPECT_EQ(vt_find(t, "Please enlarge"), -1) << vt_text(t);
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeysUnder, JOURNEY_TERMINALS, journey_terminal_name);

class KeyJourney : public KeysUnder {};

// A paste is text where a line is edited, and nothing anywhere else.
TEST_P(KeyJourney, PasteIsTextOnlyInALine) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    vt_settle(t, 50);
    const std::string item = vt_text(t);
    vt_send(t, "\x1b[200~Dyson vacuum\r\x1b[201~");
    vt_settle(t, 150);
    EXPECT_EQ(vt_text(t), item);
    ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
    ASSERT_TRUE(vt_step(t, "\r", CATEGORY));
    const int row = vt_find(t, CATEGORY);
    vt_send(t, "\x1b[200~Attic\r\nBasement\x1b[201~");
    ASSERT_TRUE(vt_wait_for(t, "AtticBasement")) << vt_text(t);
    vt_settle(t, 50);
    EXPECT_EQ(vt_row(t, row), padded(std::string(CATEGORY) + "AtticBasement"));
    EXPECT_EQ(vt_find(t, "Serial"), -1) << "the paste ended the answer:\n" << vt_text(t);
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// The delete question takes only a key pressed after it is shown.
TEST_P(KeyJourney, DeleteQuestionIgnoresTypeAhead) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    ASSERT_TRUE(vt_step(t, "Dy", "for good? (Y/N)"));
    vt_settle(t, 150);
    EXPECT_NE(vt_find(t, "for good? (Y/N)"), -1);
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
    vt_send(t, "n");
    ASSERT_TRUE(vt_wait_gone(t, "for good? (Y/N)"));
    ASSERT_TRUE(vt_step(t, "D", "for good? (Y/N)"));
    ASSERT_TRUE(vt_step(t, "y", "Saved to HRTHOLD.DAT."));
    EXPECT_EQ(read_file(book()).find("Kettle"), std::string::npos);
}

// Ctrl-S is a key like any other (no frozen screen), and the terminal's flow
// control comes back when the program ends.
TEST_P(KeyJourney, CtrlSDoesNotFreezeTheScreen) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
    ASSERT_EQ(vt_modes(t).c_iflag & IXON, 0u);
    vt_send(t, "\x13");
    ASSERT_TRUE(vt_step(t, "Kettle2", "Name [Kettle]: Kettle2"));
    vt_send(t, "\x11");
    ASSERT_TRUE(vt_step(t, "\x1b", "E - edit this item"));
    ASSERT_TRUE(vt_step(t, "b", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "\r", "pick a room"));
    ASSERT_TRUE(vt_step(t, "\r", PICK));
    ASSERT_TRUE(vt_step(t, "8", "back to DOS..."));
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t));
    EXPECT_EQ(vt_modes(t).c_iflag & IXON, t.start_modes.c_iflag & IXON);
}

// Ctrl-L repaints a screen that another program wrote over.
TEST_P(KeyJourney, CtrlLRepaintsTheWholeScreen) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    vt_settle(t, 50);
    const std::string item = vt_text(t);
    const char scribble[] = "\x1b[2J\x1b[5;5Hsomeone else wrote here";
    vterm_input_write(t.vt, scribble, sizeof scribble - 1);
    ASSERT_NE(vt_text(t), item);
    vt_send(t, "\x0c");
    ASSERT_TRUE(vt_wait_gone(t, "someone else wrote here"));
    ASSERT_TRUE(vt_wait_for(t, "E - edit this item"));
    vt_settle(t, 50);
    EXPECT_EQ(vt_text(t), item);
}

// An arrow whose code a slow link splits, 150 ms after its ESC, leaves the
// item form and what was typed into it as they were.
TEST_P(KeyJourney, ArrowSplitOverASlowLinkKeepsTheForm) {
    VtTerm t;
    ASSERT_TRUE(to_category_typed(t));
    vt_send(t, "\x1b");
    usleep(150 * 1000);
    vt_send(t, "[");
    usleep(150 * 1000);
    vt_send(t, "A");
    vt_send(t, "y");
    ASSERT_TRUE(vt_wait_for(t, std::string(CATEGORY) + "Kitcheny")) << vt_text(t);
    ASSERT_TRUE(leave(t, "\x1b", CATEGORY, "E - edit this item"));
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// The window too small, a change that is on no disk (a read-only folder; root
// runs the program as nobody): Ctrl-C asks before leaving, in words that fit a
// 40-column window; N goes back (and the window asks to be enlarged again),
// Y leaves with exit code 1. A resize to 80 x 25 brings the screen back whole.
TEST_P(KeyJourney, SmallWindowAsksBeforeLosingAChange) {
    VtTerm t;
    ASSERT_TRUE(to_menu_with_a_change_on_no_disk(t));
    vt_resize(t, 20, 40);
    ASSERT_TRUE(vt_wait_for(t, "Please enlarge the window to")) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "\x03", "Leave without them? (Y/N):"));
    EXPECT_EQ(vt_find(t, "Changes that could not be saved are lost"), vt_find(t, "if you leave now.") - 1) << vt_text(t);
    EXPECT_NE(vt_find(t, "WARNING: could not save HRTHOLD.DAT!"), -1) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "n", "Please enlarge the window to"));
    vt_resize(t, 25, 80);
    ASSERT_TRUE(vt_wait_for(t, PICK)) << vt_text(t);
    ASSERT_TRUE(vt_wait_for(t, "8 - SAVE & QUIT")) << vt_text(t);
    vt_resize(t, 24, 80);
    ASSERT_TRUE(vt_wait_for(t, "Please enlarge the window to 80 x 25.")) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "\x03", "Leave without them? (Y/N):"));
    ASSERT_TRUE(vt_step(t, "y", "Press any key - back to DOS..."));
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 1) << t.status;
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// A window that opens at 80 x 24 shows the splash once it is 80 x 25; so does
// an 80 x 25 window whose environment says LINES=24 COLUMNS=80: the window's
// own size is followed.
TEST_P(KeyJourney, WindowSizeIsTheWindowsOwn) {
    {
        VtLaunch l = launch();
        l.rows = 24;
        VtTerm t;
        ASSERT_TRUE(vt_start(t, l));
        ASSERT_TRUE(vt_wait_for(t, "Please enlarge the window to 80 x 25.")) << vt_text(t);
        vt_resize(t, 25, 80);
        ASSERT_TRUE(vt_wait_for(t, "Press any key for the main menu...")) << vt_text(t);
    }
    VtLaunch l = launch();
    l.env.push_back("LINES=24");
    l.env.push_back("COLUMNS=80");
    VtTerm t;
    ASSERT_TRUE(vt_start(t, l));
    ASSERT_TRUE(vt_wait_for(t, "Press any key for the main menu...")) << vt_text(t);
    vt_resize(t, 24, 80);
    ASSERT_TRUE(vt_wait_for(t, "Please enlarge the window to 80 x 25.")) << vt_text(t);
    vt_resize(t, 25, 80);
    ASSERT_TRUE(vt_wait_for(t, "Press any key for the main menu...")) << vt_text(t);
}

INSTANTIATE_TEST_SUITE_P(Xterm, KeyJourney, ::testing::Values("xterm-256color"),
                         [](const auto&) { return std::string("xterm"); });

// A terminal that cannot show the screen gets one line naming TERM and exit code 1,
// before anything is read or drawn.
TEST(TerminalType, WithoutCursorAddressingIsNamedAndRefused) {
    const struct {
        const char* term;
        const char* says;
    } cases[] = {
        {"dumb", "TERM=dumb has no cursor addressing."},
        {"no-such-terminal", "TERM=no-such-terminal is not known here."},
        {"", "TERM is not set"},
    };
    const ScopedTempDir tmp("hh-journey-term");
    write_file(tmp.path("HRTHOLD.DAT"), "not a book");
    for (const auto& c : cases) {
        VtLaunch l = vt_launch_in(HH_PROGRAM, tmp.dir);
        l.env = {std::string("TERM=") + c.term, "LANG=C.UTF-8"};
        VtTerm t;
        ASSERT_TRUE(vt_start(t, l));
        ASSERT_TRUE(vt_wait_exit(t)) << c.term << "\n" << vt_text(t);
        EXPECT_EQ(WEXITSTATUS(t.status), 1) << c.term;
        EXPECT_NE(vt_find(t, c.says), -1) << vt_text(t);
        EXPECT_EQ(vt_find(t, "could not read"), -1) << "the book was read first:\n" << vt_text(t);
        EXPECT_FALSE(t.alt_screen);
    }
    EXPECT_EQ(read_file(tmp.path("HRTHOLD.DAT")), "not a book");
}

}  // namespace
