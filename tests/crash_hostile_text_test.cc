// A hand-edited data file whose texts hold escape sequences, control bytes
// 1-31 and bytes 127-255 in every field. The screens show each byte as its
// glyph, so nothing in the data reaches the terminal as a command; the data
// file and the report keep every byte as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

std::string bytes(int from, int to) {
    std::string s;
    for (int b = from; b <= to; ++b) s.push_back(static_cast<char>(b));
    return s;
}

// Room and item fields of the first item: escape sequences that would clear the
// screen, set the window title and turn text red if they reached the terminal.
const std::string ROOM1 = "Den\x1b[2J\x1b]0;PWNED\x07\x9b" "31m";
const std::string NAME1 = "Lamp\x1b[31mRED\x1b[0m\x1b" "c";
const std::string CAT1 = "Cat\x1b[5;1H\x0e\x0f";
const std::string SERIAL1 = "SN\x1b[?1049l\x1b" "7";
const std::string DATE1 = "\x1bP\x1b\\\x90\x9d\x9c\x85";
const std::string NOTE1 = "Note\x1b]52;c;QUJD\x07\x1b[6n\x05";
// The second item carries every other control byte and every byte from 127 to
// 255. LF ends a line, so it cannot be in a field. The third item's note holds
// backspace and carriage return between words as well.
const std::string ROOM2 = "Attic " + bytes(1, 7) + "\x09";
const std::string NAME2 = "Box \x08" + bytes(11, 31);
const std::string CAT2 = bytes(127, 146);
const std::string SERIAL2 = bytes(147, 166);
const std::string DATE2 = bytes(167, 176);
const std::string NOTE2 = bytes(177, 224);
const std::string ROOM3 = bytes(225, 252);
const std::string NAME3 = bytes(253, 255) + "x";
const std::string NOTE3 = "back\bspace\rreturn";

const std::string ROOMS = "HRTHOLD/1\r\nROOM " + ROOM1 + "\r\nROOM " + ROOM2 + "\r\nROOM " + ROOM3 + "\r\n";
const std::string ITEMS = "ITEM " + ROOM1 + "|" + NAME1 + "|" + CAT1 + "|1250|" + SERIAL1 + "|" + DATE1 + "|" + NOTE1 +
                          "\r\nITEM " + ROOM2 + "|" + NAME2 + "|" + CAT2 + "|NV|" + SERIAL2 + "|" + DATE2 + "|" + NOTE2 +
                          "\r\nITEM " + ROOM3 + "|" + NAME3 + "||7|||" + NOTE3 + "\r\n";
const std::string HOSTILE_BOOK = ROOMS + ITEMS + "END\r\n";

struct Locale {
    const char* what;
    const char* lang;
    const char* esc;   // how the ESC byte looks on the screen
    bool glyph_exact;  // every byte shows as its code page 437 character
};

// True when some row shows text as one cell per byte, each the byte's code page 437 character.
bool shows_glyphs(const VtTerm& t, const std::string& text) {
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c + static_cast<int>(text.size()) <= 80; ++c) {
            bool all = true;
            for (size_t i = 0; i < text.size() && all; ++i)
                all = vt_char(t, r, c + static_cast<int>(i)) == CP437_UNICODE[static_cast<unsigned char>(text[i])];
            if (all) return true;
        }
    }
    return false;
}

void PrintTo(const Locale& l, std::ostream* os) { *os << l.what; }

class HostileText : public ::testing::TestWithParam<Locale> {
protected:
    void SetUp() override { write_file(tmp_.path("HRTHOLD.DAT"), HOSTILE_BOOK); }
    ScopedTempDir tmp_{"hh-crash-hostile-text"};
};

// Sends keys and waits for a text; then checks the screen was not taken over.
::testing::AssertionResult step(VtTerm& t, const std::string& keys, const char* expect) {
    ::testing::AssertionResult r = vt_step(t, keys, expect);
    if (!r) return r;
    if (!t.alt_screen) return ::testing::AssertionFailure() << "the program's screen was switched away";
    return ::testing::AssertionSuccess();
}

TEST_P(HostileText, ShownAsGlyphsKeptAsBytes) {
    const Locale& l = GetParam();
    VtLaunch s = vt_launch_in(HH_PROGRAM, tmp_.dir);
    s.env = {"TERM=xterm-256color", std::string("LANG=") + l.lang};
    VtTerm t;
    ASSERT_TRUE(vt_start(t, s));
    ASSERT_TRUE(step(t, "", "Press any key for the main menu..."));
    ASSERT_TRUE(step(t, "k", "Your pick: "));
    EXPECT_NE(vt_find(t, "3 items in 3 rooms"), -1) << "the file loads\n" << vt_text(t);

    // Each screen that shows the texts: the escape sequences stand there as
    // text after the ESC glyph, and the header box above them is whole.
    const std::string esc = l.esc;
    struct Look {
        const char* keys;
        const char* wait;
        std::string shown;
        std::vector<const std::string*> glyphs;  // texts that must stand there glyph for glyph
    };
    const Look looks[] = {
        {"1", "Enter to go back: ", esc + "[2J" + esc + "]0;PWNED", {&ROOM1, &ROOM2, &ROOM3}},
        {"1\r", "A to add an item here", "Lamp" + esc + "[31mRED" + esc + "[0m", {&ROOM1, &NAME1, &CAT1}},
        {"1\r", "D - delete", "Note" + esc + "]52;c;QUJD", {&NAME1, &CAT1, &SERIAL1, &DATE1, &NOTE1}},
        {"b", "A to add an item here", "Lamp" + esc + "[31mRED", {}},
        {"\r", "Enter to go back: ", esc + "[2J", {}},
        {"2\r", "A to add an item here", "Box ", {&ROOM2, &NAME2, &CAT2}},
        {"1\r", "D - delete", "Box ", {&ROOM2, &NAME2, &CAT2, &SERIAL2, &DATE2, &NOTE2}},
        {"b", "A to add an item here", "Box ", {}},
        {"\r", "Enter to go back: ", esc + "[2J", {}},
        {"3\r", "A to add an item here", "x", {&ROOM3, &NAME3}},
        {"\r", "Enter to go back: ", esc + "[2J", {}},
        {"\r", "Your pick: ", "The house so far", {}},
        {"4", "WHOLE HOUSE", "Cat" + esc + "[5;1H", {&CAT1, &CAT2}},
        {"k", "Your pick: ", "The house so far", {}},
        {"5Lamp\r", "Enter to go back: ", "Lamp" + esc + "[31mRED", {&NAME1}},
        {"\r", "Your pick: ", "The house so far", {}},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.keys);
        ASSERT_TRUE(step(t, look.keys, look.wait));
        EXPECT_NE(vt_find(t, look.shown), -1) << vt_text(t);
        EXPECT_NE(vt_find(t, "HEARTHOLD  -  HOME INVENTORY"), -1) << vt_text(t);
        int r = 0, c = 0;
        vt_cursor(t, &r, &c);
        EXPECT_GE(r, 3) << "the cursor was not moved by the data";
        if (l.glyph_exact) {
            for (const std::string* text : look.glyphs)
                EXPECT_TRUE(shows_glyphs(t, *text)) << "not shown glyph for glyph: " << *text << "\n" << vt_text(t);
        }
    }

    // The report keeps the bytes; then a change makes a save that keeps them too.
    ASSERT_TRUE(step(t, "6", "(Y/N): "));
    ASSERT_TRUE(step(t, "n", "Press any key"));
    ASSERT_TRUE(step(t, "k", "Your pick: "));
    ASSERT_TRUE(step(t, "3Porch\r", "Room added. Press any key..."));
    EXPECT_NE(vt_find(t, SAVED), -1) << vt_text(t);
    ASSERT_TRUE(step(t, "k8", "back to DOS..."));
    vt_send(t, "k");
    ASSERT_TRUE(vt_wait_exit(t));
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0);

    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT")), ROOMS + "ROOM Porch\r\n" + ITEMS + "END\r\n");
    const std::string report = read_file(tmp_.path("REPORT.TXT"));
    for (const std::string* field : {&ROOM1, &NAME1, &CAT1, &SERIAL1, &DATE1, &NOTE1, &ROOM2, &NAME2, &CAT2,
                                     &SERIAL2, &DATE2, &NOTE2, &ROOM3, &NAME3, &NOTE3})
        EXPECT_NE(report.find(*field), std::string::npos) << "the report changed a field";
}

INSTANTIATE_TEST_SUITE_P(Locales, HostileText,
                         ::testing::Values(Locale{"Utf8", "C.UTF-8", "\xe2\x86\x90", true},
                                           Locale{"Plain", "C", "<", false}),
                         CaseName());

}  // namespace
