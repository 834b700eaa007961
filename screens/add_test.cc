/*
 * Runs the two adding screens on a headless console: each test queues its key presses first, calls
 * the screen, then reads back the rows and colours left on it, the Book and the data file. Two
 * tables of cases drive the room name answers and the room picks, and single tests cover a failed
 * save, an empty Book and a list longer than the screen. The keys must match what the screen
 * reads, since a read with none left ends the program.
 */
#include <cerrno>
#include <string>

#include "screens/add.h"
#include "storage/replace.h"
#include "tests/screen_fixture.h"

namespace {

// Exactly 28 characters, the longest room name the prompt takes, so that one more typed character
// shows whether the limit holds.
const std::string NAME28 = "The back bedroom upstairs 28";

struct AddRoomCase {
    const char* what;
    int16_t rooms_before;  // rooms already there: Kitchen, then R2, R3, ...
    std::string keys;
    const char* added;       // the room name now last in the Book, or nullptr when none was added
    const char* message;     // row 9, or nullptr when the screen returned at once
    int message_attr;
};

class AddRoom : public ScreenTest, public ::testing::WithParamInterface<AddRoomCase> {};

TEST_P(AddRoom, AddsOrRefuses) {
    const AddRoomCase& t = GetParam();
    // Fills the Book before the screen runs: a count of 3 gives Kitchen, R2 and R3, and 32 gives a
    // Book that takes no more rooms.
    for (int16_t i = 0; i < t.rooms_before; ++i) room(i == 0 ? "Kitchen" : ("R" + std::to_string(i + 1)).c_str());
    con_headless_keys(t.keys.c_str());
    screen_add_room();
    EXPECT_EQ(row(3), "  ADD A ROOM");
    EXPECT_EQ(row(6), "  Kitchens, garages, the back bedroom - one room at a time.");
    EXPECT_EQ(row(7), "");
    EXPECT_TRUE(row(8).starts_with("  Room name:")) << row(8);
    EXPECT_EQ(con_headless_attr(8, 2), LIGHT_CYAN);
    if (t.added) {
        ASSERT_EQ(book().room_count, t.rooms_before + 1);
        EXPECT_STREQ(book().room_names[book().room_count - 1], t.added);
        // END straight after the new ROOM line shows both that the save took place and that the
        // room went in last, behind the ones already there.
        EXPECT_NE(read_file(DATA_FILE_NAME).find(std::string("ROOM ") + t.added + "\r\nEND\r\n"), std::string::npos)
            << "the new ROOM line is the last one";
    } else {
        EXPECT_EQ(book().room_count, t.rooms_before);
        // A refused or cancelled name must return before the save, so the data file has not even
        // been created.
        EXPECT_EQ(read_file(DATA_FILE_NAME), "<missing>") << "nothing saved";
    }
    if (t.message == nullptr) {
        EXPECT_EQ(row(9), "") << "no message and no pause";
        return;
    }
    EXPECT_EQ(row(9), t.message);
    EXPECT_EQ(text_attr(9), t.message_attr);
    EXPECT_EQ(row(10), "");
    EXPECT_EQ(row(11), t.added ? "  Room added. Press any key..." : "  Press any key...");
    EXPECT_EQ(text_attr(11), YELLOW);
}

const char* const ALREADY = "  That room is already here, or the book is full.";

// The k that ends some key strings answers the pause. The Esc and EmptyAnswer cases have none, so
// a pause that should not be there would run out of keys. In TwentyEightWholeNo29th the X is the
// 29th character and is dropped, leaving the 28 before it as the name. Duplicate and
// ThirtyThirdRoom share one message because the screen does not tell the two reasons apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddRoom,
    ::testing::Values(AddRoomCase{"Esc", 1, "Den\x1b", nullptr, nullptr, 0},
                      AddRoomCase{"EmptyAnswer", 1, "\r", nullptr, nullptr, 0},
                      AddRoomCase{"Bar", 1, "Den|1\rk", nullptr, "  The ( | ) character is not allowed in a room name.",
                                  LIGHT_RED},
                      AddRoomCase{"Duplicate", 1, "Kitchen\rk", nullptr, ALREADY, LIGHT_RED},
                      AddRoomCase{"SmallLettersAreNew", 1, "kitchen\rk", "kitchen", "  Saved to HRTHOLD.DAT.",
                                  LIGHT_GREEN},
                      AddRoomCase{"LeadingBlankKept", 1, " Kitchen\rk", " Kitchen", "  Saved to HRTHOLD.DAT.",
                                  LIGHT_GREEN},
                      AddRoomCase{"TwentyEightWholeNo29th", 1, NAME28 + "X\rk", "The back bedroom upstairs 28",
                                  "  Saved to HRTHOLD.DAT.", LIGHT_GREEN},
                      AddRoomCase{"ThirtyThirdRoom", 32, "Shed\rk", nullptr, ALREADY, LIGHT_RED}),
    CaseName());

// The room was put in the Book before the save was tried, and a failed save does not take it out
// again. The warning and its reason take rows 9 and 10, so the pause prompt stands on row 12, one
// lower than after a save that worked.
TEST_F(ScreenTest, AddRoomFailedSaveKeepsRoom) {
    file_fault = FileFault{FILE_STEP_OPEN, 0, 0, EACCES, 0};  // fails once
    con_headless_keys("Den\rk");
    screen_add_room();
    EXPECT_EQ(book().room_count, 1);
    EXPECT_EQ(row(9), "  WARNING: could not save HRTHOLD.DAT!");
    EXPECT_EQ(text_attr(9), LIGHT_RED);
    EXPECT_EQ(row(10), "  This folder does not let you make new files in it.");
    EXPECT_EQ(row(12), "  Room added. Press any key...");
}

TEST_F(ScreenTest, AddItemWithNoRoomsSendsToPickThree) {
    con_headless_keys("k");
    screen_add_item();
    EXPECT_EQ(row(3), "  ADD AN ITEM - which room is it in?");
    EXPECT_EQ(row(6), "  No rooms yet - add a room first (main menu, pick 3).");
    EXPECT_EQ(row(7), "");
    EXPECT_EQ(row(8), "  Press any key...");
    EXPECT_EQ(text_attr(8), YELLOW);
}

struct PickCase {
    const char* what;
    std::string keys;
    const char* opened;  // title of the room screen opened, or nullptr
};

class AddItemPick : public ScreenTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(AddItemPick, OpensRoomOrReturns) {
    room("Kitchen");
    room("Garage");
    room("Attic");
    con_headless_keys(GetParam().keys.c_str());
    screen_add_item();
    // An opened room draws its own header over the list, so its title on row 3 is enough to tell
    // which room was picked.
    if (GetParam().opened) {
        EXPECT_EQ(row(3), std::string("  ") + GetParam().opened);
        return;
    }
    EXPECT_EQ(row(3), "  ADD AN ITEM - which room is it in?");
    EXPECT_EQ(row(6), "   1. Kitchen");
    EXPECT_EQ(row(7), "   2. Garage");
    EXPECT_EQ(row(8), "   3. Attic");
    EXPECT_EQ(text_attr(8), LIGHT_GREY);
    EXPECT_EQ(row(9), "");
    EXPECT_TRUE(row(10).starts_with("  Room number, or Enter to cancel:")) << row(10);
    EXPECT_EQ(con_headless_attr(10, 2), LIGHT_CYAN);
    EXPECT_EQ(row(11), "") << "no message";
}

// The second Enter in the last cases is for the room screen that opens. Esc drops the 2 already
// typed. The number is read as atoi reads it, so a leading blank, a plus sign or a letter after
// the digit still picks Garage, while x gives 0 and picks nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, AddItemPick,
    ::testing::Values(PickCase{"Zero", "0\r", nullptr}, PickCase{"Nine", "9\r", nullptr},
                      PickCase{"Letter", "x\r", nullptr}, PickCase{"Enter", "\r", nullptr},
                      PickCase{"Esc", "2\x1b", nullptr}, PickCase{"Two", "2\r\r", "Garage"},
                      PickCase{"BlankTwo", " 2\r\r", "Garage"}, PickCase{"TwoLetter", "2b\r\r", "Garage"},
                      PickCase{"PlusTwo", "+2\r\r", "Garage"}, PickCase{"Three", "3\r\r", "Attic"}),
    CaseName());

TEST_F(ScreenTest, AddItemWithThirtyTwoRoomsScrolls) {
    for (int i = 1; i <= 32; ++i) room(("Room " + std::to_string(i)).c_str());
    con_headless_keys("\r");
    screen_add_item();
    // The list scrolled: the header is gone and the last rooms stand above the prompt.
    EXPECT_EQ(find_row("  ADD AN ITEM - which room is it in?"), -1);
    // Unscrolled, the rooms would fill rows 6 to 37, with a blank row 38 and the prompt on 39.
    // Enter moves the cursor to row 40, and as the last row is 24 the screen has scrolled by 16:
    // room 32 goes from 37 to 21 and the prompt from 39 to 23.
    EXPECT_EQ(row(20), "  31. Room 31");
    EXPECT_EQ(row(21), "  32. Room 32");
    EXPECT_EQ(row(22), "");
    EXPECT_EQ(row(23), "  Room number, or Enter to cancel:");
}

}  // namespace
