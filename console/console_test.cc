/*
 * Checks the console in headless mode, where keys come from a queue filled beforehand and the
 * result is read back as cells, attributes and cursor positions. A test usually sets its starting
 * state through start_at, acts through the con_ functions and then compares. The tests share one
 * console (screen, tracked cursor, con_attr and key queue), so one that needs a blank screen or an
 * empty queue must reset first. Keys have to be queued before the call that reads them, because a
 * read from an empty queue aborts the process. Two tables, PutcTable and LineTable, drive the
 * cursor rules and the line editor.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console/colours.h"
#include "console/headless.h"
#include "console/keys.h"
#include "tests/test.h"

namespace {

// Light grey on black: the attribute of every screen between its coloured stretches.
constexpr uint8_t PLAIN = con_attr_of(LIGHT_GREY, BLACK);

// Resets the console first, because the reset also puts both cursors at 0,0. The tracked cursor is
// set after that, and con_set_cursor brings the visible one to the same place.
void start_at(int row, int col) {
    con_headless_start();
    con_row = static_cast<int16_t>(row);
    con_col = static_cast<int16_t>(col);
    con_set_cursor();
}

// A position and the character code expected there; attributes are not part of the comparison.
struct Cell {
    int row, col;
    int ch;
};

// One run of con_putc: the start position, the codes written in order, and where the cursor and
// some chosen cells must end up.
struct PutcCase {
    const char* what;
    int row, col;  // start
    std::vector<int> codes;
    int end_row, end_col;
    std::vector<Cell> cells;  // expected afterwards
};

// googletest finds this overload by argument type and prints the case's description in a failure
// instead of the raw bytes of the struct.
void PrintTo(const PutcCase& c, std::ostream* os) { *os << c.what; }

class PutcTable : public ::testing::TestWithParam<PutcCase> {};

TEST_P(PutcTable, MovesCursorAndWritesCells) {
    const PutcCase& t = GetParam();
    start_at(t.row, t.col);
    // Mark the cells so that a backspace or carriage return that blanks would show.
    for (int c = 0; c < CON_COLS; ++c) {
        // The position is set again for each mark because con_putc moves the tracked cursor, and
        // at column 79 wraps it to the next row.
        con_row = static_cast<int16_t>(t.row);
        con_col = static_cast<int16_t>(c);
        // Cell 24,79 stays unmarked: a character written there would scroll the screen and carry
        // the whole marked row up to row 23.
        if (t.row < CON_ROWS - 1 || c < CON_COLS - 1) con_putc('.');
    }
    // Marking moved the cursor, so the case's start position is put back before its codes are
    // written.
    con_row = static_cast<int16_t>(t.row);
    con_col = static_cast<int16_t>(t.col);
    con_set_cursor();
    for (int code : t.codes) con_putc(code);
    EXPECT_EQ(con_row, t.end_row);
    EXPECT_EQ(con_col, t.end_col);
    // No con_set_cursor follows the codes, so these two lines require con_putc itself to keep the
    // visible cursor with the tracked one.
    EXPECT_EQ(con_headless_cursor_row(), t.end_row);
    EXPECT_EQ(con_headless_cursor_col(), t.end_col);
    for (const Cell& c : t.cells)
        EXPECT_EQ(con_headless_char(c.row, c.col), c.ch) << "cell " << c.row << "," << c.col;
}

// Where a case scrolls, the marks are expected one row higher. With CR LF from 24,30 the CR moves
// to column 0, the LF scrolls and keeps that column, and the dot marked at 24,30 is found at
// 23,30.
INSTANTIATE_TEST_SUITE_P(
    Grid, PutcTable,
    ::testing::Values(
        PutcCase{"wrap at column 79", 3, 79, {'X'}, 4, 0, {{3, 79, 'X'}, {3, 78, '.'}, {4, 0, ' '}}},
        PutcCase{"last cell scrolls", 24, 79, {'X'}, 24, 0, {{23, 79, 'X'}, {24, 0, ' '}, {23, 0, '.'}}},
        PutcCase{"line feed on row 24 scrolls, column kept", 24, 10, {10}, 24, 10, {{23, 10, '.'}, {24, 10, ' '}}},
        PutcCase{"line feed above row 24", 7, 10, {10}, 8, 10, {{7, 10, '.'}}},
        PutcCase{"carriage return writes nothing", 3, 40, {13}, 3, 0, {{3, 0, '.'}, {3, 40, '.'}}},
        PutcCase{"backspace at column 0", 5, 0, {8}, 4, 79, {{5, 0, '.'}}},
        PutcCase{"backspace at the origin", 0, 0, {8}, 0, 0, {{0, 0, '.'}}},
        PutcCase{"backspace never erases", 2, 6, {8, 8}, 2, 4, {{2, 5, '.'}, {2, 4, '.'}}},
        PutcCase{"tab and bell are glyphs", 1, 0, {9, 7}, 1, 2, {{1, 0, 9}, {1, 1, 7}}},
        PutcCase{"codes 0 and 255 are glyphs", 1, 0, {0, 255}, 1, 2, {{1, 0, 0}, {1, 1, 255}}},
        PutcCase{"CR LF on row 24 scrolls", 24, 30, {13, 10}, 24, 0, {{24, 0, ' '}, {23, 30, '.'}}}),
    CaseName());

// The line feed on row 24 scrolls while con_attr is yellow on blue. The moved text keeps those
// colours, but the new bottom row must not take them.
TEST(Grid, ScrollBlanksNewRowInLightGreyWhateverTheAttribute) {
    start_at(24, 0);
    con_attr = con_attr_of(YELLOW, BLUE);
    con_printf("bottom");
    con_putc(10);
    EXPECT_EQ(con_headless_row(23).substr(0, 6), "bottom");
    EXPECT_EQ(con_headless_attr(23, 0), con_attr_of(YELLOW, BLUE));
    EXPECT_EQ(con_headless_row(24), std::string(CON_COLS, ' '));
    for (int c = 0; c < CON_COLS; ++c) EXPECT_EQ(con_headless_attr(24, c), PLAIN) << c;
}

TEST(Grid, ClearUsesTheCurrentAttributeScrollDoesNot) {
    start_at(10, 10);
    con_printf("text");
    con_set_bg(BLUE);
    con_clear();
    EXPECT_EQ(con_row, 0);
    EXPECT_EQ(con_col, 0);
    EXPECT_EQ(con_headless_cursor_row(), 0);
    EXPECT_EQ(con_headless_cursor_col(), 0);
    for (int r = 0; r < CON_ROWS; ++r)
        for (int c = 0; c < CON_COLS; ++c) {
            ASSERT_EQ(con_headless_char(r, c), ' ');
            ASSERT_EQ(con_headless_attr(r, c), con_attr_of(LIGHT_GREY, BLUE));
        }
    // The blue bottom row left by con_clear moves up to row 23, and the row that replaces it is
    // light grey on black.
    con_scroll_up();
    EXPECT_EQ(con_headless_attr(23, 0), con_attr_of(LIGHT_GREY, BLUE));
    EXPECT_EQ(con_headless_attr(24, 0), PLAIN);
}

// One setter call: the attribute before it, whether con_set_fg or con_set_bg is called, its
// argument, and the attribute expected after it.
struct ColourCase {
    uint8_t start;
    bool fg;
    int colour;
    uint8_t want;
};

// Foreground 30 keeps its low four bits, 14, so 0x17 becomes 0x1E; background 9 keeps its low
// three, 1, so 0x1E stays as it is. From 0x87, a background change clears bit 7 (0x07) and a
// foreground change keeps it (0x82).
TEST(Grid, SetForegroundAndBackground) {
    const ColourCase cases[] = {
        // 30 is past the foregrounds and 9 past the backgrounds: only their low bits count.
        {0x17, true, 30, 0x1E},    {0x1E, false, 9, 0x1E},          {0x87, false, BLACK, 0x07},
        {0x87, true, GREEN, 0x82}, {0x07, false, LIGHT_GREY, 0x77}, {0x70, true, WHITE, 0x7F},
    };
    for (const ColourCase& c : cases) {
        con_attr = c.start;
        if (c.fg)
            con_set_fg(c.colour);
        else
            con_set_bg(c.colour);
        // The start value is cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(con_attr, c.want) << std::hex << "start " << int(c.start) << (c.fg ? " fg " : " bg ") << c.colour;
    }
}

TEST(Grid, WritesInTheCurrentAttribute) {
    start_at(0, 0);
    con_set_fg(LIGHT_RED);
    con_putc('A');
    con_set_bg(GREEN);
    con_putc('B');
    EXPECT_EQ(con_headless_attr(0, 0), con_attr_of(LIGHT_RED, BLACK));
    EXPECT_EQ(con_headless_attr(0, 1), con_attr_of(LIGHT_RED, GREEN));
    EXPECT_EQ(con_headless_attr(0, 2), PLAIN);
}

TEST(Grid, HeaderCellByCell) {
    // Text left in the middle of the screen makes the blank-row check below prove that con_header
    // clears first.
    start_at(12, 12);
    con_printf("left over");
    con_header("MAIN MENU");

    const std::string title = PROGRAM_TITLE;
    // The 14 spaces of padding in row1 rest on this length: 60 + 14 fills the 74 columns between
    // the box sides.
    ASSERT_EQ(title.size(), 60u);
    // Each row adds up to 80 columns, here 2 + 1 + 74 + 1 + 2. The first corner is wrapped in a
    // std::string because adding a char to a literal would be pointer arithmetic.
    std::string row0 = "  " + std::string(1, char(201)) + std::string(74, char(205)) + char(187) + "  ";
    std::string row1 = "  " + std::string(1, char(186)) + title + std::string(14, ' ') + char(186) + "  ";
    std::string row2 = "  " + std::string(1, char(200)) + std::string(74, char(205)) + char(188) + "  ";
    std::string row3 = "  MAIN MENU" + std::string(69, ' ');
    std::string row4 = "  " + std::string(76, char(196)) + "  ";
    EXPECT_EQ(con_headless_row(0), row0);
    EXPECT_EQ(con_headless_row(1), row1);
    EXPECT_EQ(con_headless_row(2), row2);
    EXPECT_EQ(con_headless_row(3), row3);
    EXPECT_EQ(con_headless_row(4), row4);
    for (int r = 5; r < CON_ROWS; ++r) EXPECT_EQ(con_headless_row(r), std::string(CON_COLS, ' ')) << r;

    for (int c = 0; c < CON_COLS; ++c) {
        // The colours include the two-column left margin: the box and the rule colour columns
        // 0-77, and the title colours 2 + 9 = 11 columns. The rest of each row stays plain.
        uint8_t box = c < 78 ? con_attr_of(WHITE, BLUE) : PLAIN;
        for (int r = 0; r < 3; ++r) EXPECT_EQ(con_headless_attr(r, c), box) << r << "," << c;
        EXPECT_EQ(con_headless_attr(3, c), c < 11 ? con_attr_of(LIGHT_CYAN, BLACK) : PLAIN) << c;
        EXPECT_EQ(con_headless_attr(4, c), c < 78 ? con_attr_of(CYAN, BLACK) : PLAIN) << c;
        EXPECT_EQ(con_headless_attr(5, c), PLAIN) << c;
    }
    EXPECT_EQ(con_row, 6);
    EXPECT_EQ(con_col, 0);
    EXPECT_EQ(con_headless_cursor_row(), 6);
    EXPECT_EQ(con_headless_cursor_col(), 0);
    EXPECT_EQ(con_attr, PLAIN);
}

TEST(Grid, HeaderWithEmptyTitleLeavesRowThreeBlank) {
    start_at(0, 0);
    con_header("");
    EXPECT_EQ(con_headless_row(3), std::string(CON_COLS, ' '));
    EXPECT_EQ(con_row, 6);
}

// The argument's percent signs must come out as text, not be formatted again. In the second call
// CR and LF count towards the result, and 123 widens its two-column field to three, which gives 16
// written and the cursor at column 14.
TEST(Grid, PrintfPassesPercentSignsInArgumentsAndCounts) {
    start_at(6, 0);
    EXPECT_EQ(con_printf("%s", "100% sure %d"), 12);
    EXPECT_EQ(con_headless_row(6).substr(0, 13), "100% sure %d ");
    EXPECT_EQ(con_printf("\r\n%-6s|%3d|%2d", "ab", 7, 123), 2 + 6 + 1 + 3 + 1 + 3);
    EXPECT_EQ(con_headless_row(7).substr(0, 15), "ab    |  7|123 ");
    EXPECT_EQ(con_row, 7);
    EXPECT_EQ(con_col, 14);
}

TEST(Grid, PrintfCutsAResultLongerThanItsBuffer) {
    start_at(0, 0);
    std::string big(3000, 'x');
    // One place of the buffer goes to the terminating null, so 1023 characters are written, and
    // the result counts those rather than the 3000 asked for.
    EXPECT_EQ(con_printf("%s", big.c_str()), CON_PRINTF_MAX - 1);
}

// A stored text from a hand-edited file may hold CR or BS; on the screen they are
// glyphs, while the CR LF that ends the program's own lines still ends the line.
TEST(Grid, StoredCarriageReturnAndBackspaceShowAsGlyphs) {
    start_at(6, 0);
    // The count is 2 spaces, 6 characters of the argument, the bar and CR LF, 11 in all. The
    // argument's last CR is followed by the bar, not by an LF, so it shows as a glyph too.
    EXPECT_EQ(con_printf("  %s|\r\n", "a\rb\bc\r"), 11);
    const int want[] = {' ', ' ', 'a', 13, 'b', 8, 'c', 13, '|'};
    for (int col = 0; col < 9; ++col) EXPECT_EQ(con_headless_char(6, col), want[col]) << "column " << col;
    EXPECT_EQ(con_row, 7);
    EXPECT_EQ(con_col, 0);

    con_header("Attic\r\b");
    EXPECT_EQ(con_headless_row(3).substr(0, 9), std::string("  Attic\r\b"));
    EXPECT_EQ(con_row, 6);
    EXPECT_EQ(con_col, 0);

    // The single-character operation keeps its meaning.
    start_at(2, 5);
    con_putc(13);
    EXPECT_EQ(con_col, 0);
    con_putc('x');
    con_putc(8);
    EXPECT_EQ(con_col, 0);
}

// Where plain char is signed, char(219) is negative, so it has to be turned back into a code 0-255
// before it reaches the cell.
TEST(Grid, PrintfWritesHighCodesAsUnsigned) {
    start_at(0, 0);
    con_printf("%c%c", char(219), char(130));
    EXPECT_EQ(con_headless_char(0, 0), 219);
    EXPECT_EQ(con_headless_char(0, 1), 130);
}

// Line editor and key reads.

struct LineCase {
    const char* what;
    std::vector<int> keys;
    int limit;
    int result;
    const char* text;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class LineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTable, ReadsTheLine) {
    const LineCase& t = GetParam();
    start_at(6, 0);
    // The whole answer is queued first. A case that reads too many keys aborts, and one that stops
    // early is caught by the count of keys left.
    for (int k : t.keys) con_headless_key(k);
    char buf[64];
    // Filled with a visible character so that an empty result passes only if the editor stored the
    // terminating null itself.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(con_read_line("Name: ", buf, static_cast<int16_t>(t.limit)), t.result);
    EXPECT_STREQ(buf, t.text);
    EXPECT_EQ(con_headless_keys_left(), 0);
    // Whatever the ending: light grey, and the cursor at the start of the next row.
    EXPECT_EQ(con_attr, PLAIN);
    EXPECT_EQ(con_row, 7);
    EXPECT_EQ(con_col, 0);
    // The prompt in light cyan, what is shown of the answer in white.
    EXPECT_EQ(con_headless_row(6).substr(0, 8), "  Name: ");
    EXPECT_EQ(con_headless_attr(6, 2), con_attr_of(LIGHT_CYAN, BLACK));
    // What stays on screen after ESC is not checked. After Enter the answer starts at column 8,
    // past the margin and the six-character prompt, and the other 72 columns must hold just the
    // text.
    if (t.result == 0) {
        std::string shown = con_headless_row(6).substr(8);
        std::string want = std::string(t.text) + std::string(72 - std::strlen(t.text), ' ');
        EXPECT_EQ(shown, want);
        for (size_t i = 0; i < std::strlen(t.text); ++i)
            EXPECT_EQ(con_headless_attr(6, 8 + int(i)), con_attr_of(WHITE, BLACK));
    }
}

// At the limit further characters are refused, yet Backspace and Enter still work: with limit 2, a
// b Backspace c d gives "ac". In the extended key case the first 13 is the second half of a 0
// pair, so it does not end the line.
INSTANTIATE_TEST_SUITE_P(
    Editor, LineTable,
    ::testing::Values(
        LineCase{"limit reached", {'1', '2', '3', '4', '5', 13}, 4, 0, "1234"},
        LineCase{"empty enter", {13}, 10, 0, ""},
        LineCase{"escape after text", {'a', 'b', 27}, 10, -1, ""},
        LineCase{"backspace on nothing", {8, 8, 'x', 13}, 10, 0, "x"},
        LineCase{"backspace after text", {'1', '2', 8, 13}, 10, 0, "1"},
        LineCase{"backspace then retype at the limit", {'a', 'b', 8, 'c', 'd', 13}, 2, 0, "ac"},
        LineCase{"extended key dropped with both codes", {0, 72, 'a', 0, 13, 'b', 13}, 10, 0, "ab"},
        LineCase{"tab, DEL, high codes and controls ignored", {9, 127, 128, 200, 255, 1, 31, ' ', '~', 13}, 10, 0, " ~"},
        LineCase{"limit 0 stores nothing", {'a', 'b', 13}, 0, 0, ""},
        LineCase{"escape with nothing typed", {27}, 5, -1, ""}),
    CaseName());

TEST(Editor, BackspaceBlanksTheLastCharacterOnScreen) {
    start_at(6, 0);
    con_headless_keys("12\b");
    con_headless_key(13);
    char buf[8];
    ASSERT_EQ(con_read_line("N: ", buf, 5), 0);
    EXPECT_EQ(con_headless_row(6).substr(0, 8), "  N: 1  ");
}

TEST(Editor, LongAnswerWrapsAndBackspaceGoesBackARow) {
    start_at(6, 0);
    // Prompt "  P: " is 5 wide; 75 characters fill row 6, the 76th lands on row 7.
    std::string typed(76, 'k');
    // The limit of 90 is above the 76 keys typed, so the screen edge is what this tests. The first
    // Backspace blanks 7,0 and the second goes back to blank 6,79; Enter from row 6 then leaves
    // the cursor on row 7.
    con_headless_keys(typed.c_str());
    con_headless_keys("\b\b");
    con_headless_key(13);
    char buf[100];
    ASSERT_EQ(con_read_line("P: ", buf, 90), 0);
    EXPECT_EQ(std::string(buf), std::string(74, 'k'));
    EXPECT_EQ(con_headless_char(6, 79), ' ');
    EXPECT_EQ(con_headless_char(7, 0), ' ');
    EXPECT_EQ(con_row, 7);
}

TEST(Keys, PauseShowsTheDefaultPromptInYellowOnItsOwnRow) {
    start_at(6, 0);
    con_printf("  text");
    con_headless_key('q');
    con_pause(nullptr);
    EXPECT_EQ(con_headless_row(7).substr(0, 20), "  Press any key...  ");
    EXPECT_EQ(con_headless_attr(7, 2), con_attr_of(YELLOW, BLACK));
    // Column 17 holds the last of the prompt's 16 characters, which start at column 2.
    EXPECT_EQ(con_headless_attr(7, 17), con_attr_of(YELLOW, BLACK));
    EXPECT_EQ(con_attr, PLAIN);
    EXPECT_EQ(con_row, 8);
    EXPECT_EQ(con_col, 0);
    EXPECT_EQ(con_headless_keys_left(), 0);
}

// The prompt holds a %s with no argument, so it must be written as plain text and never used as a
// format.
TEST(Keys, PauseShowsItsPromptAsText) {
    start_at(6, 0);
    con_headless_key(13);
    con_pause("Back to the room... 100%s");
    EXPECT_EQ(con_headless_row(7).substr(0, 28), "  Back to the room... 100%s ");
}

// One queued special key is read as two codes. The pause takes the 0 and the queue is then empty,
// so the second code must come from what the console still owes; asking the queue again would
// abort.
TEST(Keys, ExtendedKeyAtAPauseLeavesItsSecondCode) {
    start_at(6, 0);
    con_headless_special();
    con_pause(nullptr);
    EXPECT_EQ(con_headless_keys_left(), 0);
    EXPECT_EQ(con_read_key(), KEYS_NEUTRAL);
}

// The prompt ends at column 13. The echo moves only the visible cursor, to 14, while the tracked
// one stays on the digit; the next output starts with CR LF, so it does not overwrite it.
TEST(Keys, EchoShowsTheKeyAtTheVisibleCursorInThatCellsColours) {
    start_at(6, 0);
    con_printf("  Your pick: ");
    con_set_bg(BLUE);  // not used by the echo: the cell keeps its own colours
    con_headless_key('3');
    EXPECT_EQ(con_read_key_echo(), '3');
    EXPECT_EQ(con_headless_char(6, 13), '3');
    EXPECT_EQ(con_headless_attr(6, 13), PLAIN);
    EXPECT_EQ(con_row, 6);
    EXPECT_EQ(con_col, 13);
    EXPECT_EQ(con_headless_cursor_col(), 14);
    con_set_bg(BLACK);
    con_printf("\r\nnext");
    EXPECT_EQ(con_headless_row(6).substr(0, 15), "  Your pick: 3 ");
    EXPECT_EQ(con_headless_row(7).substr(0, 5), "next ");
}

TEST(Keys, EchoOfAnExtendedKeyShowsOnlyItsSecondCode) {
    start_at(6, 0);
    con_headless_special();
    EXPECT_EQ(con_read_key_echo(), 0);
    EXPECT_EQ(con_headless_char(6, 0), ' ');
    EXPECT_EQ(con_read_key_echo(), KEYS_NEUTRAL);
    EXPECT_EQ(con_headless_char(6, 0), KEYS_NEUTRAL);
}

TEST(Keys, EnterAndEscapeAreNotEchoed) {
    start_at(6, 0);
    con_headless_key(13);
    con_headless_key(27);
    EXPECT_EQ(con_read_key_echo(), 13);
    EXPECT_EQ(con_read_key_echo(), 27);
    EXPECT_EQ(con_headless_char(6, 0), ' ');
    EXPECT_EQ(con_headless_cursor_col(), 0);
}

// Dirties the colour, the screen, the cursor and the key queue, then requires a second start to
// clear them all.
TEST(Headless, StartGivesAFreshScreen) {
    start_at(3, 3);
    con_set_bg(RED);
    con_printf("junk");
    con_headless_keys("left over");
    con_headless_start();
    EXPECT_EQ(con_headless_keys_left(), 0);
    EXPECT_EQ(con_attr, PLAIN);
    EXPECT_EQ(con_row, 0);
    EXPECT_EQ(con_col, 0);
    EXPECT_EQ(con_headless_cursor_row(), 0);
    EXPECT_EQ(con_headless_row(3), std::string(CON_COLS, ' '));
    EXPECT_EQ(con_headless_attr(3, 3), PLAIN);
}

TEST(HeadlessDeathTest, RunningOutOfKeysFailsLoudly) {
    // In this style the child process runs the test again from the start instead of continuing
    // from a fork, so the lines below are carried out there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start_at(0, 0);
    con_printf("screen so far");
    // The pattern is matched against stderr; its middle part spans the line break between the
    // message and the printed screen.
    EXPECT_DEATH(con_read_key(), "no key is queued(.|\n)*screen so far");
}

}  // namespace
