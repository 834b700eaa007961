/*
 * Drives the search screen with keys queued beforehand, then reads back the rows and colours it
 * left on the headless console. The queue has to be filled before screen_search runs, and it must
 * hold a key for each prompt and pause on the way. Most cases share one small house of two rooms
 * and four items, whose texts are chosen so that a query hits some fields and misses others.
 */
#include <string>

#include "screens/search.h"
#include "tests/screen_fixture.h"

namespace {

class SearchTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        room("Garage");
        room("Kitchen");
        // Values are in cents: 45000 is listed as $450.00. A value of 0 shows as $0.00, which is
        // not the same as NOT_VALUED.
        item("Garage", "Lawn Mower", "Tools", 45000);
        item("Kitchen", "Toolbox", "Storage", NOT_VALUED);
        item("Garage", "Rake", "Tools", 0);
        item("Kitchen", "Kettle", "Appliances", 2500, "K-1", "2021-01-01", "tools inside");
    }
};

// The query "tool" finds the Lawn Mower and the Rake by their category and the Toolbox by its
// name. The second return is the empty answer that goes back.
TEST_F(SearchTest, ListsMatchesInBookOrderWithColours) {
    con_headless_keys("tool\r\r");
    screen_search();
    EXPECT_EQ(row(3), "  SEARCH - by name, category, serial number, or room");
    EXPECT_EQ(row(6), "  Look for: tool");
    EXPECT_EQ(row(7), "");
    EXPECT_EQ(row(8), "   1. [Garage] Lawn Mower                     $450.00");
    EXPECT_EQ(text_attr(8), LIGHT_GREY);
    EXPECT_EQ(row(9), "   2. [Kitchen] Toolbox                        NOT VALUED");
    EXPECT_EQ(text_attr(9), YELLOW);
    EXPECT_EQ(row(10), "   3. [Garage] Rake                           $0.00");
    EXPECT_EQ(text_attr(10), LIGHT_GREY);
    EXPECT_EQ(row(11), "");
    EXPECT_EQ(row(12), "  Item number to open, or Enter to go back:");
    EXPECT_EQ(text_attr(12), LIGHT_CYAN);
    EXPECT_EQ(row(13), "") << "no pause after the list";
}

// The longer query drops the Toolbox, since neither its name nor its category Storage holds
// "tools".
TEST_F(SearchTest, CaseIgnoredAndOnlyFourFieldsSearched) {
    con_headless_keys("TOOLS\r\r");
    screen_search();
    EXPECT_EQ(row(8), "   1. [Garage] Lawn Mower                     $450.00");
    EXPECT_EQ(row(9), "   2. [Garage] Rake                           $0.00");
    EXPECT_EQ(row(10), "") << "the kettle's note holds tools, but notes are not searched";
}

struct NoMatchCase {
    const char* what;
    const char* query;
    const char* message;
};

class SearchNoMatch : public SearchTest, public ::testing::WithParamInterface<NoMatchCase> {};

// The k after the query answers the pause. The percent signs must come back unchanged, which holds
// because the query is printed as an argument and not as the format.
TEST_P(SearchNoMatch, SaysSoAndPauses) {
    con_headless_keys((std::string(GetParam().query) + "\rk").c_str());
    screen_search();
    EXPECT_EQ(row(8), GetParam().message);
    EXPECT_EQ(text_attr(8), LIGHT_GREY);
    EXPECT_EQ(row(9), "");
    EXPECT_EQ(row(10), "  Press any key...");
    EXPECT_EQ(text_attr(10), YELLOW);
}

// "inside" stands only in the Kettle's note and "2021" only in its purchase date, so both show
// that these fields are not searched.
INSTANTIATE_TEST_SUITE_P(
    Queries, SearchNoMatch,
    ::testing::Values(NoMatchCase{"PercentSign", "50% off %s", "  Nothing in the house matches \"50% off %s\"."},
                      NoMatchCase{"NoteOnly", "inside", "  Nothing in the house matches \"inside\"."},
                      NoMatchCase{"DateOnly", "2021", "  Nothing in the house matches \"2021\"."}),
    CaseName());

// Answers at the number question after the query "tool" (three results).
struct OpenCase {
    const char* what;
    // Typed after the query; a case that opens an item carries one more key, b or B, for the item
    // screen.
    std::string keys;
    const char* opened;  // the item shown on the opened item screen, or nullptr
};

class SearchOpen : public SearchTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SearchOpen, OpensListedItemOrReturns) {
    con_headless_keys(("tool\r" + GetParam().keys).c_str());
    screen_search();
    if (GetParam().opened) {
        EXPECT_EQ(row(3), "  ITEM");
        EXPECT_EQ(row(7), std::string("  Item:      ") + GetParam().opened);
    } else {
        EXPECT_EQ(row(3), "  SEARCH - by name, category, serial number, or room");
        EXPECT_EQ(row(13), "") << "no message";
    }
}

// Text after the digits and a blank before them are accepted, so "2x" and " 2" both open the
// second result. 12345 is out of range whether read whole or cut to 1234. Esc drops the 2 already
// typed.
INSTANTIATE_TEST_SUITE_P(
    Answers, SearchOpen,
    ::testing::Values(OpenCase{"Two", "2\rb", "Toolbox"}, OpenCase{"TwoX", "2x\rb", "Toolbox"},
                      OpenCase{"BlankTwo", " 2\rb", "Toolbox"}, OpenCase{"Three", "3\rB", "Rake"},
                      OpenCase{"Zero", "0\r", nullptr}, OpenCase{"Four", "4\r", nullptr},
                      OpenCase{"Negative", "-1\r", nullptr}, OpenCase{"Letters", "ab\r", nullptr},
                      OpenCase{"FiveDigitsCutToFour", "12345\r", nullptr}, OpenCase{"Esc", "2\x1b", nullptr}),
    CaseName());

struct BackCase {
    const char* what;
    std::string keys;
};

class SearchBack : public SearchTest, public ::testing::WithParamInterface<BackCase> {};

TEST_P(SearchBack, ReturnsWithoutListOrPause) {
    con_headless_keys(GetParam().keys.c_str());
    screen_search();
    // Only the start of the row is compared, so it does not matter whether text typed before Esc
    // still shows.
    EXPECT_TRUE(row(6).starts_with("  Look for:"));
    for (int r = 7; r < 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Answers, SearchBack,
                         ::testing::Values(BackCase{"Esc", "tool\x1b"}, BackCase{"Enter", "\r"}), CaseName());

// After 1 opens the Kettle, the keys d, y and k are left for the item screen. Three of the four
// items remain, and the data file exists afterwards.
TEST_F(SearchTest, OpenedItemCanBeDeletedAndSearchReturnsToMenu) {
    con_headless_keys("kettle\r1\rdyk");
    screen_search();
    EXPECT_EQ(book().item_count, 3);
    EXPECT_EQ(book_find_item(book(), "Kitchen", "Kettle"), -1);
    EXPECT_NE(read_file(DATA_FILE_NAME), "<missing>");
}

// Built on ScreenTest, without the four items of SearchTest, so the loop alone fills the book to
// MAX_ITEMS. The list is longer than the screen and scrolls, leaving its end and the question in
// view.
TEST_F(ScreenTest, SearchListsEveryMatchNumberedFromOne) {
    room("Hall");
    for (int i = 0; i < MAX_ITEMS; ++i) item("Hall", ("Thing " + std::to_string(i + 1)).c_str(), "", 1);
    con_headless_keys("a\r\r");  // every room name holds an a
    screen_search();
    // %2d is a least width, so 200 takes a third column and pushes the rest of the row one place
    // right.
    EXPECT_EQ(row(21), "  200. [Hall] Thing 200                      $0.01") << "three columns from 100 on";
    EXPECT_EQ(row(22), "");
    EXPECT_EQ(row(23), "  Item number to open, or Enter to go back:");
}

}  // namespace
