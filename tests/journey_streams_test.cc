// A terminal left in 8-bit mode, pastes and replies that stop short of their
// end, special keys and characters outside the code page at a pause, the
// keyboard given back as it was, and new screens written whole: the real
// program on a pseudo-terminal with exact byte timing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "console/keys.h"
#include "tests/key_journey.h"
#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

// Whether a locale is installed here (a test under one that is not is skipped).
bool locale_here(const char* name) {
    locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) return false;
    freelocale(l);
    return true;
}

// Sends bytes at the end of a pause of ms with nothing sent.
void send_after(VtTerm& t, int ms, const std::string& bytes) {
    vt_settle(t, 0);
    usleep(static_cast<useconds_t>(ms) * 1000);
    vt_send(t, bytes);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The program in a fresh folder holding the sample book, under one locale (LANG and LC_ALL).
class EightBitUnder : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!locale_here(GetParam())) GTEST_SKIP() << "the locale " << GetParam() << " is not installed here";
        write_file(book(), SAMPLE_BOOK);
    }
    std::string book() const { return tmp_.path("HRTHOLD.DAT"); }
    VtLaunch launch() const {
        VtLaunch l = vt_launch_in(HH_PROGRAM, tmp_.dir);
        l.env = {"TERM=xterm-256color", std::string("LANG=") + GetParam(), std::string("LC_ALL=") + GetParam()};
        return l;
    }
    ScopedTempDir tmp_{"hh-journey-8bit"};
};

// A terminal left in 8-bit mode sends its codes with a byte 0x9B for ESC [:
// its replies are no key, its keys are special keys (which pick nothing), and
// its paste is text up to its 8-bit end code, in every locale.
TEST_P(EightBitUnder, CodesAreCodesAndPastesEnd) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    vt_send(t, "\x9b?64;1;2;6;22c");  // a DA1 reply
    vt_settle(t, 300);
    ASSERT_EQ(vt_find(t, PICK), -1) << "a reply went on from the splash\n" << vt_text(t);
    ASSERT_TRUE(vt_step(t, " ", PICK));
    vt_send(t,
            "\x9b"
            "6~");  // Page Down: 0 and the neutral code, no 6 (the report)
    vt_settle(t, 300);
    vt_send(t, "\x9b?64;1;2;6;22c");
    vt_settle(t, 300);
    EXPECT_NE(vt_find(t, PICK), -1) << vt_text(t);
    EXPECT_FALSE(exists(tmp_.path("REPORT.TXT")));

    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    vt_send(t,
            "\x9b"
            "200~Den\x9b"
            "201~");
    ASSERT_TRUE(vt_wait_for(t, "Room name: Den")) << vt_text(t);
    send_after(t, 200, "\r");
    ASSERT_TRUE(vt_wait_for(t, "Room added. Press any key...")) << vt_text(t);
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Den\r\n"));

    ASSERT_TRUE(vt_step(t, " ", PICK));
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    vt_send(t,
            "\x9b"
            "D");  // Left: no D (delete)
    send_after(t, 150, "y");
    vt_settle(t, 300);
    EXPECT_EQ(vt_find(t, "for good?"), -1) << vt_text(t);
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Den\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Locales, EightBitUnder, ::testing::Values("C.UTF-8", "C", "de_DE.ISO-8859-1"),
                         [](const ::testing::TestParamInfo<const char*>& l) {
                             std::string n = l.param;
                             for (char& c : n)
                                 if (c == '.' || c == '-') c = '_';
                             return n;
                         });

class StreamsUnder : public KeysUnder {};

// A paste whose end code never comes holds up the keys typed after it for
// about half a second: typing a key each time the paste has stalled, each
// one acts, in a field and at the main menu.
TEST_P(StreamsUnder, PasteWithoutEndThenAKeyEachSecond) {
    VtTerm t;
    ASSERT_TRUE(to_menu(t));
    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    vt_send(t, "\x1b[200~Den");
    ASSERT_TRUE(vt_wait_for(t, "Room name: Den")) << vt_text(t);
    for (int i = 0; i < 3; ++i) send_after(t, KEYS_PASTE_STALL_MS + 150, "7");
    ASSERT_TRUE(vt_wait_for(t, "Room name: Den777", 5000)) << vt_text(t);
    send_after(t, 300, "\r");
    ASSERT_TRUE(vt_wait_for(t, "Room added. Press any key...")) << vt_text(t);
    EXPECT_EQ(read_file(book()), book_with_rooms("ROOM Den777\r\n"));

    ASSERT_TRUE(vt_step(t, " ", PICK));
    vt_send(t, "\x1b[200~Den");
    send_after(t, KEYS_PASTE_STALL_MS + 150, "7");
    ASSERT_TRUE(vt_wait_for(t, "the maker's mark", 5000)) << vt_text(t);
}

// A long clipboard reply on a slow link (170 bytes every 100 ms, 1.7 KB/s)
// runs on past its 3 s bound and the half second after it: no part of it picks
// or answers anything, and the key pressed after it acts.
TEST_P(StreamsUnder, SlowLongReplyIsNoKey) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    vt_send(t, "\x1b]52;c;");
    for (int i = 0; i < (KEYS_STRING_MS + KEYS_STREAM_QUIET_MS + 300) / 100; ++i) {
        std::string run;
        while (run.size() < 170) run += "Dy86";
        send_after(t, 100, run.substr(0, 170));
    }
    send_after(t, 100, "\x07");
    vt_settle(t, 300);
    EXPECT_EQ(vt_find(t, "for good?"), -1) << vt_text(t);
    EXPECT_NE(vt_find(t, "E - edit this item"), -1) << vt_text(t);
    EXPECT_FALSE(exists(tmp_.path("REPORT.TXT")));
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
    ASSERT_TRUE(vt_step(t, "b", "A to add an item here"));
}

// A paste that holds an end code of its own, its tail then streaming on 10 ms
// apart (runs of text, then keys that would delete the Kettle), is text to its
// last byte, whatever form the end code inside it has: at the main menu
// nothing acts; at the name question its text fills the field and nothing is
// answered; the book is never saved.
TEST_P(StreamsUnder, PasteHoldingAnEndCodeWithAStreamingTail) {
    const struct {
        const char* what;
        const char* inner_end;
    } ends[] = {{"7-bit", "\x1b[201~"}, {"U+009B", "\xc2\x9b" "201~"}, {"8-bit byte", "\x9b" "201~"}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.what);
        auto send_paste = [&](VtTerm& t) {
            vt_send(t, std::string("\x1b[200~Meeting notes: see you at 10") + e.inner_end);
            std::vector<std::string> tail(10, std::string(64, 'x'));
            for (const char* k : {"1", "1\r", "1\r", "D", "Y", "\x1b[201~"}) tail.push_back(k);
            for (const std::string& part : tail) send_after(t, 10, part);
        };
        VtTerm t;
        ASSERT_TRUE(to_menu(t));
        vt_settle(t, 50);
        const std::string menu = vt_text(t);
        send_paste(t);
        vt_settle(t, 150);
        EXPECT_EQ(vt_text(t), menu);
        ASSERT_TRUE(vt_step(t, "1", "pick a room"));
        ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
        ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
        ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
        send_paste(t);
        ASSERT_TRUE(vt_wait_for(t, "Name [Kettle]: Meeting notes: see you at 10")) << vt_text(t);
        vt_settle(t, 150);
        EXPECT_EQ(vt_find(t, CATEGORY), -1) << "the paste answered the name\n" << vt_text(t);
        EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
        ASSERT_TRUE(leave(t, "\x1b", "Name [Kettle]: ", "E - edit this item"));
        EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
        EXPECT_EQ(names_in(tmp_.dir), (std::set<std::string>{"HRTHOLD.DAT", ".hrthold.lock"}));
    }
}

// A string introducer typed by mistake (Alt-]) and then steady typing, a key
// every 150 ms: the keys typed once the string's bound has passed reach the
// room name, the ones before it are lost.
TEST_P(StreamsUnder, MistypedIntroducerThenSteadyTyping) {
    VtTerm t;
    ASSERT_TRUE(to_menu(t));
    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    const std::string keys = "abcdefghijklmnopqrstuvwxyzABCD";
    vt_send(t, "\x1b]");
    for (char c : keys) send_after(t, 150, std::string(1, c));
    send_after(t, 300, "\r");
    ASSERT_TRUE(vt_wait_for(t, "Room added. Press any key...")) << vt_text(t);
    const std::string b = read_file(book());
    const size_t at = b.find("ROOM Garage\r\nROOM ");
    ASSERT_NE(at, std::string::npos) << b;
    const std::string name = b.substr(at + 18, b.find('\r', at + 18) - (at + 18));
    // Key i is typed 150 * (i + 1) ms after the introducer; its bound is 3 s, with 150 ms to spare either way.
    EXPECT_EQ(keys.substr(keys.size() - name.size()), name);
    EXPECT_GE(name.size(), keys.size() - (KEYS_STRING_MS + 150) / 150 + 1) << name;
    EXPECT_LE(name.size(), keys.size() - (KEYS_STRING_MS - 150) / 150 + 1) << name;
}

// A special key, or a character the code page lacks, at a pause types
// nothing into the answer read next: after the delete's pause the room's
// number question is empty, and Enter goes back to the rooms list.
TEST_P(StreamsUnder, SpecialKeyAtAPauseTypesNothing) {
    const struct {
        const char* what;
        const char* bytes;
    } keys[] = {
        {"Up", "\x1b[A"},
        {"F1", "\x1bOP"},
        {"Ctrl-Left", "\x1b[1;5D"},
        {"Alt-x", "\x1bx"},
        {"zhe", "\xd0\xb6"},
        {"euro", "\xe2\x82\xac"},
        {"an emoji", "\xf0\x9f\x98\x80"},
        {"a wheel notch in alternate-scroll mode", "\x1bOA\x1bOA\x1bOA\x1bOA\x1bOA"},
        {"Alt-[", "\x1b["},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        write_file(book(), SAMPLE_BOOK);
        VtTerm t;
        ASSERT_TRUE(to_item(t));
        ASSERT_TRUE(vt_step(t, "d", "for good?"));
        ASSERT_TRUE(vt_step(t, "y", "Press any key - back to the room..."));
        ASSERT_TRUE(leave(t, k.bytes, "Press any key - back to the room...", "or Enter to go back: "));
        vt_settle(t, 200);
        int row = vt_find(t, "or Enter to go back: ");
        ASSERT_GE(row, 0);
        std::string line = vt_row(t, row);
        EXPECT_EQ(line.substr(line.find("back: ") + 6), std::string(80 - (line.find("back: ") + 6), ' ')) << vt_text(t);
        ASSERT_TRUE(vt_step(t, "\r", "pick a room"));
    }
}

// Alt-[ ends a pause and spends no key of its own: after the splash, the 1
// typed next picks the rooms at the main menu.
TEST_P(StreamsUnder, AltBracketAtAPauseSpendsNoKey) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    ASSERT_TRUE(leave(t, "\x1b[", "Press any key for the main menu...", PICK));
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
}

// A character the code page lacks is a key: it goes on from the splash and
// reads No at the delete question.
TEST_P(StreamsUnder, CharacterOutsideTheCodePageIsAKey) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, "\xd0\xb6", PICK));
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    ASSERT_TRUE(vt_step(t, "d", "for good?"));
    ASSERT_TRUE(leave(t, "\xe2\x82\xac", "for good?", "E - edit this item"));
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

INSTANTIATE_TEST_SUITE_P(Xterm, StreamsUnder, ::testing::Values("xterm-256color"), journey_terminal_name);

// Under an 8-bit locale, a typed byte is read through the locale: a Latin-1
// a with diaeresis goes on from the splash and reads No at the delete
// question, and with the degree sign after it is two keys, not one.
TEST(LatinOneJourney, TypedBytesAreTheLocalesCharacters) {
    if (!locale_here("de_DE.ISO-8859-1")) GTEST_SKIP() << "the locale de_DE.ISO-8859-1 is not installed here";
    const ScopedTempDir tmp("hh-journey-latin1");
    write_file(tmp.path("HRTHOLD.DAT"), SAMPLE_BOOK);
    VtLaunch l = vt_launch_in(HH_PROGRAM, tmp.dir);
    l.env = {"TERM=xterm-256color", "LANG=de_DE.ISO-8859-1", "LC_ALL=de_DE.ISO-8859-1"};
    VtTerm t;
    ASSERT_TRUE(vt_start(t, l));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, "\xe4", PICK));
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    ASSERT_TRUE(vt_step(t, "d", "for good?"));
    vt_send(t, "\xe4\xb0");
    ASSERT_TRUE(vt_wait_gone(t, "for good?")) << vt_text(t);
    vt_settle(t, 200);
    EXPECT_NE(vt_find(t, "E - edit this item"), -1) << vt_text(t);
    EXPECT_EQ(read_file(tmp.path("HRTHOLD.DAT")), SAMPLE_BOOK);
}

// The text of one row of a terminal model.
std::string model_row(VTermScreen* screen, int row) {
    std::string s;
    for (int col = 0; col < 80; ++col) {
        VTermScreenCell cell{};
        VTermPos pos{row, col};
        vterm_screen_get_cell(screen, pos, &cell);
        s += cell.chars[0] == 0 ? std::string(" ") : vt_utf8(cell.chars[0]);
    }
    return s;
}

class ScreenBytesUnder : public KeysUnder {};

// Each new screen of a walk through the program: the bytes that draw it,
// fed alone to a blank terminal (its cursor where the real one stood), show
// every row that changed whole, so nothing of it is left standing from the
// screen before or slid along its row. The bytes per new screen are printed.
TEST_P(ScreenBytesUnder, NewScreensAreWrittenWhole) {
    const struct {
        const char* keys;
        const char* expect;
        bool fresh = true;  // a new screen (false: more of the same screen)
    } walk[] = {
        {" ", PICK},
        {"1", "pick a room"},
        {"1\r", "A to add an item here"},
        {"1\r", "E - edit this item"},
        {"b", "A to add an item here"},
        {"\r", "pick a room"},
        {"2\r", "A to add an item here"},
        {"1\r", "E - edit this item"},
        {"b", "A to add an item here"},
        {"\r", "pick a room"},
        {"\r", PICK},
        {"4", "Press any key for the main menu..."},
        {" ", PICK},
        {"5", "Look for: "},
        {"e\r", "Item number to open", false},
        {"2\r", "E - edit this item"},
        {"b", PICK},
        {"7", "the maker's mark"},
    };
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    vt_settle(t, 100);
    size_t total = 0, screens = 0;
    for (const auto& s : walk) {
        SCOPED_TRACE(s.keys);
        std::vector<std::string> before;
        for (int r = 0; r < 25; ++r) before.push_back(vt_row(t, r));
        int row = 0, col = 0;
        vt_cursor(t, &row, &col);
        size_t mark = t.sent.size();
        ASSERT_TRUE(vt_step(t, s.keys, s.expect));
        vt_settle(t, 100);
        if (!s.fresh) continue;
        const std::string drawn = t.sent.substr(mark);
        total += drawn.size();
        ++screens;

        VTerm* vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        const std::string at = "\x1b[?1049h\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
        vterm_input_write(vt, at.data(), at.size());
        vterm_input_write(vt, drawn.data(), drawn.size());
        for (int r = 0; r < 25; ++r) {
            std::string now = vt_row(t, r);
            if (now != before[r]) {
                EXPECT_EQ(model_row(screen, r), now) << "row " << r << "\n" << vt_text(t);
            }
        }
        vterm_free(vt);
    }
    std::printf("bytes per new screen (%s): %zu\n", GetParam(), total / screens);
}

// The keyboard as the program leaves it: at open the newer protocols, 8-bit
// controls and win32-input-mode are off, and the cursor is shown without
// touching its shape; at a suspension and at the exit modifyOtherKeys goes
// back to the terminal's own setting and the kitty flags of the main screen
// are the shell's again.
TEST_P(ScreenBytesUnder, KeyboardGivenBackAsItWas) {
    VtLaunch l = launch();
    l.left_on = "\x1b[>4;2m\x1b[>1u";
    l.program = "/bin/bash";
    l.args = {"-c", "set -m; \"$0\"; printf '(at the shell)\\n'; read -r _; fg >/dev/null", HH_PROGRAM};
    VtTerm t;
    ASSERT_TRUE(vt_start(t, l));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    vt_settle(t, 200);
    for (const char* on : {"\x1b[?9001l", "\x1b[>4;0m", "\x1b[?25h", "\x1b[?2004h"})
        EXPECT_NE(t.sent.find(on), std::string::npos) << "not sent at open: " << on + 1;
    // S7C1T, but not to the Linux console, which would show its F.
    EXPECT_EQ(t.sent.find("\x1b F") != std::string::npos, std::string(GetParam()) != "linux");
    for (const char* never : {"\x1b[?12l", "\x1b[?0c", "\x1b[?25l"})
        EXPECT_EQ(t.sent.find(never), std::string::npos) << "sent at open: " << never + 1;
    EXPECT_EQ(t.kitty_flags, 0);
    EXPECT_EQ(t.other_keys, 0);
    const std::vector<int> shell_flags = {1};
    if (t.alt_screen) {
        EXPECT_EQ(t.kitty_stack[0], shell_flags);
    }

    size_t suspended = t.sent.size();
    ASSERT_TRUE(vt_step(t, "\x1a", "(at the shell)"));
    EXPECT_EQ(t.kitty_stack[0], shell_flags);
    EXPECT_EQ(t.kitty_flags, 1);
    EXPECT_NE(t.sent.find("\x1b[>4m", suspended), std::string::npos);
    EXPECT_EQ(t.other_keys, 0);

    size_t resumed = t.sent.size();
    vt_send(t, "\r");
    ASSERT_TRUE(vt_wait_for(t, "Press any key for the main menu...")) << vt_text(t);
    vt_settle(t, 200);
    EXPECT_EQ(t.kitty_flags, 0);
    // The input modes again after the return, S7C1T among them.
    EXPECT_NE(t.sent.find("\x1b[?9001l", resumed), std::string::npos);
    EXPECT_EQ(t.sent.find("\x1b F", resumed) != std::string::npos, std::string(GetParam()) != "linux");
    ASSERT_TRUE(vt_step(t, " ", PICK));
    size_t mark = t.sent.size();
    ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
    const std::string exit_bytes = t.sent.substr(mark);
    EXPECT_NE(exit_bytes.find("\x1b[>4m"), std::string::npos);
    EXPECT_NE(exit_bytes.find("\x1b[?2004l"), std::string::npos);
    EXPECT_EQ(t.sent.find("\x1b[?12l"), std::string::npos);
    EXPECT_EQ(t.kitty_stack[0], shell_flags);
    EXPECT_EQ(t.kitty_flags, 1);
    // The program defines no colours: the terminal's palette is never reset
    // (no "original colours" string, at open, after the return or at exit).
    EXPECT_EQ(t.sent.find("\x1b]104"), std::string::npos);
    EXPECT_EQ(t.sent.find("\x1b]R"), std::string::npos);
}

// The start-up prompt after an unreadable book is on the main screen, which
// the shell shares: the kitty flags are pushed there and popped after it, and
// modifyOtherKeys goes back to the terminal's own setting, however the prompt
// ends (a key, ESC, Ctrl-C, a signal), so the shell's keyboard is as it was
// when the program ends.
TEST_P(ScreenBytesUnder, StartUpPromptLeavesTheShellsKeyboard) {
    const struct {
        const char* what;
        const char* key;  // nullptr: SIGTERM
    } ways[] = {{"a key", "k"}, {"ESC", "\x1b"}, {"Ctrl-C", "\x03"}, {"SIGTERM", nullptr}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.what);
        write_file(book(), "HRTHOLD/1\r\nROOM Kitchen\r\nnonsense\r\nEND\r\n");
        VtLaunch l = launch();
        l.left_on = "\x1b[>1u\x1b[>4;2m";
        VtTerm t;
        ASSERT_TRUE(vt_start(t, l));
        ASSERT_TRUE(vt_step(t, "", "Press any key..."));
        vt_settle(t, 100);
        EXPECT_EQ(t.kitty_flags, 0);
        EXPECT_EQ(t.other_keys, 0);
        if (w.key == nullptr) {
            kill(t.pid, SIGTERM);
        } else {
            const bool ctrl_c = w.key[0] == '\x03';
            ASSERT_TRUE(vt_step(t, w.key, ctrl_c ? "Press any key - back to DOS..." : "Press any key for the main menu..."));
            if (!ctrl_c) {
                ASSERT_TRUE(vt_step(t, " ", PICK));
                ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
            }
            vt_send(t, " ");
        }
        ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
        const std::vector<int> shell_flags = {1};
        EXPECT_EQ(t.kitty_stack[0], shell_flags);
        EXPECT_EQ(t.kitty_flags, 1);
        // modifyOtherKeys: the last word on it is the reset to the terminal's own setting.
        ASSERT_NE(t.sent.rfind("\x1b[>4m"), std::string::npos);
        EXPECT_GT(t.sent.rfind("\x1b[>4m"), t.sent.rfind("\x1b[>4;0m"));
        EXPECT_EQ(t.sent.find("\x1b]104"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScreenBytesUnder, JOURNEY_TERMINALS, journey_terminal_name);

}  // namespace
