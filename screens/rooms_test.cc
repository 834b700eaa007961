/*
 * Plays queued keys through the rooms list, the room screen and the item screen, then checks what
 * is left on the screen, in the Book and in the data file. The keys are queued before a screen
 * function is called, because it returns only once its input leads out of it; a sequence therefore
 * has to carry the pause keys and the way out as well. RoomsTest supplies a small Book whose room
 * and item indexes the tests rely on, and two parameterized classes run one key sequence per case
 * over it. A missing data file means that nothing was saved.
 */
#include <cstring>
#include <vector>

#include "screens/item.h"
#include "screens/room.h"
#include "screens/rooms.h"
#include "tests/screen_fixture.h"

namespace {

// Garage holds a NOT VALUED rake and a drill worth 1,299.99; garage (small g)
// is another room; Kitchen has an item with a 20-character category.
class RoomsTest : public ScreenTest {
protected:
    // The order fixes the indexes the tests pass in: rooms 0 to 2, then Rake 0, Hose 1, Drill 2
    // and Lamp 3. Hose stands between Garage's two items on purpose of the numbering: Drill is
    // number 2 in Garage's list and also index 2 in the Book, while Rake is number 1 at index 0.
    void SetUp() override {
        ScreenTest::SetUp();
        room("Garage");
        room("garage");
        room("Kitchen");
        item("Garage", "Rake", "Tools", NOT_VALUED);
        item("garage", "Hose", "Garden", 500, "H-1", "", "green");
        item("Garage", "Drill", "Tools", 129999, "DR-77", "2023-04-10", "cordless");
        item("Kitchen", "Lamp", "Twenty-char category", 500);
    }
};

// Garage's total is the drill's value alone, although the rake counts among its 2 items. Row 9 is
// empty because the prompt begins with a line end of its own.
TEST_F(RoomsTest, RoomsListLinesAndPrompt) {
    con_headless_keys("\r");
    screen_rooms();
    EXPECT_EQ(row(3), "  ROOMS - pick a room to walk through it");
    EXPECT_EQ(row(6), "   1. Garage                        2 items  ($1,299.99 valued)");
    EXPECT_EQ(row(7), "   2. garage                        1 items  ($5.00 valued)");
    EXPECT_EQ(row(8), "   3. Kitchen                       1 items  ($5.00 valued)");
    EXPECT_EQ(text_attr(6), LIGHT_GREY);
    EXPECT_EQ(row(9), "");
    EXPECT_EQ(row(10), "  Room number, or Enter to go back:");
    EXPECT_EQ(text_attr(10), LIGHT_CYAN);
}

// With no rooms, 5 is above a room_count of 0, so it opens nothing and the list is drawn again;
// Esc then makes con_read_line return non-zero, which ends the loop.
TEST_F(ScreenTest, RoomsListWithNoRoomsStillAsks) {
    con_headless_keys("5\r");
    con_headless_key(27);
    screen_rooms();
    EXPECT_EQ(row(6), "  No rooms yet. Add one from the main menu first.");
    EXPECT_EQ(row(7), "");
    EXPECT_EQ(row(8), "  Room number, or Enter to go back:");
}

// Hose is left out because room names are compared exactly, case included. The yellow of the NOT
// VALUED line must not run on into the drill's line, and the console must be back in light grey at
// the end.
TEST_F(RoomsTest, RoomScreenListsOnlyItsOwnItemsWithTotals) {
    con_headless_keys("\r");
    screen_room(0);
    EXPECT_EQ(row(3), "  Garage");
    EXPECT_EQ(text_attr(3), LIGHT_CYAN);
    EXPECT_EQ(row(6), "   1. Rake                                 Tools          NOT VALUED");
    EXPECT_EQ(text_attr(6), YELLOW);
    EXPECT_EQ(row(7), "   2. Drill                                Tools          $1,299.99");
    EXPECT_EQ(text_attr(7), LIGHT_GREY);
    EXPECT_EQ(row(8), "");
    EXPECT_EQ(row(9), "  Room total: 2 items, 1 valued, 1 not valued, valued total $1,299.99");
    EXPECT_EQ(row(10), "");
    EXPECT_EQ(row(11), "  Type an item number to open it, A to add an item here,");
    EXPECT_EQ(text_attr(11), LIGHT_GREY);
    EXPECT_EQ(row(12), "  or Enter to go back:");
    EXPECT_EQ(text_attr(12), LIGHT_CYAN);
    EXPECT_EQ(con_attr, LIGHT_GREY);
}

// The category column is padded to 14 characters but never cut, so a category of 20 moves the
// value 20 - 14 = 6 columns to the right.
TEST_F(RoomsTest, LongCategoryPushesValueRight) {
    con_headless_keys("\r");
    screen_room(2);
    EXPECT_EQ(row(6), "   1. Lamp                                 Twenty-char category $5.00");
    EXPECT_EQ(row(6).size(), std::string("   2. Drill                                Tools          $5.00").size() + 6);
}

// Esc leaves the room just as an empty answer does, and the totals are still printed, as zeros.
TEST_F(ScreenTest, EmptyRoomSaysNothingRecorded) {
    room("Attic");
    con_headless_key(27);
    screen_room(0);
    EXPECT_EQ(row(6), "  Nothing recorded in this room yet.");
    EXPECT_EQ(row(7), "");
    EXPECT_EQ(row(8), "  Room total: 0 items, 0 valued, 0 not valued, valued total $0.00");
}

// Answers at a room's screen. Each sequence ends back at the room, then Enter.
struct AnswerCase {
    const char* what;
    std::string keys;
    int16_t items_after;        // the Book's item count afterwards
    const char* deleted;        // the item that an opened item screen deleted, or ""
    const char* added;          // the item added through the form, or ""
};

class RoomAnswers : public RoomsTest, public ::testing::WithParamInterface<AnswerCase> {};

// Six Enters close the six fields: name, category, value, serial, date and note. All but the name
// stay empty.
const std::string ADD_LAMP = "Lamp2\r\r\r\r\r\r" "k";  // the form, then the pause key
const std::string DELETE = "dyk";                      // item screen: delete, yes, the pause key

TEST_P(RoomAnswers, OpenAddOrRedraw) {
    const AnswerCase& t = GetParam();
    // The added Enter is the empty answer that leaves the room screen once the case's own keys are
    // used up.
    con_headless_keys((t.keys + "\r").c_str());
    screen_room(0);
    EXPECT_EQ(book().item_count, t.items_after);
    if (*t.deleted) {
        EXPECT_EQ(book_find_item(book(), "Garage", t.deleted), -1) << t.deleted;
    }
    if (*t.added) {
        int16_t i = book_find_item(book(), "Garage", t.added);
        ASSERT_GE(i, 0);
        EXPECT_EQ(book().item_records[i].valued, 0) << "a new item starts NOT VALUED";
    }
    bool changed = *t.deleted || *t.added;
    // The fixture itself writes no data file, so its presence shows that the screen saved.
    EXPECT_EQ(read_file(DATA_FILE_NAME) != "<missing>", changed) << "saved exactly when the Book changed";
    EXPECT_EQ(row(3), "  Garage") << "back at the room";
}

// The Book starts with 4 items, so an add gives 5 and a delete 3. Only the first letter of an
// answer decides about adding, which is why Attic opens the form. 3 is out of range because the
// limit is the 2 items listed for Garage, not the 4 in the Book. A cancelled form returns to the
// room without a pause, so that case has no pause key.
INSTANTIATE_TEST_SUITE_P(
    Answers, RoomAnswers,
    ::testing::Values(AnswerCase{"SmallA", "a\r" + ADD_LAMP, 5, "", "Lamp2"},
                      AnswerCase{"CapitalA", "A\r" + ADD_LAMP, 5, "", "Lamp2"},
                      AnswerCase{"AtticCutToAtti", "Attic\r" + ADD_LAMP, 5, "", "Lamp2"},
                      AnswerCase{"AddCancelledWithEsc", "a\r\x1b", 4, "", ""},
                      AnswerCase{"TwoXOpensSecond", "2x\r" + DELETE, 3, "Drill", ""},
                      AnswerCase{"LeadingBlank", " 2\r" + DELETE, 3, "Drill", ""},
                      AnswerCase{"OneOpensFirst", "1\r" + DELETE, 3, "Rake", ""},
                      AnswerCase{"ZeroRedraws", "0\r", 4, "", ""},
                      AnswerCase{"MinusOneRedraws", "-1\r", 4, "", ""},
                      AnswerCase{"ThreeIsOutOfRange", "3\r", 4, "", ""},
                      AnswerCase{"LettersRedraw", "xy\r", 4, "", ""}),
    CaseName());

// The new item goes to the end of the Book, index 4, but is number 3 in Garage's list. The typed
// 12.50 is stored as 1250 cents, and an item without a value is written as NV.
TEST_F(RoomsTest, AddedItemSavedAndListedLast) {
    con_headless_keys("a\rLamp2\rLight\r12.50\r\r\r\rk\r");
    screen_room(0);
    EXPECT_EQ(row(8), "   3. Lamp2                                Light          $12.50");
    EXPECT_EQ(read_file(DATA_FILE_NAME),
              "HRTHOLD/1\r\nROOM Garage\r\nROOM garage\r\nROOM Kitchen\r\n"
              "ITEM Garage|Rake|Tools|NV|||\r\n"
              "ITEM garage|Hose|Garden|500|H-1||green\r\n"
              "ITEM Garage|Drill|Tools|129999|DR-77|2023-04-10|cordless\r\n"
              "ITEM Kitchen|Lamp|Twenty-char category|500|||\r\n"
              "ITEM Garage|Lamp2|Light|1250|||\r\n"
              "END\r\n");
}

// Saw starts as number 3; once Drill, number 2, is deleted, the list is counted afresh and Saw
// moves up to 2.
TEST_F(RoomsTest, DeletingRenumbersTheList) {
    item("Garage", "Saw", "Tools", 100);
    con_headless_keys(("2\r" + DELETE + "\r").c_str());
    screen_room(0);
    EXPECT_EQ(row(7), "   2. Saw                                  Tools          $1.00");
}

TEST_F(RoomsTest, AddToFullBookRefused) {
    while (book().item_count < MAX_ITEMS) item("Kitchen", "Cup", "", 1);
    // The refusal is gone from the screen once the room is drawn again, so this run leaves out the
    // pause key: the keys run out while the message still stands, and the child process ends with
    // the screen's text on its error output. The pattern is matched against that text.
    EXPECT_DEATH(
        {
            con_headless_keys("a\rLamp2\r\r\r\r\r\r");
            screen_room(0);
        },
        "  That item does not fit \\(full\\? bad room\\?\\) - nothing added. *\n *\n  Press any key\\.\\.\\.");
    // The death test ran in a process of its own, so the Book here is still just full. With the
    // pause key and a last Enter the same answer runs to its end, and neither the Book nor the
    // disk changes.
    con_headless_keys("a\rLamp2\r\r\r\r\r\rk\r");
    screen_room(0);
    EXPECT_EQ(book().item_count, MAX_ITEMS);
    EXPECT_EQ(read_file(DATA_FILE_NAME), "<missing>");
}

TEST_F(RoomsTest, ItemScreenFieldsAndColours) {
    con_headless_keys("b");
    screen_item(2);
    struct Line {
        int row;
        const char* text;
        int attr;
    };
    // An empty row is expected as colour 0, and the pick's row as 0xFF because it holds two
    // colours; those two are checked by column below.
    const Line lines[] = {
        {3, "  ITEM", LIGHT_CYAN},
        {6, "  Room:      Garage", LIGHT_GREY},
        {7, "  Item:      Drill", WHITE},
        {8, "  Category:  Tools", LIGHT_GREY},
        {9, "  Value:     $1,299.99", LIGHT_GREY},
        {10, "  Serial:    DR-77", LIGHT_GREY},
        {11, "  Purchased: 2023-04-10", LIGHT_GREY},
        {12, "  Note:      cordless", LIGHT_GREY},
        {13, "", 0},
        {14, "    E - edit this item", WHITE},
        {15, "    D - delete this item", WHITE},
        {16, "    B - back to the room", WHITE},
        {17, "", 0},
        {18, "  Your pick: b", 0xFF},
    };
    for (const Line& l : lines) {
        EXPECT_EQ(row(l.row), l.text) << "row " << l.row;
        EXPECT_EQ(text_attr(l.row), l.attr) << "row " << l.row;
    }
    EXPECT_EQ(con_headless_attr(18, 2), LIGHT_CYAN);
    EXPECT_EQ(con_headless_attr(18, 13), LIGHT_GREY) << "the echoed pick";
}

TEST_F(RoomsTest, ItemScreenEmptyFieldsAndNotValued) {
    con_headless_keys("B");
    screen_item(0);
    EXPECT_EQ(row(9), "  Value:     NOT VALUED");
    EXPECT_EQ(text_attr(9), YELLOW);
    EXPECT_EQ(row(10), "  Serial:    (none)");
    EXPECT_EQ(row(11), "  Purchased: (unknown)");
    EXPECT_EQ(row(12), "  Note:      (none)");
}

// Keys at the item screen of the drill (index 2).
struct ItemKeysCase {
    // value_after is looked at only when the item is still there, so the delete cases simply give
    // 0.
    const char* what;
    // Numbers rather than a string, because an extended key begins with code 0, which would end a
    // C string.
    std::vector<int> keys;
    bool deleted;
    Cents value_after;
    bool saved;
};

class ItemKeys : public RoomsTest, public ::testing::WithParamInterface<ItemKeysCase> {};

std::vector<int> keys_of(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }
// Lets a case join typed text with single key codes such as 27 for Esc; the left side is taken by
// value, so the shared constants stay as they are.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(ItemKeys, EditDeleteBack) {
    const ItemKeysCase& t = GetParam();
    for (int k : t.keys) con_headless_key(k);
    screen_item(2);
    EXPECT_EQ(book_find_item(book(), "Garage", "Drill") == -1, t.deleted);
    if (!t.deleted) {
        // An edited item keeps its place in the Book, so the drill is still at index 2.
        EXPECT_EQ(book().item_records[2].value_cents, t.value_after);
    }
    EXPECT_EQ(read_file(DATA_FILE_NAME) != "<missing>", t.saved);
}

// An Enter on an untouched field keeps its old text: two pass the name and category, 850 replaces
// the value, and the next four Enters close value, serial, date and note.
const std::vector<int> EDIT_TO_850 = keys_of("\r\r850\r\r\r\rk");  // the form, then the pause key

// After an edit or a refused delete the item screen comes back, so those cases need a b to leave;
// after a delete the pause key is the last one. Esc drops the whole form, even when the new value
// was already entered, so nothing is stored or saved.
INSTANTIATE_TEST_SUITE_P(
    Keys, ItemKeys,
    ::testing::Values(ItemKeysCase{"SmallB", {'b'}, false, 129999, false},
                      ItemKeysCase{"Esc", {27}, false, 129999, false},
                      ItemKeysCase{"OtherKeyRedraws", {'x', 0, 72, 'B'}, false, 129999, false},
                      ItemKeysCase{"SmallE", std::vector<int>{'e'} + EDIT_TO_850 + std::vector<int>{'b'}, false, 85000, true},
                      ItemKeysCase{"CapitalE", std::vector<int>{'E'} + EDIT_TO_850 + std::vector<int>{'b'}, false, 85000, true},
                      ItemKeysCase{"EditEscKeepsAll", keys_of("e850") + std::vector<int>{27, 'b'}, false, 129999, false},
                      ItemKeysCase{"EditEscLaterKeepsAll", keys_of("e\r\r850\r") + std::vector<int>{27, 'b'}, false, 129999, false},
                      ItemKeysCase{"DeleteSmallY", keys_of("dyk"), true, 0, true},
                      ItemKeysCase{"DeleteCapitalY", keys_of("DYk"), true, 0, true},
                      ItemKeysCase{"DeleteN", keys_of("dnb"), false, 129999, false},
                      ItemKeysCase{"DeleteEnter", keys_of("d\rb"), false, 129999, false},
                      ItemKeysCase{"DeleteEsc", std::vector<int>{'d', 27, 'b'}, false, 129999, false}),
    CaseName());

TEST_F(RoomsTest, DeleteQuestionInRedThenSavedAndPause) {
    con_headless_keys("dyk");
    screen_item(2);
    int q = find_row("  Delete Drill for good? (Y/N): y");
    // The rows around the question are found from q, so a question that is not on the screen has
    // to stop the test here.
    ASSERT_GT(q, 0) << screen();
    EXPECT_EQ(row(q - 1), "");
    EXPECT_EQ(con_headless_attr(q, 2), LIGHT_RED);
    EXPECT_EQ(row(q + 1), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(text_attr(q + 1), LIGHT_GREEN);
    EXPECT_EQ(row(q + 2), "");
    EXPECT_EQ(row(q + 3), "  Press any key - back to the room...");
    EXPECT_EQ(text_attr(q + 3), YELLOW);
}

// The b is pressed on the item screen drawn after the save, so row 9 shows the value read back
// from the Book, and the file holds it as 85000 cents.
TEST_F(RoomsTest, EditSavedThenItemScreenShowsNewValue) {
    con_headless_keys("e\r\r850\r\r\r\rkb");
    screen_item(2);
    EXPECT_EQ(row(9), "  Value:     $850.00");
    EXPECT_NE(read_file(DATA_FILE_NAME).find("ITEM Garage|Drill|Tools|85000|DR-77|2023-04-10|cordless\r\n"),
              std::string::npos);
}

TEST_F(RoomsTest, RoomsListOpensTheChosenRoom) {
    // Room 2 is "garage": an item added there carries that exact room name.
    con_headless_keys("2\ra\rPump\r\r\r\r\r\rk\r\r");
    // The last two Enters leave the room and then the list, which is drawn once more in between.
    // Pump has no value, so the count rises from 1 to 2 while the total stays at $5.00.
    screen_rooms();
    int16_t i = book_find_item(book(), "garage", "Pump");
    EXPECT_GE(i, 0);
    EXPECT_EQ(row(7), "   2. garage                        2 items  ($5.00 valued)");
}

}  // namespace
