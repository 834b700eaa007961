// The console in a real terminal emulator: the demo program on a
// pseudo-terminal, its screen read back through libvterm.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/colours.h"
#include "tests/vterm_harness.h"

namespace {

const char* const PROMPT = "Type a line: ";
const char* const ENLARGE = "Please enlarge the window to 80 x 25.";

struct Setting {
    const char* name;
    const char* term;
    const char* lang;
    bool utf8;
    bool bold_bright;  // an 8-colour terminal shows bright colours through bold
};

const Setting SETTINGS[] = {
    {"Xterm256Utf8", "xterm-256color", "C.UTF-8", true, false},
    {"Xterm8Utf8", "xterm", "C.UTF-8", true, true},
    {"Xterm256LangC", "xterm-256color", "C", false, false},
    {"Xterm8LangC", "xterm", "C", false, true},
};

VtLaunch demo(const Setting& s) {
    VtLaunch launch;
    launch.program = CONSOLE_DEMO;
    launch.env = {std::string("TERM=") + s.term, std::string("LANG=") + s.lang};
    return launch;
}

VtLaunch demo256() { return demo(SETTINGS[0]); }

std::string u8(const char32_t* s) {
    std::string out;
    for (; *s; ++s) out += vt_utf8(*s);
    return out;
}

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class Setting_ : public ::testing::TestWithParam<Setting> {};

TEST_P(Setting_, HeaderColoursGlyphsAndATypedLine) {
    const Setting& s = GetParam();
    VtTerm t;
    ASSERT_TRUE(vt_start(t, demo(s)));
    ASSERT_TRUE(vt_wait_for(t, PROMPT)) << vt_text(t);
    vt_settle(t, 100);
    EXPECT_TRUE(t.alt_screen);

    // The box: double lines in Unicode; single line drawing where the locale has no Unicode.
    if (s.utf8) {
        EXPECT_EQ(vt_row(t, 0), "  " + u8(U"╔") + u8(std::u32string(74, U'═').c_str()) + u8(U"╗") + "  ");
        EXPECT_EQ(vt_char(t, 1, 2), U'║');
        EXPECT_EQ(vt_char(t, 1, 77), U'║');
        EXPECT_EQ(vt_char(t, 2, 2), U'╚');
        EXPECT_EQ(vt_char(t, 2, 77), U'╝');
    } else {
        EXPECT_EQ(vt_char(t, 0, 2), U'┌');
        EXPECT_EQ(vt_char(t, 0, 3), U'─');
        EXPECT_EQ(vt_char(t, 0, 77), U'┐');
        EXPECT_EQ(vt_char(t, 1, 2), U'│');
        EXPECT_EQ(vt_char(t, 2, 2), U'└');
        EXPECT_EQ(vt_char(t, 2, 77), U'┘');
    }
    EXPECT_EQ(vt_char(t, 4, 2), U'─');
    EXPECT_EQ(vt_char(t, 4, 77), U'─');
    EXPECT_NE(vt_row(t, 1).find("  HEARTHOLD  -  HOME INVENTORY  -  a Brellin Studios program"), std::string::npos);

    // Colours: the box white on blue, the title light cyan, the rule cyan.
    EXPECT_EQ(vt_fg(t, 0, 2), WHITE);
    EXPECT_EQ(vt_bg(t, 0, 0), BLUE);
    EXPECT_EQ(vt_bg(t, 1, 40), BLUE);
    EXPECT_EQ(vt_bg(t, 0, 78), BLACK);
    EXPECT_EQ(vt_row(t, 3).substr(0, 14), "  CONSOLE DEMO");
    EXPECT_EQ(vt_fg(t, 3, 2), LIGHT_CYAN);
    EXPECT_EQ(vt_bg(t, 3, 2), BLACK);
    EXPECT_EQ(vt_bold(t, 3, 2), s.bold_bright);
    EXPECT_EQ(vt_fg(t, 4, 2), CYAN);
    EXPECT_FALSE(vt_bold(t, 4, 2));
    EXPECT_EQ(vt_fg(t, 10, 2), LIGHT_CYAN);  // the prompt

    // The row of 16 colours: each '#' in its own colour, except where an
    // 8-colour terminal cannot show black and dark grey on black.
    ASSERT_EQ(vt_row(t, 6).substr(0, 11), "  Colours: ");
    for (int fg = BLACK; fg <= WHITE; ++fg) {
        if (s.bold_bright && fg == BLACK) {
            EXPECT_EQ(vt_char(t, 6, 11), U' ');
        } else if (s.bold_bright && fg == DARK_GREY) {
            EXPECT_EQ(vt_fg(t, 6, 11 + fg), LIGHT_GREY);
        } else {
            EXPECT_EQ(vt_fg(t, 6, 11 + fg), fg) << "colour " << fg;
            EXPECT_EQ(vt_char(t, 6, 11 + fg), U'#');
        }
    }

    // Control codes and high codes show as glyphs, one cell each, never as raw bytes.
    if (s.utf8) {
        EXPECT_EQ(vt_row(t, 7).substr(0, 10), "  Glyphs: ");
        EXPECT_NE(vt_row(t, 7).find(u8(U"☺☻♥♦♣♠•○♂♀♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂█░▒▓é£ß")), std::string::npos);
    }
    for (int c = 10; c < 10 + 36; ++c) EXPECT_NE(vt_char(t, 7, c), U' ') << "column " << c;
    EXPECT_EQ(vt_char(t, 7, 46), U' ');
    EXPECT_EQ(vt_row(t, 8).substr(0, 14), "  Last line: [");

    // A typed line: white while typed, then back as the last line.
    vt_send(t, "Hi there");
    ASSERT_TRUE(vt_wait_for(t, "Type a line: Hi there")) << vt_text(t);
    EXPECT_EQ(vt_fg(t, 10, 15), WHITE);
    EXPECT_EQ(vt_fg(t, 10, 22), WHITE);
    int row, col;
    vt_cursor(t, &row, &col);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(col, 23);
    vt_send(t, "\r");
    ASSERT_TRUE(vt_wait_for(t, "Last line: [Hi there]")) << vt_text(t);
    EXPECT_EQ(vt_fg(t, 8, 14), WHITE);
    EXPECT_EQ(vt_fg(t, 8, 22), LIGHT_GREY);

    vt_send(t, "\x1b");
    ASSERT_TRUE(vt_wait_exit(t));
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status << "\n" << vt_text(t);
    EXPECT_FALSE(t.alt_screen);
    EXPECT_EQ(vt_row(t, 0).substr(0, 26), "(shell before the program)");
    EXPECT_EQ(vt_row(t, 1).substr(0, 19), "console_demo: ended");
}

INSTANTIATE_TEST_SUITE_P(Terminals, Setting_, ::testing::ValuesIn(SETTINGS),
                         [](const ::testing::TestParamInfo<Setting>& p) { return std::string(p.param.name); });

// Keys as the terminal sends them, in the key code page of the demo:
// each group of keys is closed by '.', and the codes read show as "Group N: ...".
struct KeyCase {
    std::string_view bytes;  // sent as typed, or
    VTermKey key;            // sent as the terminal sends this key (when bytes is empty)
    const char* codes;
};

TEST(Keys, TerminalInputBecomesPcKeyCodes) {
    const KeyCase cases[] = {
        {"\r", VTERM_KEY_NONE, "13"},
        {"\n", VTERM_KEY_NONE, "13"},
        {"\x7f", VTERM_KEY_NONE, "8"},
        {"\b", VTERM_KEY_NONE, "8"},
        {"\t", VTERM_KEY_NONE, "9"},
        {"aZ~ ", VTERM_KEY_NONE, "97 90 126 32"},
        {"\xc3\xa9\xc2\xa3", VTERM_KEY_NONE, "130 156"},  // typed é and £
        {"\x01", VTERM_KEY_NONE, "1"},
        {"\xd0\xb6\xe2\x82\xac", VTERM_KEY_NONE, "0 255 0 255"},  // typed zhe and euro, which the code page lacks
        {std::string_view("\0", 1), VTERM_KEY_NONE, "0 255"},
        {"\x1b[A\x1bOB\x1b[C\x1bOD", VTERM_KEY_NONE, "0 255 0 255 0 255 0 255"},
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~", VTERM_KEY_NONE, "0 255 0 255 0 255 0 255"},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", VTERM_KEY_NONE, "0 255 0 255 0 255 0 255"},
        // Every special key is 0 and then the neutral 255, whatever key it is (the decoder's tests tell them apart).
        {"\x1bOP\x1b[15~\x1b[21~\x1b[23~\x1b[24~", VTERM_KEY_NONE, "0 255 0 255 0 255 0 255 0 255"},
        {{}, VTERM_KEY_ENTER, "13"},
        {{}, VTERM_KEY_BACKSPACE, "8"},
        {{}, VTERM_KEY_TAB, "9"},
        {{}, VTERM_KEY_UP, "0 255"},
        {{}, VTERM_KEY_DOWN, "0 255"},
        {{}, VTERM_KEY_LEFT, "0 255"},
        {{}, VTERM_KEY_RIGHT, "0 255"},
        {{}, VTERM_KEY_HOME, "0 255"},
        {{}, VTERM_KEY_END, "0 255"},
        {{}, VTERM_KEY_PAGEUP, "0 255"},
        {{}, VTERM_KEY_PAGEDOWN, "0 255"},
        {{}, VTERM_KEY_INS, "0 255"},
        {{}, VTERM_KEY_DEL, "0 255"},
        {{}, VTermKey(VTERM_KEY_FUNCTION(1)), "0 255"},
        {{}, VTermKey(VTERM_KEY_FUNCTION(4)), "0 255"},
        {{}, VTermKey(VTERM_KEY_FUNCTION(5)), "0 255"},
        {{}, VTermKey(VTERM_KEY_FUNCTION(9)), "0 255"},
        {{}, VTermKey(VTERM_KEY_FUNCTION(11)), "0 255"},
        {{}, VTermKey(VTERM_KEY_FUNCTION(12)), "0 255"},
    };
    VtTerm t;
    ASSERT_TRUE(vt_start(t, demo256()));
    ASSERT_TRUE(vt_wait_for(t, PROMPT));
    vt_send(t, "keys\r");
    ASSERT_TRUE(vt_wait_for(t, "Group 0:")) << vt_text(t);
    int group = 0;
    for (const KeyCase& c : cases) {
        if (c.bytes.empty()) {
            vt_key(t, c.key);
        } else {
            vt_send(t, c.bytes);
        }
        vt_send(t, ".");
        std::string want = "Group " + std::to_string(++group) + ": " + c.codes + " ";
        EXPECT_TRUE(vt_wait_for(t, want)) << "want \"" << want << "\"\n" << vt_text(t);
    }
}

TEST(Keys, ALoneEscapeArrivesWithoutAFollowingKey) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, demo256()));
    ASSERT_TRUE(vt_wait_for(t, PROMPT));
    vt_send(t, "keys\r");
    ASSERT_TRUE(vt_wait_for(t, "Group 0:"));
    vt_key(t, VTERM_KEY_ESCAPE);
    EXPECT_TRUE(vt_wait_for(t, "Now: 27 ")) << vt_text(t);
    vt_send(t, "\x1b[A.");  // a whole cursor key sequence is still one key
    EXPECT_TRUE(vt_wait_for(t, "Group 1: 27 0 255 ")) << vt_text(t);
}

// However the program ends, the terminal is given back: the modes it had, the
// main screen with what stood there before, and a visible cursor.
struct EndCase {
    const char* what;
    const char* typed;  // sent at the prompt, or
    int signal;         // sent to the program (when typed is null)
    int want_signal;    // 0: a normal exit with code 0
};

TEST(Restore, TerminalIsGivenBackHoweverTheProgramEnds) {
    const EndCase cases[] = {
        {"escape", "\x1b", 0, 0},
        {"SIGTERM", nullptr, SIGTERM, SIGTERM},
        {"SIGHUP", nullptr, SIGHUP, SIGHUP},
        {"Ctrl-C (a key: the way out, as ESC)", "\x03", 0, 0},
        {"SIGINT", nullptr, SIGINT, SIGINT},
        {"abort", "abort\r", 0, SIGABRT},
        {"segv", "segv\r", 0, SIGSEGV},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        VtTerm t;
        ASSERT_TRUE(vt_start(t, demo256()));
        ASSERT_TRUE(vt_wait_for(t, PROMPT));
        vt_send(t, "typed");
        ASSERT_TRUE(vt_wait_for(t, "Type a line: typed"));
        struct termios during = vt_modes(t);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_TRUE(t.alt_screen);
        vt_send(t, "\b\b\b\b\b");
        ASSERT_TRUE(vt_wait_gone(t, "Type a line: t"));
        if (c.typed) {
            vt_send(t, c.typed);
        } else {
            kill(t.pid, c.signal);
        }
        ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
        if (c.want_signal == 0) {
            EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(t.status)) << t.status << "\n" << vt_text(t);
            if (WIFSIGNALED(t.status)) {
                EXPECT_EQ(WTERMSIG(t.status), c.want_signal);
            }
        }
        struct termios after = vt_modes(t);
        EXPECT_EQ(after.c_lflag, t.start_modes.c_lflag);
        EXPECT_EQ(after.c_iflag, t.start_modes.c_iflag);
        EXPECT_EQ(after.c_oflag, t.start_modes.c_oflag);
        EXPECT_FALSE(t.alt_screen);
        EXPECT_TRUE(t.cursor_visible);
        EXPECT_EQ(vt_row(t, 0).substr(0, 26), "(shell before the program)") << vt_text(t);
    }
}

TEST(Resize, SmallerAsksToEnlargeAndBackRedrawsTheWholeScreen) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, demo256()));
    ASSERT_TRUE(vt_wait_for(t, PROMPT));
    vt_send(t, "abc");
    ASSERT_TRUE(vt_wait_for(t, "Type a line: abc"));
    vt_settle(t, 100);
    const std::string before = vt_text(t);

    vt_resize(t, 20, 60);
    ASSERT_TRUE(vt_wait_for(t, ENLARGE)) << vt_text(t);
    vt_settle(t, 100);
    EXPECT_EQ(vt_find(t, ENLARGE), 0);
    EXPECT_EQ(vt_find(t, "CONSOLE DEMO"), -1) << vt_text(t);
    EXPECT_EQ(vt_find(t, "abc"), -1);
    vt_send(t, "x");  // typed blind: dropped

    vt_resize(t, 25, 80);
    ASSERT_TRUE(vt_wait_for(t, "CONSOLE DEMO")) << vt_text(t);
    ASSERT_TRUE(vt_wait_for(t, "Type a line: abc"));
    vt_settle(t, 100);
    EXPECT_EQ(vt_text(t), before);
    int row, col;
    vt_cursor(t, &row, &col);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(col, 18);

    // A larger terminal: the screen stays whole at the top left.
    vt_resize(t, 30, 100);
    vt_send(t, "d");
    ASSERT_TRUE(vt_wait_for(t, "Type a line: abcd"));
    vt_settle(t, 100);
    EXPECT_EQ(vt_row(t, 3).substr(0, 14), "  CONSOLE DEMO");
    EXPECT_EQ(vt_char(t, 0, 77), U'╗');
    EXPECT_EQ(vt_row(t, 27), std::string(100, ' '));
    vt_send(t, "\r");
    EXPECT_TRUE(vt_wait_for(t, "Last line: [abcd]")) << vt_text(t);
}

// A program started with the resize signal blocked still follows a resize:
// the key wait lets the signal in while it sleeps.
TEST(Resize, FollowedWhenStartedWithTheResizeSignalBlocked) {
    VtLaunch launch = demo256();
    launch.resize_signal_blocked = true;
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch));
    ASSERT_TRUE(vt_wait_for(t, PROMPT));
    vt_settle(t, 100);
    const std::string before = vt_text(t);
    vt_resize(t, 20, 60);
    ASSERT_TRUE(vt_wait_for(t, ENLARGE)) << vt_text(t);
    vt_resize(t, 25, 80);
    ASSERT_TRUE(vt_wait_for(t, "CONSOLE DEMO")) << vt_text(t);
    vt_settle(t, 100);
    EXPECT_EQ(vt_text(t), before);
}

// A resize that arrives while the program is busy with a key, just before it
// waits for the next one, is followed at once: the resize signal is held back
// until the wait begins, and the wait takes it atomically.
TEST(Resize, ArrivingJustBeforeTheWaitIsFollowed) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, demo256()));
    ASSERT_TRUE(vt_wait_for(t, PROMPT));
    for (int i = 0; i < 25; ++i) {
        vt_send(t, "x");
        vt_resize(t, 20, 60);
        ASSERT_TRUE(vt_wait_for(t, ENLARGE, 2000)) << "round " << i << "\n" << vt_text(t);
        vt_send(t, "\x7f");  // typed blind: dropped
        vt_resize(t, 25, 80);
        ASSERT_TRUE(vt_wait_for(t, "CONSOLE DEMO", 2000)) << "round " << i << "\n" << vt_text(t);
    }
}

// Bytes sent to the terminal per action on a 256-colour UTF-8 terminal; the
// figures are printed for the record.
TEST(Output, BytesPerAction) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, demo256()));
    ASSERT_TRUE(vt_wait_for(t, PROMPT));
    vt_settle(t);
    const size_t first_paint = t.bytes;

    size_t mark = t.bytes;
    vt_send(t, "\t");  // ignored by the line editor: the same screen again
    vt_settle(t);
    const size_t unchanged = t.bytes - mark;

    mark = t.bytes;
    vt_send(t, "p");
    ASSERT_TRUE(vt_wait_for(t, "Type a line: p"));
    vt_settle(t);
    const size_t one_char = t.bytes - mark;

    vt_send(t, "age");
    ASSERT_TRUE(vt_wait_for(t, "Type a line: page"));
    vt_settle(t);
    mark = t.bytes;
    vt_send(t, "\r");
    ASSERT_TRUE(vt_wait_for(t, "Press any key for the demo..."));
    vt_settle(t);
    const size_t new_screen = t.bytes - mark;

    vt_resize(t, 20, 60);
    ASSERT_TRUE(vt_wait_for(t, ENLARGE)) << vt_text(t);
    vt_settle(t);
    mark = t.bytes;
    vt_resize(t, 25, 80);
    ASSERT_TRUE(vt_wait_for(t, "Press any key for the demo...")) << vt_text(t);
    vt_settle(t);
    const size_t full_repaint = t.bytes - mark;

    std::printf("bytes: first paint %zu, unchanged redraw %zu, one typed character %zu, "
                "new screen under the same header %zu, full repaint %zu\n",
                first_paint, unchanged, one_char, new_screen, full_repaint);
    RecordProperty("first_paint", static_cast<int>(first_paint));
    RecordProperty("unchanged_redraw", static_cast<int>(unchanged));
    RecordProperty("one_typed_character", static_cast<int>(one_char));
    RecordProperty("new_screen_same_header", static_cast<int>(new_screen));
    RecordProperty("full_repaint", static_cast<int>(full_repaint));
    EXPECT_LE(unchanged, 16u);
    // One cell and its colours, not its row: curses sets the two colours before
    // the character and returns to the terminal's defaults after every update.
    EXPECT_LE(one_char, 40u);
    EXPECT_LE(new_screen, 1000u);
    EXPECT_GT(full_repaint, new_screen);
}

}  // namespace
