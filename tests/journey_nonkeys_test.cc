// Bytes a terminal sends that are not key presses, sent to the real program on
// a pseudo-terminal with exact byte timing, under every terminal type a user
// is likely to have: mouse reports, terminal replies, string controls, 8-bit
// codes, codes whose end comes late and pastes that stall never pick, answer
// or type anything. Ctrl-\ does nothing, Ctrl-C leaves through the quit
// screen (asking first when a change could not be saved), Ctrl-Z suspends and
// the screen comes back whole, and a paste at the start-up prompt is no key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "console/keys.h"
#include "tests/test.h"
#include "tests/key_journey.h"
#include "tests/sample_book.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

// Some of the bytes of one case, sent after a gap (ms).
struct Part {
    int gap_ms;
    std::string bytes;
};

constexpr int AT_MENU = 1, AT_ITEM = 2, IN_FORM = 4, EVERYWHERE = 7;
// After a paste, the wait before a key that must not belong to it: past the
// paste's tail with the margin a parallel ctest needs.
constexpr int PASTE_TAIL_CLEAR_MS = KEYS_BURST_MS + 150;
// A pause that stalls a paste, with the margin a parallel ctest needs.
constexpr int STALLED_MS = KEYS_PASTE_STALL_MS + 150;

struct NonKey {
    const char* what;
    std::vector<Part> parts;
    int places;             // where it is sent: AT_MENU, AT_ITEM, IN_FORM
    const char* typed;      // what it types into a field of the form (a paste), else ""
    const char* only_term;  // nullptr: every terminal type
};

// Bytes full of picks (1-8) and answers (D, E, y): any of them taken for a key would show.
// A late final byte comes 400 or 800 ms after the start of its code, between
// the 250 ms after which a code's rest counts as late and the 1 s of silence
// that drops a code, with at least 150 ms to spare for a program or a
// test that runs late under a parallel ctest (300 and 900 ms left 50 and 100).
const std::vector<NonKey>& non_keys() {
    // clang-format off
    static const std::vector<NonKey> all = {
        {"X10 click and release at column 36, row 21 (bytes D and 5)", {{0, "\x1b[M D5\x1b[M#D5"}}, EVERYWHERE, "", nullptr},
        {"X10 click at column 17, row 24 (bytes 1 and 8), button byte y", {{0, "\x1b[My18"}}, EVERYWHERE, "", nullptr},
        {"X10 report split after ESC [ M", {{0, "\x1b[M"}, {30, "yE8"}}, EVERYWHERE, "", nullptr},
        {"OSC 11 colour reply ended by BEL", {{0, "\x1b]11;rgb:0000/0000/0000\x07"}}, EVERYWHERE, "", nullptr},
        {"OSC 10 colour reply ended by ST", {{0, "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"}}, EVERYWHERE, "", nullptr},
        {"DCS reply", {{0, "\x1bP1+r6B64=1B5B44\x1b\\"}}, EVERYWHERE, "", nullptr},
        {"SOS string", {{0, "\x1bXDy18\x1b\\"}}, EVERYWHERE, "", nullptr},
        {"APC string ended by 8-bit ST", {{0, "\x1b_Dy8\x9c"}}, EVERYWHERE, "", nullptr},
        {"PM string ended by 8-bit ST as UTF-8", {{0, "\x1b^Dy8\xc2\x9c"}}, EVERYWHERE, "", nullptr},
        {"8-bit CSI D as UTF-8", {{0, "\xc2\x9b" "D"}}, EVERYWHERE, "", nullptr},
        {"8-bit CSI 15~ as UTF-8", {{0, "\xc2\x9b" "15~"}}, EVERYWHERE, "", nullptr},
        {"8-bit SS3 D as UTF-8", {{0, "\xc2\x8f" "D"}}, EVERYWHERE, "", nullptr},
        {"8-bit Page Down, Left and a DA1 reply as bytes", {{0, "\x9b" "6~\x9b" "D\x9b?64;1;2c"}}, EVERYWHERE, "", nullptr},
        {"8-bit OSC ended by 8-bit ST, as bytes", {{0, "\x9d" "0;Dy8\x9c"}}, EVERYWHERE, "", nullptr},
        {"X10 click at column 100, row 24, items as UTF-8 (bytes C2 84 8)", {{0, "\x1b[M \xc2\x84" "8"}}, EVERYWHERE,
         "", nullptr},
        {"X10 click at column 100, row 22, items as UTF-8 (bytes C2 84 6)", {{0, "\x1b[M \xc2\x84" "6"}}, EVERYWHERE,
         "", nullptr},
        {"X10 report of the back button, items as UTF-8", {{0, "\x1b[M\xc2\xa0" "D5"}}, EVERYWHERE, "", nullptr},
        {"cursor position report at row 1, column 1", {{0, "\x1b[1;1R"}}, EVERYWHERE, "", nullptr},
        {"kitty protocol: a key's release", {{0, "\x1b[56;1:3u\x1b[13;1:3u"}}, EVERYWHERE, "", nullptr},
        {"OSC past 4096 bytes that stalls 1.3 s, then its tail 8z", {{0, "\x1b]0;" + std::string(5000, 'D')},
         {1300, "8z\x07"}}, EVERYWHERE, "", "xterm-256color"},
        {"overlong UTF-8 for D", {{0, "\xe0\x81\x84"}}, EVERYWHERE, "", nullptr},
        {"ESC [ and D 400 ms later", {{0, "\x1b["}, {400, "D"}}, EVERYWHERE, "", nullptr},
        {"ESC [ and D 800 ms later", {{0, "\x1b["}, {800, "D"}}, EVERYWHERE, "", nullptr},
        {"ESC [ 1 and 5~ 400 ms later", {{0, "\x1b[1"}, {400, "5~"}}, EVERYWHERE, "", nullptr},
        {"paste stalled", {{0, "\x1b[200~Dy "}, {STALLED_MS, "8 E"}, {0, "y\x1b[201~"}}, EVERYWHERE, "Dy 8 Ey", nullptr},
        {"paste stalled past every bound", {{0, "\x1b[200~Dy "}, {KEYS_STRING_MS + 150, "8 E"}, {0, "y\x1b[201~"}},
         AT_ITEM | IN_FORM, "Dy 8 Ey", "xterm-256color"},
        {"paste holding Ctrl-C, Ctrl-\\ and Ctrl-Z", {{0, "\x1b[200~ab\x03\x1c\x1a" "cd\x1b[201~"}}, EVERYWHERE, "abcd",
         nullptr},
        {"paste holding its own end code, then 3Garage and CR", {{0, "\x1b[200~note \x1b[201~3Garage\r\x1b[201~"}},
         EVERYWHERE, "note 3Garage", nullptr},
        {"paste holding its own end code, then 8 and 6", {{0, "\x1b[200~a \x1b[201~8\x1b[201~"},
         {200, "\x1b[200~b \x1b[201~6\x1b[201~"}}, EVERYWHERE, "a 8b 6", nullptr},
        {"paste holding ESC ] and U+009D", {{0, "\x1b[200~a\x1b]0;\xc2\x9d" "b\x1b[201~"}}, EVERYWHERE, "a]0;b", nullptr},
    };
    // clang-format on
    return all;
}

void send_parts(VtTerm& t, const NonKey& c) {
    for (const Part& p : c.parts) {
        if (p.gap_ms > 0) {
            vt_pump(t, 0);
            usleep(static_cast<useconds_t>(p.gap_ms) * 1000);
        }
        vt_send(t, p.bytes);
    }
}

bool applies(const NonKey& c, int place, const char* term) {
    return (c.places & place) != 0 && (c.only_term == nullptr || std::string(c.only_term) == term);
}

class NonKeysUnder : public KeysUnder {};

// At the main menu and at the item screen, each case and then "y": the same
// screen, and nothing deleted or saved.
TEST_P(NonKeysUnder, MenuAndItemScreenStay) {
    VtTerm t;
    auto each_case_leaves_the_screen = [&](int place, const char* where) {
        vt_settle(t, 50);
        const std::string screen = vt_text(t);
        for (const NonKey& c : non_keys()) {
            if (!applies(c, place, GetParam())) continue;
            send_parts(t, c);
            vt_send(t, "y");
            vt_settle(t, 80);
            ASSERT_EQ(vt_text(t), screen) << where << ", " << c.what;
            ASSERT_EQ(read_file(book()), SAMPLE_BOOK) << where << ", " << c.what;
            ASSERT_EQ(access(tmp_.path("REPORT.TXT").c_str(), F_OK), -1) << where << ", " << c.what;
        }
    };
    ASSERT_TRUE(to_menu(t));
    each_case_leaves_the_screen(AT_MENU, "main menu");
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    each_case_leaves_the_screen(AT_ITEM, "item screen");
    EXPECT_FALSE(t.exited);
}

// In the item form, each case and then "y": the form stays at its question,
// the field gains only the pasted text and the "y", and the book is untouched.
TEST_P(NonKeysUnder, FormTakesOnlyPastedText) {
    VtTerm t;
    ASSERT_TRUE(to_category_typed(t));
    const int row = vt_find(t, CATEGORY);
    for (const NonKey& c : non_keys()) {
        if (!applies(c, IN_FORM, GetParam())) continue;
        send_parts(t, c);
        vt_send(t, "y");
        const std::string field = std::string("Kitchen") + c.typed + "y";
        ASSERT_TRUE(vt_wait_for(t, std::string(CATEGORY) + field)) << c.what << "\n" << vt_text(t);
        vt_settle(t, 30);
        ASSERT_EQ(vt_row(t, row), padded(std::string(CATEGORY) + field)) << c.what << "\n" << vt_text(t);
        ASSERT_EQ(vt_find(t, "Value in dollars"), -1) << c.what << " ended the answer\n" << vt_text(t);
        // Keys within KEYS_BURST_MS of a paste's end code are still the paste's: erase after that.
        if (c.typed[0] != '\0') usleep(PASTE_TAIL_CLEAR_MS * 1000);
        vt_send(t, std::string(field.size() - 7, '\x7f'));
        ASSERT_TRUE(vt_wait_gone(t, std::string(CATEGORY) + "Kitchen" + field[7])) << c.what;
    }
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
    EXPECT_EQ(access(tmp_.path("REPORT.TXT").c_str(), F_OK), -1);
}

// CR LF arriving together is one Enter; CR alone and LF alone are each one too.
TEST_P(NonKeysUnder, CarriageReturnLineFeedIsOneEnter) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
    ASSERT_TRUE(vt_step(t, "\r\n", CATEGORY));
    vt_settle(t, 100);
    EXPECT_EQ(vt_find(t, "Value in dollars"), -1) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "\r\n", "Value in dollars, or NV [$25.00]: "));
    vt_settle(t, 100);
    EXPECT_EQ(vt_find(t, "Serial number"), -1) << "CR LF skipped a question\n" << vt_text(t);
    ASSERT_TRUE(vt_step(t, "\n", "Serial number [K-1]: "));
    ASSERT_TRUE(vt_step(t, "\r", "Purchased, YYYY-MM-DD [2022-01-15]: "));
    vt_settle(t, 100);
    EXPECT_EQ(vt_find(t, "Note ["), -1) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "\x1b", "E - edit this item"));
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// What the terminal shows once the program has ended: with an alternate screen,
// the shell's screen as it was; without one (the Linux console), a blank
// screen with the cursor at the top left.
void expect_screen_given_back(const VtTerm& t, const char* term) {
    if (std::string(term) == "linux") {
        for (int r = 0; r < 25; ++r) EXPECT_EQ(vt_row(t, r), std::string(80, ' ')) << "row " << r << "\n" << vt_text(t);
        int row = -1, col = -1;
        vt_cursor(t, &row, &col);
        EXPECT_EQ(row, 0);
        EXPECT_EQ(col, 0);
    } else {
        EXPECT_EQ(vt_row(t, 0).substr(0, 26), "(shell before the program)") << vt_text(t);
    }
}

// Ctrl-C with nothing left unsaved leaves as the quit entry does: the quit
// screen saves, says goodbye and ends with exit code 0 after its pause.
TEST_P(NonKeysUnder, CtrlCLeavesThroughTheQuitScreen) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
    ASSERT_TRUE(vt_step(t, "Big", "Name [Kettle]: Big"));
    ASSERT_TRUE(vt_step(t, "\x03", "Press any key - back to DOS..."));
    EXPECT_NE(vt_find(t, SAVED), -1) << vt_text(t);
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
    expect_screen_given_back(t, GetParam());
    struct termios after = vt_modes(t);
    EXPECT_EQ(after.c_lflag, t.start_modes.c_lflag);
    EXPECT_EQ(after.c_iflag, t.start_modes.c_iflag);
}

// With a change that could not be saved (a read-only folder; root runs the
// program as nobody): Ctrl-\ does nothing at the menu, the item screen and the
// form; Ctrl-C at each asks the quit question, N goes back to the menu, and Y
// leaves with exit code 1. The book stays byte for byte.
TEST_P(NonKeysUnder, CtrlBackslashNothingCtrlCAsksWithAnUnsavedChange) {
    VtTerm t;
    ASSERT_TRUE(to_menu_with_a_change_on_no_disk(t));

    // Ctrl-\ and then Ctrl-C where the screen is; the question; then back with N.
    auto at = [&](const char* where, bool answer_no) {
        vt_settle(t, 50);
        const std::string screen = vt_text(t);
        vt_send(t, "\x1c");
        vt_settle(t, 150);
        ASSERT_EQ(vt_text(t), screen) << where << ": Ctrl-\\ did something";
        ASSERT_FALSE(t.exited) << where;
        ASSERT_TRUE(vt_step(t, "\x03", "  Leave without them? (Y/N): ")) << where;
        EXPECT_NE(vt_find(t, NOT_SAVED), -1) << where << "\n" << vt_text(t);
        EXPECT_EQ(vt_find(t, "back to DOS..."), -1) << where;
        if (answer_no) {
            ASSERT_TRUE(leave(t, "n", "Leave without them?", PICK)) << where;
        }
    };
    at("main menu", true);
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    at("item screen", true);
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
    ASSERT_TRUE(vt_step(t, "Big", "Name [Kettle]: Big"));
    at("item form", false);
    ASSERT_TRUE(vt_step(t, "y", "Press any key - back to DOS..."));
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 1) << t.status;
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
    EXPECT_EQ(names_in(tmp_.dir), std::set<std::string>{"HRTHOLD.DAT"});
}

// At the prompt after an unreadable book, a paste, mouse reports (one with
// UTF-8 items), a terminal reply and a cursor report are no key; a key then
// shows the splash, which waits for a key of its own. Ctrl-C there leaves
// through the quit screen. Nothing was changed, so the book that could not be
// read is left as it was.
TEST_P(NonKeysUnder, StartUpPromptTakesOnlyAKey) {
    const std::string unreadable = "HRTHOLD/1\r\nROOM Kitchen\r\nnonsense\r\nEND\r\n";
    for (bool ctrl_c : {false, true}) {
        SCOPED_TRACE(ctrl_c ? "Ctrl-C" : "a key");
        write_file(book(), unreadable);
        std::remove(tmp_.path("HRTHOLD.001").c_str());
        VtTerm t;
        ASSERT_TRUE(vt_start(t, launch()));
        ASSERT_TRUE(vt_step(t, "", "Press any key..."));
        vt_send(t, "\x1b[200~ab8\r\x1b[201~");
        usleep(PASTE_TAIL_CLEAR_MS * 1000);  // the rest is no part of the paste
        vt_send(t, "\x1b[M 18\x1b]11;rgb:0000/0000/0000\x07\x1b[1;1R\x1b[M \xc2\x84" "8");
        vt_settle(t, 300);
        ASSERT_NE(vt_find(t, "Press any key..."), -1) << vt_text(t);
        ASSERT_EQ(vt_find(t, "for the main menu"), -1) << vt_text(t);
        if (ctrl_c) {
            ASSERT_TRUE(vt_step(t, "\x03", "Press any key - back to DOS..."));
        } else {
            ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
            vt_settle(t, 200);
            ASSERT_EQ(vt_find(t, "Your pick: "), -1) << "the splash did not wait\n" << vt_text(t);
            ASSERT_TRUE(vt_step(t, " ", PICK));
            ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
        }
        vt_send(t, " ");
        ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
        // Nothing was changed, so the book that could not be read stays as it was.
        EXPECT_EQ(read_file(book()), unreadable);
        EXPECT_EQ(access(tmp_.path("HRTHOLD.001").c_str(), F_OK), -1);
        struct termios after = vt_modes(t);
        EXPECT_EQ(after.c_lflag, t.start_modes.c_lflag);
        EXPECT_EQ(after.c_iflag, t.start_modes.c_iflag);
    }
}

// Mouse and focus reports and the newer keyboard protocols that a program
// before this one left on are off once the screen opens, and again after Ctrl-Z
// suspended the program and a program run meanwhile turned them on. While suspended, the terminal has its modes and
// screen back; after fg the screen comes back whole.
TEST_P(NonKeysUnder, MouseReportsOffAndCtrlZSuspends) {
    VtLaunch l = launch();
    l.left_on = "\x1b[?1000h\x1b[?1006h\x1b[?1004h\x1b[>4;2m\x1b[>1u";
    // A shell with job control, so that the program's job can stop and go on.
    l.program = "/bin/bash";
    l.args = {"-c",
              "set -m; \"$0\"; printf '\\033[?1002h\\033[?1004h\\033[>4;1m\\033[>5u(at the shell)\\n'; read -r _; "
              "fg >/dev/null",
              HH_PROGRAM};
    VtTerm t;
    ASSERT_TRUE(vt_start(t, l));
    ASSERT_NE(t.mouse, 0);
    ASSERT_TRUE(t.focus_reports);
    ASSERT_EQ(t.other_keys, 2);
    ASSERT_EQ(t.kitty_flags, 1);
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    EXPECT_EQ(t.mouse, 0) << "mouse reports left on";
    EXPECT_FALSE(t.focus_reports) << "focus reports left on";
    EXPECT_EQ(t.other_keys, 0) << "modifyOtherKeys left on";
    EXPECT_EQ(t.kitty_flags, 0) << "the kitty keyboard protocol left on";
    ASSERT_TRUE(vt_step(t, " ", PICK));
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    vt_settle(t, 100);
    const std::string item = vt_text(t);

    ASSERT_TRUE(vt_step(t, "\x1a", "(at the shell)"));
    struct termios stopped = vt_modes(t);
    EXPECT_EQ(stopped.c_lflag & (ICANON | ECHO | ISIG), t.start_modes.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.alt_screen);
    EXPECT_NE(t.mouse, 0);
    EXPECT_TRUE(t.focus_reports);
    EXPECT_EQ(t.other_keys, 1);
    EXPECT_EQ(t.kitty_flags, 5);

    vt_send(t, "\r");
    ASSERT_TRUE(vt_wait_gone(t, "(at the shell)")) << vt_text(t);
    ASSERT_TRUE(vt_wait_for(t, "E - edit this item")) << vt_text(t);
    vt_settle(t, 200);
    EXPECT_EQ(vt_text(t), item);
    EXPECT_EQ(t.mouse, 0) << "mouse reports on after the return";
    EXPECT_FALSE(t.focus_reports) << "focus reports on after the return";
    EXPECT_EQ(t.other_keys, 0) << "modifyOtherKeys on after the return";
    EXPECT_EQ(t.kitty_flags, 0) << "the kitty keyboard protocol on after the return";
    EXPECT_EQ(vt_modes(t).c_lflag & (ICANON | ECHO | ISIG), 0u);

    // The keys work as before: back to the room with B.
    ASSERT_TRUE(vt_step(t, "b", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "\x03", "Press any key - back to DOS..."));
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

INSTANTIATE_TEST_SUITE_P(Terminals, NonKeysUnder, JOURNEY_TERMINALS, journey_terminal_name);

}  // namespace
