#include "screens/about.h"
#include "tests/screen_fixture.h"

namespace {

// The first about screen ends on row 23, so its pause scrolls the screen one
// row: the prompt stands on row 24 and the top edge of the box is gone. It is
// only visible while that pause waits, so it is read from the out-of-keys dump.
TEST_F(ScreenTest, AboutFirstScreenScrollsOneRow) {
    EXPECT_DEATH(screen_about(),
                 "the screen:\n[^\n]*HEARTHOLD  -  HOME INVENTORY  -  a Brellin Studios program[^\n]*\n"
                 "[^\n]*\n"
                 "  ABOUT HEARTHOLD *\n"
                 "[^\n]*\n *\n"
                 "  Hearthold - Home Inventory, version 1.0 \\(2026-11-09\\)\\. *\n *\n"
                 "  A standalone DOS program\\. It lives in its own folder, *\n"
                 "  runs only when you launch it, and touches nothing else *\n"
                 "  on the machine\\. Your data is HRTHOLD\\.DAT - plain text, *\n"
                 "  documented in FORMAT notes in the README, yours to read *\n"
                 "  with any DOS editor\\. *\n *\n"
                 "  THE ONE RULE *\n"
                 "  An item with no value is NOT VALUED - a state, never a *\n"
                 "  zero - and it is never included in any total\\. The *\n"
                 "  report says so in words, every time\\. *\n *\n"
                 "  KEYS *\n"
                 "  Menus take a number or a letter\\. In a form, Enter keeps *\n"
                 "  what is shown in \\[brackets\\]; ESC cancels\\. Values can *\n"
                 "  be typed like 850, 850\\.00 or \\$1,299\\.99 - or NV for *\n"
                 "  not valued\\. *\n *\n"
                 "  Press any key - the maker's mark\\.\\.\\. *\n");
}

TEST_F(ScreenTest, AboutMakersMark) {
    con_headless_key(27);  // ESC is just any key here
    con_headless_keys("k");
    screen_about();
    struct Line {
        int row;
        const char* text;
        int attr;
    };
    const Line lines[] = {
        {3, "  ABOUT - THE MAKER'S MARK", LIGHT_CYAN},
        {6, "", 0},
        {7, "  BRELLIN STUDIOS", LIGHT_CYAN},
        {8, "  \"Quiet records for busy houses\"", LIGHT_GREY},
        {9, "", 0},
        {10, "  Made by Brellin Studios. Tested against hand-checked", LIGHT_GREY},
        {11, "  numbers before it was allowed to have screens - the", LIGHT_GREY},
        {12, "  totals in this program are the totals that passed.", LIGHT_GREY},
        {13, "", 0},
        {14, "  Brellin Studios * est. 2026 * HRTHOLD", LIGHT_GREY},
        {15, "", 0},
        {16, "  Press any key for the main menu...", YELLOW},
    };
    for (const Line& l : lines) {
        EXPECT_EQ(row(l.row), l.text) << "row " << l.row;
        EXPECT_EQ(text_attr(l.row), l.attr) << "row " << l.row;
    }
    EXPECT_EQ(con_headless_char(0, 2), 201) << "the second screen does not scroll";
}

}  // namespace
