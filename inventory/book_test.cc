/*
 * Checks the room and item operations on a Book against expected indices, counts and refusals.
 * Tests that need a Book get a new one from the fixture, filled with garbage bytes and then
 * cleared, so a result that relied on zeroed slots would show up. Rooms are added before items,
 * because an item is refused unless its room already exists. Many expected values are positions,
 * so they depend on the order of the earlier calls in the same test.
 */
#include "inventory/book.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Value-initialises the item first, so texts without a parameter here (category, serial,
// purchased) are empty strings. The copies are unbounded: room may have at most 28 characters,
// name 36 and note 48.
Item make_item(const char* room, const char* name, int16_t valued = 1, Cents cents = 100, const char* note = "") {
    Item it{};
    std::strcpy(it.room, room);
    std::strcpy(it.name, name);
    it.valued = valued;
    it.value_cents = cents;
    std::strcpy(it.note, note);
    return it;
}

// Keeps the Book on the heap and lets tests write b. The reference binds to *owned, so owned must
// stay declared before b.
struct BookTest : ::testing::Test {
    std::unique_ptr<Book> owned = std::make_unique<Book>();
    Book& b = *owned;
    void SetUp() override {
        std::memset(&b, 0xA5, sizeof b);  // a fresh allocation holds garbage
        book_clear(b);
    }
};

TEST(CopyBounded, CopiesWholeOrRefusesAndLeavesDestination) {
    // Five characters plus the terminator, matching the limit of 5 passed below; "abcdef" is one
    // too long.
    char dest[6];
    std::strcpy(dest, "keep");
    EXPECT_EQ(copy_bounded(dest, 5, "abcdef"), -1);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(copy_bounded(dest, 5, "abcde"), 0);
    EXPECT_STREQ(dest, "abcde");
    EXPECT_EQ(copy_bounded(dest, 5, ""), 0);
    EXPECT_STREQ(dest, "");
}

TEST_F(BookTest, RoomsAreAddedInOrderUntilFull) {
    for (int i = 0; i < MAX_ROOMS; ++i) {
        // A successful add returns the count before the increment, so the first room gives 0 and
        // the 32nd gives 31.
        EXPECT_EQ(book_add_room(b, ("Room " + std::to_string(i)).c_str()), i);
    }
    EXPECT_EQ(book_add_room(b, "One more"), -1);
    EXPECT_EQ(b.room_count, MAX_ROOMS);
    EXPECT_EQ(book_find_room(b, "Room 31"), 31);
    EXPECT_EQ(book_find_room(b, "Room 32"), -1);
}

TEST_F(BookTest, RoomNamesAreExactAndBounded) {
    struct Case {
        const char* name;
        int16_t result;
    } cases[] = {
        {"Kitchen", 0},
        {"Kitchen", -1},   // duplicate
        {"kitchen", 1},    // case counts
        {"Kitchen ", 2},   // blanks count
        {"", 3},           // the empty name once
        {"", -1},          // and only once
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ12", 4},    // 28 characters
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ123", -1},  // 29 characters
    };
    // All rows run against one Book in order: each accepted row takes the next index, so inserting
    // or moving a row shifts the results after it.
    for (const Case& c : cases) EXPECT_EQ(book_add_room(b, c.name), c.result) << '"' << c.name << '"';
    EXPECT_EQ(b.room_count, 5);
    EXPECT_EQ(book_find_room(b, "Kitchen "), 2);
    EXPECT_EQ(book_find_room(b, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123"), -1);  // longer than any stored name
}

TEST_F(BookTest, ItemRules) {
    book_add_room(b, "Kitchen");
    struct Case {
        const char* what;
        Item item;
        int16_t result;
    } cases[] = {
        {"plain", make_item("Kitchen", "Pan"), 0},
        {"unknown room", make_item("Attic", "Pan"), -1},
        {"room differs in case", make_item("kitchen", "Pan"), -1},
        {"empty name", make_item("Kitchen", ""), -1},
        {"valued 2", make_item("Kitchen", "Pan", 2, 0), -1},
        {"valued -1", make_item("Kitchen", "Pan", -1, 0), -1},
        {"negative value", make_item("Kitchen", "Pan", 1, -1), -1},
        {"zero value", make_item("Kitchen", "Pan", 1, 0), 0},
        {"not valued, stray cents", make_item("Kitchen", "Pan", 0, -5), 0},
        {"date no date", [] {
             Item it = make_item("Kitchen", "Pan");
             std::strcpy(it.purchased, "someday");
             return it;
         }(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item_is_valid(b, c.item), c.result) << c.what;
        // Taken before the add to show that a refusal leaves the count alone. Accepted rows pile
        // up in the Book, which works because a repeated room and name is allowed.
        int16_t before = b.item_count;
        EXPECT_EQ(book_add_item(b, c.item), c.result) << c.what;
        EXPECT_EQ(b.item_count, before + (c.result == 0 ? 1 : 0)) << c.what;
    }
}

TEST_F(BookTest, ItemsStopAtCapacity) {
    book_add_room(b, "Hall");
    // ASSERT stops at the first failure, since the capacity check below means nothing unless all
    // 200 adds succeeded.
    for (int i = 0; i < MAX_ITEMS; ++i) ASSERT_EQ(book_add_item(b, make_item("Hall", "Thing")), 0);
    EXPECT_EQ(book_add_item(b, make_item("Hall", "Thing")), -1);
    EXPECT_EQ(b.item_count, MAX_ITEMS);
}

TEST_F(BookTest, FindReplaceDelete) {
    book_add_room(b, "Kitchen");
    book_add_room(b, "Garage");
    book_add_item(b, make_item("Kitchen", "Pan", 1, 1));
    book_add_item(b, make_item("Kitchen", "Pot", 1, 2));
    book_add_item(b, make_item("Kitchen", "Pan", 1, 3));  // duplicate room and name

    EXPECT_EQ(book_find_item(b, "Kitchen", "Pan"), 0);
    EXPECT_EQ(book_find_item(b, "Garage", "Pan"), -1);

    // Replacing checks the rules and keeps the index; another room moves the item.
    EXPECT_EQ(book_replace_item(b, 3, make_item("Kitchen", "Pan")), -1);
    // With three items stored, 3 is the first index past the end and -1 the first below the start.
    EXPECT_EQ(book_replace_item(b, -1, make_item("Kitchen", "Pan")), -1);
    EXPECT_EQ(book_replace_item(b, 1, make_item("Attic", "Pot")), -1);
    EXPECT_STREQ(b.item_records[1].room, "Kitchen");
    EXPECT_EQ(book_replace_item(b, 1, make_item("Garage", "Pot", 1, 9)), 0);
    EXPECT_STREQ(b.item_records[1].room, "Garage");
    EXPECT_EQ(b.item_records[1].value_cents, 9);

    // Deleting closes the gap in order; the duplicate becomes findable.
    EXPECT_EQ(book_delete_item(b, 3), -1);
    EXPECT_EQ(book_delete_item(b, -1), -1);
    EXPECT_EQ(book_delete_item(b, 0), 0);
    EXPECT_EQ(b.item_count, 2);
    EXPECT_STREQ(b.item_records[0].name, "Pot");
    // Pot moved from index 1 to 0 and the second Pan, worth 3 cents, from 2 to 1.
    EXPECT_EQ(b.item_records[1].value_cents, 3);
    EXPECT_EQ(book_find_item(b, "Kitchen", "Pan"), 1);
}

TEST_F(BookTest, Compare) {
    auto other_owned = std::make_unique<Book>();
    Book& o = *other_owned;
    // A different fill from the fixture's 0xA5, so the unused slots of the two Books really
    // differ.
    std::memset(&o, 0x5A, sizeof o);
    book_clear(o);
    for (Book* x : {&b, &o}) {
        book_add_room(*x, "Kitchen");
        book_add_room(*x, "Garage");
        for (int i = 0; i < 7; ++i) book_add_item(*x, make_item("Kitchen", "Pan"));
    }
    EXPECT_EQ(book_compare(b, o), -1);  // slots beyond the counts differ and do not matter

    std::strcpy(o.item_records[5].note, "x");
    EXPECT_EQ(book_compare(b, o), 5);
    // Ending the text at its first byte makes the note empty again, so the Books match before the
    // next steps.
    o.item_records[5].note[0] = '\0';

    Item nv1 = make_item("Kitchen", "Pan", 0, 0);
    Item nv2 = make_item("Kitchen", "Pan", 0, 1);
    EXPECT_EQ(item_compare(nv1, nv1), 0);
    EXPECT_EQ(item_compare(nv1, nv2), 1);  // value_cents counts even when not valued
    // Bytes after a terminator never matter.
    Item tail = nv1;
    std::strcpy(tail.serial, "ABC");
    // Leaves "BC" behind the terminator, where the field comparison no longer looks.
    tail.serial[0] = '\0';
    EXPECT_EQ(item_compare(nv1, tail), 0);

    // Six items against seven: the counts are compared before any item, so the result is -2 and
    // not an index.
    book_delete_item(o, 6);
    EXPECT_EQ(book_compare(b, o), -2);

    book_clear(o);
    book_add_room(o, "Garage");
    book_add_room(o, "Kitchen");
    // Both Books now hold no items and two rooms each, so only the differing name at room index 0
    // can give -2.
    book_clear(b);
    book_add_room(b, "Kitchen");
    book_add_room(b, "Garage");
    EXPECT_EQ(book_compare(b, o), -2);  // room order counts
}

}  // namespace
