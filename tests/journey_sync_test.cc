// Journeys of a book kept in two folders that a sync tool mirrors, as a
// household keeps a copy away from home: one window on each folder, and a
// sync that writes as sync tools write (a temporary file, then a rename over
// the book). Edits of different items on the two sides all stay in the book
// with no copy; the same item changed on both sides keeps the other version
// as a copy and names the item; a window with nothing new shows and reports
// what the sync brought.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

class SyncedFolders : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(book(a_), SAMPLE_BOOK);
        write_file(book(b_), SAMPLE_BOOK);
    }

    static std::string book(const ScopedTempDir& d) { return d.path("HRTHOLD.DAT"); }

    // One round of the sync: the book of from, written beside the book of to
    // under a name of its own, then renamed over it.
    static void sync(const ScopedTempDir& from, const ScopedTempDir& to) {
        write_file(to.path(".HRTHOLD.DAT.sync-tmp"), read_file(book(from)));
        ASSERT_EQ(std::rename(to.path(".HRTHOLD.DAT.sync-tmp").c_str(), book(to).c_str()), 0);
    }

    static void start(VtTerm& t, const ScopedTempDir& d) {
        ASSERT_TRUE(vt_start(t, vt_launch_in(HH_PROGRAM, d.dir)));
        ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    // Adds a room; the save says saved, with the line came (when given) above it, and keeps no copy.
    static void add_room(VtTerm& t, const std::string& name, const char* came = nullptr) {
        ASSERT_TRUE(vt_step(t, "3" + name + "\r", "Room added. Press any key...")) << name;
        EXPECT_NE(vt_find(t, SAVED), -1) << vt_text(t);
        if (came != nullptr) {
            EXPECT_EQ(vt_find(t, came), vt_find(t, SAVED) - 1) << vt_text(t);
        }
        EXPECT_EQ(vt_find(t, "kept as"), -1) << "no copy\n" << vt_text(t);
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    // Sets the note of the first item of the first room (the kettle) from the main menu.
    static void note_kettle(VtTerm& t, const std::string& note) {
        ASSERT_TRUE(vt_step(t, "1", "Room number, or Enter to go back: "));
        ASSERT_TRUE(vt_step(t, "1\r", "or Enter to go back: "));
        ASSERT_TRUE(vt_step(t, "1\r", PICK));
        ASSERT_TRUE(vt_step(t, "E\r\r\r\r\r" + note + "\r", "Press any key - back to the item..."));
    }

    static void back_to_menu(VtTerm& t) {
        ASSERT_TRUE(vt_step(t, "k", PICK));
        ASSERT_TRUE(vt_step(t, "B", "or Enter to go back: "));
        ASSERT_TRUE(vt_step(t, "\r", "Room number, or Enter to go back: "));
        ASSERT_TRUE(vt_step(t, "\r", PICK));
    }

    static void quit(VtTerm& t) {
        ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_exit(t));
    }

    static bool no_copies(const ScopedTempDir& d) {
        for (const std::string& n : d.names())
            if (n.rfind("HRTHOLD.0", 0) == 0 || n.rfind("HRTHOLD.9", 0) == 0) return false;
        return true;
    }

    ScopedTempDir a_{"hh-sync-a"};
    ScopedTempDir b_{"hh-sync-b"};
};

// Each window adds its rooms and the sync carries every save across: every
// room of both stays in the book, on both sides, and no copy is made.
TEST_F(SyncedFolders, EditsOfBothWindowsStayInTheBook) {
    VtTerm a, b;
    start(a, a_);
    start(b, b_);
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        add_room(a, "A room " + std::to_string(round));
        sync(a_, b_);
        add_room(b, "B room " + std::to_string(round), "  HRTHOLD.DAT was changed elsewhere: 1 room brought in.");
        sync(b_, a_);
    }
    note_kettle(a, "Blue");
    back_to_menu(a);
    sync(a_, b_);
    quit(a);
    quit(b);
    const std::string book_a = read_file(book(a_));
    EXPECT_EQ(book_a, read_file(book(b_)));
    for (int round = 1; round <= 4; ++round) {
        EXPECT_NE(book_a.find("ROOM A room " + std::to_string(round) + "\r\n"), std::string::npos) << book_a;
        EXPECT_NE(book_a.find("ROOM B room " + std::to_string(round) + "\r\n"), std::string::npos) << book_a;
    }
    EXPECT_NE(book_a.find("|Blue\r\n"), std::string::npos) << book_a;
    EXPECT_TRUE(no_copies(a_)) << ::testing::PrintToString(a_.names());
    EXPECT_TRUE(no_copies(b_));
}

// The kettle's note changed on both sides: this window's note is written,
// the other version is kept whole as a copy, and the kettle is named.
TEST_F(SyncedFolders, SameItemChangedOnBothSidesKeepsTheOtherVersionAndNamesIt) {
    VtTerm a, b;
    start(a, a_);
    start(b, b_);
    note_kettle(a, "Blue");
    back_to_menu(a);
    note_kettle(b, "Red");
    back_to_menu(b);
    const std::string theirs = read_file(book(a_));
    sync(a_, b_);
    add_room(a, "Hall");  // nothing of b's has come to a yet
    ASSERT_TRUE(vt_step(b, "3Loft\r", "Room added. Press any key..."));
    EXPECT_NE(vt_find(b, "  Changed on both sides: Kettle"), -1) << vt_text(b);
    EXPECT_NE(vt_find(b, "  Another program changed HRTHOLD.DAT - its version is kept as HRTHOLD.001."), -1)
        << vt_text(b);
    EXPECT_NE(vt_find(b, SAVED), -1) << vt_text(b);
    ASSERT_TRUE(vt_step(b, "k", PICK));
    quit(a);
    quit(b);
    EXPECT_EQ(read_file(b_.path("HRTHOLD.001")), theirs);
    const std::string merged = read_file(book(b_));
    EXPECT_NE(merged.find("|Red\r\n"), std::string::npos) << merged;
    EXPECT_NE(merged.find("ROOM Loft\r\n"), std::string::npos) << merged;
}

// A window left at the menu with nothing new takes in what the sync brings:
// its totals and its report count the new item.
TEST_F(SyncedFolders, WindowWithNothingNewShowsAndReportsWhatCameIn) {
    VtTerm a;
    start(a, a_);
    std::string other = SAMPLE_BOOK;
    other.insert(other.find("END\r\n"), "ITEM Garage|Ladder|Tools|9900|||\r\n");
    write_file(book(b_), other);
    sync(b_, a_);
    ASSERT_TRUE(vt_step(a, "4", "Press any key"));
    EXPECT_NE(vt_find(a, "  WHOLE HOUSE: 3 items"), -1) << vt_text(a);
    ASSERT_TRUE(vt_step(a, "k", PICK));
    ASSERT_TRUE(vt_step(a, "6", "Send it to the printer on LPT1 now? (Y/N): "));
    EXPECT_NE(read_file(a_.path("REPORT.TXT")).find("Ladder"), std::string::npos);
    ASSERT_TRUE(vt_step(a, "N", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(a, "k", PICK));
    quit(a);
    EXPECT_EQ(read_file(book(a_)), other) << "taken in, and nothing written over it";
    EXPECT_TRUE(no_copies(a_)) << ::testing::PrintToString(a_.names());
}

}  // namespace
