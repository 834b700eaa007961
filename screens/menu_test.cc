#include <cerrno>
#include <cstdio>

#include "screens/menu.h"
#include "storage/replace.h"
#include "tests/screen_fixture.h"

namespace {

class MenuTest : public ScreenTest {};

TEST_F(MenuTest, SplashRowsAndColours) {
    con_headless_keys("k");
    screen_splash();
    for (int r = 1; r <= 5; ++r) {
        std::string s = row(r);
        SCOPED_TRACE("banner row " + std::to_string(r));
        EXPECT_EQ(s.substr(0, 4), "    ");
        EXPECT_LE(s.size(), 75u);
        EXPECT_EQ(con_headless_char(r, 4), 219) << "each row starts its first letter in column 4";
        for (char c : s) EXPECT_TRUE(c == ' ' || static_cast<unsigned char>(c) == 219);
    }
    const int banner_colours[5] = {LIGHT_CYAN, LIGHT_BLUE, CYAN, CYAN, LIGHT_BLUE};
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(text_attr(r), banner_colours[r - 1]) << "banner row " << r;
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(6), "");

    struct Line {
        int row;
        const char* text;
        int attr;
    };
    const Line lines[] = {
        {7, "        H E A R T H O L D", WHITE},
        {8, "        H O M E   I N V E N T O R Y", YELLOW},
        {9, "", 0},
        {10, "  Walk your house room by room. Write down what you own -", LIGHT_GREY},
        {11, "  what it cost, its serial number, when you bought it.", LIGHT_GREY},
        {12, "  Then print the report your insurance agent wishes you had.", LIGHT_GREY},
        {13, "", 0},
        {14, "  BRELLIN STUDIOS - \"Quiet records for busy houses\"", LIGHT_CYAN},
        {15, "", 0},
        {16, "  Your inventory lives in HRTHOLD.DAT, right here in this", LIGHT_GREY},
        {17, "  folder - a plain text file you can read in any DOS editor.", LIGHT_GREY},
        {18, "  An item with no value counts as NOT VALUED - never as zero.", LIGHT_GREY},
        {19, "", 0},
        {20, "  Press any key for the main menu...", YELLOW},
    };
    for (const Line& l : lines) {
        EXPECT_EQ(row(l.row), l.text) << "row " << l.row;
        EXPECT_EQ(text_attr(l.row), l.attr) << "row " << l.row;
    }
}

struct SummaryCase {
    const char* what;
    bool filled;
    const char* line6;
    const char* line7;
};

class MenuSummary : public ScreenTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(MenuSummary, DrawsSummaryEntriesAndPrompt) {
    if (GetParam().filled) {
        room("Kitchen");
        room("Garage");
        item("Kitchen", "Kettle", "Appliances", 1000);
        item("Garage", "Rake", "Tools", NOT_VALUED);
        item("Garage", "Gloves", "Tools", 250);
    }
    screen_menu_draw();
    EXPECT_EQ(row(3), "  MAIN MENU");
    EXPECT_EQ(row(6), GetParam().line6);
    EXPECT_EQ(row(7), GetParam().line7);
    EXPECT_EQ(text_attr(6), LIGHT_GREY);
    EXPECT_EQ(row(8), "");
    const char* entries[8] = {
        "    1 - BROWSE ROOMS & ITEMS", "    2 - ADD AN ITEM", "    3 - ADD A ROOM",
        "    4 - TOTALS",               "    5 - SEARCH",      "    6 - THE INSURANCE REPORT (printable)",
        "    7 - ABOUT",                "    8 - SAVE & QUIT",
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(row(9 + i), entries[i]);
        EXPECT_EQ(con_headless_attr(9 + i, 4), YELLOW) << "key of entry " << i + 1;
        EXPECT_EQ(con_headless_attr(9 + i, 6), LIGHT_GREY) << "label of entry " << i + 1;
    }
    EXPECT_EQ(row(17), "");
    EXPECT_EQ(row(18), "  Your pick:");
    EXPECT_EQ(text_attr(18), LIGHT_CYAN);
    EXPECT_EQ(con_headless_cursor_row(), 18);
    EXPECT_EQ(con_headless_cursor_col(), 13);
    EXPECT_EQ(con_attr, LIGHT_GREY);
}

INSTANTIATE_TEST_SUITE_P(
    Books, MenuSummary,
    ::testing::Values(SummaryCase{"Empty", false, "  The house so far: 0 items in 0 rooms - $0.00 valued,",
                                  "  0 not valued (counted as NOT VALUED, never as zero)."},
                      SummaryCase{"TwoRoomsThreeItems", true, "  The house so far: 3 items in 2 rooms - $12.50 valued,",
                                  "  1 not valued (counted as NOT VALUED, never as zero)."}),
    CaseName());

// The menu loop with keys that open no screen: each sequence must end in the
// quit screen, with the Book saved and the screen left blank.
struct LoopCase {
    const char* what;
    std::vector<int> keys;  // after the splash key; the quit pause key follows
};

class MenuLoop : public ScreenTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(MenuLoop, QuitsSavedAndBlank) {
    con_headless_keys("s");
    for (int k : GetParam().keys) con_headless_key(k);
    con_headless_keys("q");
    screen_main_menu();
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nEND\r\n");
    for (int r = 0; r < 25; ++r) {
        EXPECT_EQ(row(r), "") << "row " << r;
        for (int c = 0; c < 80; ++c) ASSERT_EQ(con_headless_attr(r, c), LIGHT_GREY) << r << "," << c;
    }
    EXPECT_EQ(con_headless_cursor_row(), 0);
    EXPECT_EQ(con_headless_cursor_col(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuLoop,
    ::testing::Values(LoopCase{"Eight", {'8'}}, LoopCase{"Esc", {27}},
                      LoopCase{"UnknownKeysRedraw", {'x', '9', '0', ' ', 13, '8'}},
                      // An extended key: the 0 redraws, its second code is the next pick.
                      LoopCase{"ExtendedKeyThenEight", {0, 72, '8'}},
                      LoopCase{"ExtendedKeyWhoseCodeIsEight", {0, '8'}}),
    CaseName());

// Ctrl-C at any key wait goes back from every screen to the quit screen,
// changing nothing on the way (a form is cancelled, a question answered no),
// and the quit ends as the quit entry does. Keys queued after it are read by
// the quit screen's pause, not by the screens left on the way.
struct CtrlCCase {
    const char* what;
    const char* keys;  // from the splash on, up to the Ctrl-C
};

class CtrlCWayOut : public ScreenTest, public ::testing::WithParamInterface<CtrlCCase> {};

TEST_P(CtrlCWayOut, LeavesThroughTheQuitScreenChangingNothing) {
    room("Kitchen");
    item("Kitchen", "Kettle", "Appliances", 2500);
    con_headless_keys(GetParam().keys);
    con_headless_ctrl_c();
    con_headless_keys("q");  // the farewell pause
    EXPECT_EQ(screen_main_menu(), 0);
    EXPECT_EQ(con_headless_keys_left(), 0);
    EXPECT_EQ(read_file(DATA_FILE_NAME),
              "HRTHOLD/1\r\nROOM Kitchen\r\nITEM Kitchen|Kettle|Appliances|2500|||\r\nEND\r\n");
    EXPECT_EQ(find_row("REPORT.TXT written."), -1);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Screens, CtrlCWayOut,
                         ::testing::Values(CtrlCCase{"Splash", ""}, CtrlCCase{"MainMenu", "s"},
                                           CtrlCCase{"RoomsList", "s1"}, CtrlCCase{"RoomScreen", "s11\r"},
                                           CtrlCCase{"ItemScreen", "s11\r1\r"}, CtrlCCase{"EditForm", "s11\r1\reBig"},
                                           CtrlCCase{"DeleteQuestion", "s11\r1\rd"},
                                           CtrlCCase{"AddItemForm", "s21\rA\rMug"}, CtrlCCase{"AddRoom", "s3Cel"},
                                           CtrlCCase{"Totals", "s4"}, CtrlCCase{"Search", "s5ket"},
                                           CtrlCCase{"About", "s7"}),
                         CaseName());

TEST_F(MenuTest, QuitSavesEvenWhenNothingChangedAndReplacesOldFile) {
    room("Attic");
    write_file(DATA_FILE_NAME, "HRTHOLD/1\r\nEND\r\n");
    file_look(DATA_FILE_NAME, book_state.known);  // as this run last wrote it
    con_headless_keys("q");
    screen_quit();
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nROOM Attic\r\nEND\r\n");
}

// The last screen before the clear is only visible while its pause waits, so
// the quit screen is looked at through the headless console's out-of-keys dump.
TEST_F(MenuTest, QuitScreenWithFailedSaveShowsWarningAboveFarewell) {
    std::filesystem::create_directory(DATA_FILE_NAME);  // a folder in its place: the save fails
    EXPECT_DEATH(screen_quit(),
                 "  QUIT[^\n]*\n(.*\n)*  WARNING: could not save HRTHOLD.DAT! *\n"
                 "  HRTHOLD.DAT is not a plain file, so it is never replaced. *\n *\n"
                 "  BRELLIN STUDIOS - HEARTHOLD *\n"
                 "  Your house, on the record. Come back any time - *\n"
                 "  the book holds what the last save that worked wrote. *\n *\n"
                 "  Press any key - back to DOS...");
    // And the program still ends after the pause.
    con_headless_keys("q");
    screen_quit();
    EXPECT_EQ(row(0), "");
}

TEST_F(MenuTest, SaveWithMessageGreenAndRed) {
    save_with_message();
    EXPECT_EQ(row(0), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(text_attr(0), LIGHT_GREEN);
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nEND\r\n");
    EXPECT_EQ(con_attr, LIGHT_GREY);

    file_fault = FileFault{FILE_STEP_OPEN, 0, 0, EACCES, 0};  // the folder refuses new files
    room("Hall");
    save_with_message();
    EXPECT_EQ(row(1), "  WARNING: could not save HRTHOLD.DAT!");
    EXPECT_EQ(text_attr(1), LIGHT_RED);
    EXPECT_EQ(row(2), "  This folder does not let you make new files in it.") << "the reason under it";
    EXPECT_EQ(text_attr(2), LIGHT_RED);
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nEND\r\n") << "a refused save leaves the file alone";
    EXPECT_EQ(con_attr, LIGHT_GREY);
    file_fault = FileFault{};
}

// The quit screen after a change whose save failed: the question under the
// warning; Y leaves (result 1), any other key goes back to the menu (-1).
struct QuitAnswerCase {
    const char* what;
    int key;
    int16_t result;
};

// Screen tests whose saves are made to fail through the fault seam.
class FailingSaves : public ScreenTest {
protected:
    void TearDown() override {
        file_fault = FileFault{};
        ScreenTest::TearDown();
    }
};

class QuitUnsaved : public FailingSaves, public ::testing::WithParamInterface<QuitAnswerCase> {};

TEST_P(QuitUnsaved, AsksBeforeLeavingChangesOnNoDisk) {
    write_file(DATA_FILE_NAME, "HRTHOLD/1\r\nEND\r\n");
    file_look(DATA_FILE_NAME, book_state.known);                           // as the start-up read it
    file_fault = FileFault{FILE_STEP_OPEN, 0, 1, ENOSPC, 0};  // every save fails
    room("Den");
    save_with_message();
    EXPECT_EQ(book_state.news, 1);

    con_headless_start();
    con_headless_key(GetParam().key);
    if (GetParam().result == 1) con_headless_keys("k");
    EXPECT_EQ(screen_quit(), GetParam().result);
    if (GetParam().result == 1) {
        EXPECT_EQ(row(6), "") << "the farewell, the pause and the clear";
    } else {
        EXPECT_EQ(row(6), "  WARNING: could not save HRTHOLD.DAT!");
        EXPECT_EQ(row(7), "  The disk is full.");
        EXPECT_EQ(row(8), "  Changes that could not be saved are lost if you leave now.");
        EXPECT_EQ(text_attr(8), LIGHT_RED);
        EXPECT_EQ(row(9).rfind("  Leave without them? (Y/N):", 0), 0u) << row(9);
        EXPECT_EQ(con_headless_attr(9, 2), LIGHT_RED);
        EXPECT_EQ(find_row("  BRELLIN STUDIOS - HEARTHOLD"), -1) << "no farewell";
    }
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nEND\r\n") << "the file stays as it was";
    EXPECT_EQ(book_state.news, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitUnsaved,
                         ::testing::Values(QuitAnswerCase{"SmallY", 'y', 1}, QuitAnswerCase{"CapitalY", 'Y', 1},
                                           QuitAnswerCase{"N", 'n', -1}, QuitAnswerCase{"Enter", 13, -1},
                                           QuitAnswerCase{"Esc", 27, -1}, QuitAnswerCase{"OtherLetter", 'x', -1}),
                         CaseName());

TEST_F(FailingSaves, BackToTheMenuAndAQuitThatSavesEndsWithZero) {
    file_fault = FileFault{FILE_STEP_OPEN, 0, 1, ENOSPC, 0};
    room("Den");
    save_with_message();
    con_headless_keys("n");
    EXPECT_EQ(screen_quit(), -1);
    file_fault = FileFault{};  // the user freed some space
    con_headless_keys("k");
    EXPECT_EQ(screen_quit(), 0);
    EXPECT_EQ(book_state.news, 0);
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nROOM Den\r\nEND\r\n");
}

TEST_F(FailingSaves, TheMenuLoopAsksAtEveryQuitAndEndsWithOneOnYes) {
    file_fault = FileFault{FILE_STEP_OPEN, 0, 1, ENOSPC, 0};
    room("Den");
    save_with_message();
    con_headless_keys("s8n");     // splash; quit; back to the menu
    con_headless_key(27);         // quit again with ESC
    con_headless_keys("yk");      // leave without the change; the farewell pause
    EXPECT_EQ(screen_main_menu(), 1);
    EXPECT_EQ(read_file(DATA_FILE_NAME), "<missing>");
}

// Ctrl-C with a change on no disk asks the quit question: N goes back to the
// menu, where keys are read again; Y leaves with 1.
TEST_F(FailingSaves, CtrlCAsksFirstWhenAChangeIsOnNoDisk) {
    file_fault = FileFault{FILE_STEP_OPEN, 0, 1, ENOSPC, 0};
    room("Den");
    save_with_message();
    con_headless_keys("s1");  // the splash; the rooms list
    con_headless_ctrl_c();
    con_headless_keys("n3Cel");  // back to the menu; adding a room
    con_headless_ctrl_c();
    con_headless_keys("yk");  // leave without the change; the farewell pause
    EXPECT_EQ(screen_main_menu(), 1);
    EXPECT_EQ(con_headless_keys_left(), 0);
    EXPECT_EQ(book().room_count, 1);
    EXPECT_EQ(read_file(DATA_FILE_NAME), "<missing>");
}

// A failed quit save with nothing on no disk ends as before: warning, farewell, 0.
struct NothingUnsavedCase {
    const char* what;
    bool change_saved;  // a change was made and saved before the saves began to fail
};

class QuitNothingUnsaved : public FailingSaves, public ::testing::WithParamInterface<NothingUnsavedCase> {};

TEST_P(QuitNothingUnsaved, EndsAtOnceWithZero) {
    if (GetParam().change_saved) {
        room("Den");
        save_with_message();
        // Removed outside: the quit's save has something to write again.
        std::remove(DATA_FILE_NAME);
    }
    file_fault = FileFault{FILE_STEP_OPEN, 0, 1, ENOSPC, 0};
    con_headless_start();
    EXPECT_DEATH(screen_quit(),
                 "  WARNING: could not save HRTHOLD.DAT! *\n  The disk is full. *\n *\n  BRELLIN STUDIOS - HEARTHOLD");
    con_headless_keys("k");  // the farewell pause and nothing more
    EXPECT_EQ(screen_quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuitNothingUnsaved,
                         ::testing::Values(NothingUnsavedCase{"NothingChanged", false},
                                           NothingUnsavedCase{"EveryChangeSaved", true}),
                         CaseName());

// Another program's version that loads whole is merged, and the save says
// what it brought in and names each item changed differently on both sides
// (this window's side is written; the other version is kept as a copy).
TEST_F(MenuTest, SaveSaysWhatAMergeBroughtInAndNamesConflicts) {
    room("Den");
    Item lamp{};
    std::snprintf(lamp.room, sizeof lamp.room, "Den");
    std::snprintf(lamp.name, sizeof lamp.name, "Lamp");
    ASSERT_EQ(book_add_item(*the_book, lamp), 0);
    save_with_message();
    write_file(DATA_FILE_NAME, "HRTHOLD/1\r\nROOM Den\r\nROOM Attic\r\nITEM Den|Lamp||NV|||\r\n"
                               "ITEM Attic|Trunk||NV|||\r\nEND\r\n");
    room("Hall");
    save_with_message();
    EXPECT_EQ(row(1), "  HRTHOLD.DAT was changed elsewhere: 1 item and 1 room brought in.");
    EXPECT_EQ(text_attr(1), YELLOW);
    EXPECT_EQ(row(2), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>") << "nothing in conflict: no copy";
    EXPECT_EQ(the_book->room_count, 3);
    EXPECT_EQ(the_book->item_count, 2);

    // The lamp changed on both sides: this window's note is written, the other version kept.
    const std::string other = "HRTHOLD/1\r\nROOM Den\r\nROOM Hall\r\nROOM Attic\r\nITEM Den|Lamp|Light|NV|||\r\n"
                              "ITEM Attic|Trunk||NV|||\r\nEND\r\n";
    write_file(DATA_FILE_NAME, other);
    std::snprintf(the_book->item_records[0].note, sizeof the_book->item_records[0].note, "by the sofa");
    con_clear();
    save_with_message();
    EXPECT_EQ(row(0), "  Changed on both sides: Lamp");
    EXPECT_EQ(row(1), "  Another program changed HRTHOLD.DAT - its version is kept as HRTHOLD.001.");
    EXPECT_EQ(row(2), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(read_file("HRTHOLD.001"), other);
    EXPECT_STREQ(the_book->item_records[0].note, "by the sofa");
}

// A version the writer would not write back whole (a line after END) is
// never merged: it is kept as a copy, named in yellow.
TEST_F(MenuTest, SaveNamesTheCopyOfAFileChangedOutsideInYellow) {
    room("Den");
    save_with_message();
    const std::string outside = "HRTHOLD/1\r\nROOM Attic\r\nEND\r\nnote\r\n";
    write_file(DATA_FILE_NAME, outside);
    save_with_message();
    EXPECT_EQ(row(1), "  Another program changed HRTHOLD.DAT - its version is kept as HRTHOLD.001.");
    EXPECT_EQ(text_attr(1), YELLOW);
    EXPECT_EQ(row(2), "  Saved to HRTHOLD.DAT.");
    EXPECT_EQ(read_file("HRTHOLD.001"), outside);
    EXPECT_EQ(read_file(DATA_FILE_NAME), "HRTHOLD/1\r\nROOM Den\r\nEND\r\n");

    // Every copy name taken: the next outside change cannot be kept.
    for (int n = 2; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "HRTHOLD.%03d", n);
        write_file(name, "mine");
    }
    const std::string again = "HRTHOLD/1\r\nROOM Loft\r\nEND\r\nnote\r\n";
    write_file(DATA_FILE_NAME, again);
    save_with_message();
    EXPECT_EQ(row(3), "  Another program changed HRTHOLD.DAT, and no copy of it could be made.");
    EXPECT_EQ(text_attr(3), YELLOW);
    EXPECT_EQ(row(4), "  WARNING: could not save HRTHOLD.DAT!");
    EXPECT_EQ(read_file(DATA_FILE_NAME), again) << "the outside version stays";
    EXPECT_EQ(book_state.news, 1);
}

}  // namespace
