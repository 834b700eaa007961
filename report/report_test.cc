/*
 * Writes reports into a temporary folder and compares the files with the expected text, byte for
 * byte for the small books and by searching for key passages in the largest one. Each test starts
 * from a cleared Book, fills it through add, and calls report_write. The wording, the CR LF ends
 * and the order of lines are all pinned, so a change to the report layout must be made here too.
 */
#include "report/report.h"
#include "tests/test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A refused item fails the test, but ASSERT_EQ leaves only this helper, so the calling test
// continues with a smaller book.
void add(Book& b, const char* room, const char* name, const char* category, Cents cents, const char* serial,
         const char* purchased, const char* note) {
    ASSERT_EQ(book_add_item(b, test_item(room, name, category, cents, serial, purchased, note)), 0);
}

struct ReportTest : ::testing::Test {
    ScopedTempDir tmp{"hh-report"};
    std::unique_ptr<Book> owned = std::make_unique<Book>();
    Book& b = *owned;
    void SetUp() override { book_clear(b); }
    // Returns a temporary string; the c_str() taken from it is valid only until the end of the
    // calling expression.
    std::string at(const char* name) const { return tmp.path(name); }
};

// With no rooms the two rules stand next to each other, and the house total is still printed with
// zeros.
TEST_F(ReportTest, EmptyBookGivesSevenLines) {
    ASSERT_EQ(report_write(b, at("r.txt").c_str()), 0);
    EXPECT_EQ(read_file(at("r.txt")),
              "HEARTHOLD - HOME INVENTORY REPORT\r\n"
              "Brellin Studios\r\n"
              "==================================================\r\n"
              "==================================================\r\n"
              "WHOLE HOUSE: 0 items, 0 valued, 0 not valued, valued total $0.00\r\n"
              "Not valued items are counted above as NOT VALUED and are\r\n"
              "never included in any total.\r\n");
}

// Items are added with the rooms mixed, yet come out grouped in room order and, within a room, in
// the order added. Skis has a date but no serial, so its line says (none); Rake has neither and
// gets no such line. The house total is 85000 + 129999 = 214999 cents, with Rake counted as valued
// at zero.
TEST_F(ReportTest, SmallBookByteForByte) {
    book_add_room(b, "Kitchen");
    book_add_room(b, "Attic");  // no items
    book_add_room(b, "Garage");
    add(b, "Kitchen", "Fridge", "Appliances", 85000, "SN-1", "", "");
    add(b, "Garage", "Skis", "", 129999, "", "2020-01-02", "Old|worn");
    add(b, "Kitchen", "Skillet", "Kitchenware", NOT_VALUED, "", "", "Grandma's");
    add(b, "Garage", "Rake", "Tools", 0, "", "", "");
    add(b, "Garage", "Box", "Tools", NOT_VALUED, "", "", "");
    const std::string expected =
        "HEARTHOLD - HOME INVENTORY REPORT\r\n"
        "Brellin Studios\r\n"
        "==================================================\r\n"
        "Room: Kitchen\r\n"
        "  Fridge [Appliances] $850.00\r\n"
        "    Serial SN-1 - Purchased (unknown)\r\n"
        "  Skillet [Kitchenware] NOT VALUED\r\n"
        "    Note: Grandma's\r\n"
        "  Room total: 2 items, 1 valued, 1 not valued, valued total $850.00\r\n"
        "Room: Attic\r\n"
        "  Room total: 0 items, 0 valued, 0 not valued, valued total $0.00\r\n"
        "Room: Garage\r\n"
        "  Skis [] $1,299.99\r\n"
        "    Serial (none) - Purchased 2020-01-02\r\n"
        "    Note: Old|worn\r\n"
        "  Rake [Tools] $0.00\r\n"
        "  Box [Tools] NOT VALUED\r\n"
        "  Room total: 3 items, 2 valued, 1 not valued, valued total $1,299.99\r\n"
        "==================================================\r\n"
        "WHOLE HOUSE: 5 items, 3 valued, 2 not valued, valued total $2,149.99\r\n"
        "Not valued items are counted above as NOT VALUED and are\r\n"
        "never included in any total.\r\n";
    ASSERT_EQ(report_write(b, at("r.txt").c_str()), 0);
    EXPECT_EQ(read_file(at("r.txt")), expected);
    // A second run replaces the file whole with the same bytes.
    std::ofstream(at("r2.txt"), std::ios::binary) << std::string(5000, 'x');
    // The old file of 5000 characters is longer than the report, so any tail left behind would
    // break the comparison.
    ASSERT_EQ(report_write(b, at("r2.txt").c_str()), 0);
    EXPECT_EQ(read_file(at("r2.txt")), expected);
}

// Fills each text field to its limit for MAX_ITEMS items, so a line buffer or a total capacity
// that is too small makes report_write return -1.
TEST_F(ReportTest, LargestBookSumsExactly) {
    char room[ROOM_NAME_MAX + 1];
    std::memset(room, 'R', ROOM_NAME_MAX);
    room[ROOM_NAME_MAX] = '\0';
    book_add_room(b, room);
    std::string name(ITEM_NAME_MAX, 'n'), cat(CATEGORY_MAX, 'c'), serial(SERIAL_MAX, 's'), note(NOTE_MAX, 'o');
    for (int i = 0; i < MAX_ITEMS; ++i) {
        add(b, room, name.c_str(), cat.c_str(), 2000000099, serial.c_str(), "2020-01-01", note.c_str());
    }
    ASSERT_EQ(report_write(b, at("r.txt").c_str()), 0);
    std::string text = read_file(at("r.txt"));
    EXPECT_NE(text.find("  " + name + " [" + cat + "] $20,000,000.99\r\n    Serial " + serial +
                        " - Purchased 2020-01-01\r\n    Note: " + note + "\r\n"),
              std::string::npos);
    // The leading line end ties the match to the start of a line. 200 times $20,000,000.99 is
    // $4,000,000,198.00.
    EXPECT_NE(text.find("\r\nWHOLE HOUSE: 200 items, 200 valued, 0 not valued, valued total $4,000,000,198.00\r\n"),
              std::string::npos);
}

TEST_F(ReportTest, FailuresGiveMinusOne) {
    book_add_room(b, "Kitchen");
    EXPECT_EQ(report_write(b, at("no/such/folder.txt").c_str()), -1);
    EXPECT_EQ(report_write(b, tmp.dir.c_str()), -1);  // a folder
    // Not every system has this device, so the check is skipped where it is absent or not
    // writable.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(report_write(b, "/dev/full"), -1);  // every write fails: disk full
    }
}

}  // namespace
