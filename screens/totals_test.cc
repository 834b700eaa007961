/*
 * Checks the totals screen by what ends up on a headless console. A test puts the rooms and items
 * it needs in the book, queues a key, runs screen_totals and then compares rows of the screen, in
 * the first test their colours too. The key has to be queued first, because the screen ends in a
 * pause that waits for one. The cases are a mixed book, an empty one, and one with more categories
 * than the list holds.
 */
#include <string>

#include "screens/totals.h"
#include "tests/screen_fixture.h"

namespace {

TEST_F(ScreenTest, TotalsRoomsCategoriesAndWholeHouse) {
    room("Garage");
    room("Kitchen");
    room("Attic");
    item("Garage", "Rake", "Tools", NOT_VALUED);
    item("Kitchen", "Pan", "Kitchenware", 0);  // valued at zero: no warning line
    // The one non-zero amount: 1250 cents must show as $12.50 under Garage, (no category) and the
    // whole house.
    item("Garage", "Saw", "", 1250);
    item("Garage", "Hoe", "Tools", NOT_VALUED);
    // Differs from Tools only in case, and being valued at zero it must get a row of its own
    // without the warning.
    item("Kitchen", "Cup", "tools", 0);
    con_headless_keys("k");
    screen_totals();
    struct Line {
        int row;
        const char* text;
        int attr;
    };
    // Categories in the order first met, Tools and tools apart, the empty one named.
    const Line lines[] = {
        {3, "  TOTALS - what the house holds, honestly counted", LIGHT_CYAN},
        {6, "  BY ROOM", LIGHT_CYAN},
        {7, "  Garage                         3 items    1 valued    2 not valued  $12.50", LIGHT_GREY},
        {8, "  Kitchen                        2 items    2 valued    0 not valued  $0.00", LIGHT_GREY},
        {9, "  Attic                          0 items    0 valued    0 not valued  $0.00", LIGHT_GREY},
        {10, "", 0},
        {11, "  BY CATEGORY", LIGHT_CYAN},
        {12, "  Tools                          2 items    0 valued    2 not valued  $0.00", LIGHT_GREY},
        {13, "       ^ nothing valued here - counted as NOT VALUED, never as $0.", YELLOW},
        {14, "  Kitchenware                    1 items    1 valued    0 not valued  $0.00", LIGHT_GREY},
        {15, "  (no category)                  1 items    1 valued    0 not valued  $12.50", LIGHT_GREY},
        {16, "  tools                          1 items    1 valued    0 not valued  $0.00", LIGHT_GREY},
        {17, "", 0},
        {18, "  WHOLE HOUSE: 5 items, 3 valued, 2 not valued, valued total $12.50", WHITE},
        {19, "", 0},
        {20, "  Not valued items are counted as NOT VALUED and are", LIGHT_GREY},
        {21, "  never included in any total.", LIGHT_GREY},
        {22, "", 0},
        {23, "  Press any key for the main menu...", YELLOW},
    };
    for (const Line& l : lines) {
        EXPECT_EQ(row(l.row), l.text) << "row " << l.row;
        EXPECT_EQ(text_attr(l.row), l.attr) << "row " << l.row;
    }
}

// With no rooms or items both headings still print with nothing under them, and the whole-house
// line shows zeros.
TEST_F(ScreenTest, TotalsOfEmptyBook) {
    con_headless_keys("k");
    screen_totals();
    const char* rows[] = {"  BY ROOM",
                          "",
                          "  BY CATEGORY",
                          "",
                          "  WHOLE HOUSE: 0 items, 0 valued, 0 not valued, valued total $0.00",
                          "",
                          "  Not valued items are counted as NOT VALUED and are",
                          "  never included in any total.",
                          "",
                          "  Press any key for the main menu..."};
    // The room heading sits on row 6, so rows[4], the whole-house line, is expected on row 10.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(row(6 + i), rows[i]) << "row " << 6 + i;
}

TEST_F(ScreenTest, TotalsListSixtyFourCategoriesButCountAll) {
    room("Store");
    // C1 to C65 are one category more than the list takes; at 100 cents each the house comes to
    // $65.00.
    for (int i = 1; i <= 65; ++i) item("Store", "Box", ("C" + std::to_string(i)).c_str(), 100);
    con_headless_keys("k");
    screen_totals();
    // The list scrolled; its last lines are on screen above the whole-house line.
    int whole = find_row("  WHOLE HOUSE: 65 items, 65 valued, 0 not valued, valued total $65.00");
    ASSERT_GT(whole, 2) << screen();
    EXPECT_EQ(row(whole - 2), "  C64                            1 items    1 valued    0 not valued  $1.00");
    EXPECT_EQ(row(whole - 1), "");
    // C65 would have stood right above the blank line, so it could not have scrolled away unseen.
    for (int r = 0; r < 25; ++r) EXPECT_FALSE(row(r).starts_with("  C65 ")) << "row " << r;
}

}  // namespace
