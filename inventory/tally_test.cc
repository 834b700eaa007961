/*
 * Checks the filters, sums and search of the tally code on a fixture of three rooms and six items,
 * and on separate books for the full and empty cases. SetUp rebuilds the fixture for each test
 * that uses it. The expected counts, totals and indices follow from the order and values of its
 * add calls, so a change there means reworking the tables below.
 */
#include "inventory/tally.h"
#include "tests/test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct TallyTest : ::testing::Test {
    // Must be declared before b: members are initialised in declaration order, and b refers to the
    // Book held here.
    std::unique_ptr<Book> owned = std::make_unique<Book>();
    Book& b = *owned;

    void add(const char* room, const char* name, const char* category, Cents cents, const char* serial = "",
             const char* purchased = "", const char* note = "") {
        // ASSERT_EQ returns from add only, so SetUp carries on with its next call, but the fatal
        // failure keeps the test body from running.
        ASSERT_EQ(book_add_item(b, test_item(room, name, category, cents, serial, purchased, note)), 0);
    }

    void SetUp() override {
        book_clear(b);
        book_add_room(b, "Kitchen");
        book_add_room(b, "Garage");
        book_add_room(b, "Attic");
        // The items get indices 0 to 5 in this order. Four are valued, Toolbox at zero among them,
        // and their sum is 85000 + 0 + 32900 + 100 = 118000.
        add("Kitchen", "Pan", "Kitchenware", NOT_VALUED);
        add("Kitchen", "Kettle", "Kitchenware", NOT_VALUED);
        add("Kitchen", "Fridge", "Appliances", 85000, "SN-FRIDGE");
        add("Garage", "Toolbox", "Tools", 0);
        add("Garage", "Lawn Mower", "tools", 32900, "", "2023-04-10", "mower oil in the note");
        add("Garage", "Box", "", 100);
    }
};

TEST_F(TallyTest, FiltersTable) {
    struct Case {
        const char* room;
        const char* category;
        int16_t items, valued, not_valued;
        int64_t total;
    } cases[] = {
        {nullptr, nullptr, 6, 4, 2, 118000},
        {"Kitchen", nullptr, 3, 1, 2, 85000},
        {"Attic", nullptr, 0, 0, 0, 0},          // a room without items
        {"kitchen", nullptr, 0, 0, 0, 0},        // exact case
        {"Kitchen ", nullptr, 0, 0, 0, 0},       // exact blanks
        {nullptr, "Kitchenware", 2, 0, 2, 0},    // all NOT VALUED
        {nullptr, "Tools", 1, 1, 0, 0},          // valued at zero is still valued
        {nullptr, "", 1, 1, 0, 100},             // empty filter: only empty categories
        {"Garage", "tools", 1, 1, 0, 32900},     // both filters
        {"Kitchen", "tools", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Tally t;
        // Junk in every byte makes the test fail if book_tally adds to old contents instead of
        // clearing them first.
        std::memset(&t, 0x7F, sizeof t);
        book_tally(b, c.room, c.category, t);
        SCOPED_TRACE(std::string(c.room ? c.room : "(none)") + " / " + (c.category ? c.category : "(none)"));
        EXPECT_EQ(t.items, c.items);
        EXPECT_EQ(t.valued, c.valued);
        EXPECT_EQ(t.not_valued, c.not_valued);
        EXPECT_EQ(t.total_cents, c.total);
    }
}

// 200 items of 2000000099 cents make 400000019800; a signed 32-bit sum would already overflow at
// the second item.
TEST(TallySum, LargestValuesSumExactly) {
    auto owned = std::make_unique<Book>();
    Book& b = *owned;
    book_clear(b);
    book_add_room(b, "Vault");
    const Item it = test_item("Vault", "Gold", "", 2000000099);
    for (int i = 0; i < MAX_ITEMS; ++i) ASSERT_EQ(book_add_item(b, it), 0);
    Tally t;
    book_tally(b, nullptr, nullptr, t);
    EXPECT_EQ(t.total_cents, 400000019800LL);
    EXPECT_EQ(t.items, 200);
}

TEST(TallySum, EmptyBookIsAllZeros) {
    auto owned = std::make_unique<Book>();
    book_clear(*owned);
    Tally t;
    book_tally(*owned, nullptr, nullptr, t);
    EXPECT_EQ(t.items + t.valued + t.not_valued, 0);
    EXPECT_EQ(t.total_cents, 0);
    int16_t idx[1];
    // An empty query matches any item, so the 0 comes from there being no items to visit.
    EXPECT_EQ(book_search(*owned, "", idx, 1), 0);
}

// "[" and "{" lie 32 codes apart, just like "A" and "a", so folding by that offset without a
// letter check would match them. For "aaab" the first start fails at its third character and the
// second start succeeds.
TEST(TextContains, Table) {
    struct Case {
        const char* text;
        const char* query;
        int16_t result;
    } cases[] = {
        {"Lawn Mower", "mower", 1},
        {"Lawn Mower", "MOWER", 1},
        {"sn-tv-5541", "SN-TV", 1},
        {"Lawn Mower", "zzzz", 0},
        {"", "", 1},
        {"anything", "", 1},
        {"", "a", 0},
        {"Mow", "mower", 0},           // query runs past the text
        {"aaab", "aab", 1},            // restart after a partial match
        {"caf\x82", "CAF\x82", 1},
        {"\x82", "\x90", 0},           // codes from 128 up are not folded
        {"[x]", "{X}", 0},             // only the 26 letters fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_contains_nocase(c.text, c.query), c.result) << '"' << c.text << "\" / \"" << c.query << '"';
    }
}

TEST_F(TallyTest, SearchFieldsAndCapacity) {
    int16_t idx[MAX_ITEMS];
    EXPECT_EQ(book_search(b, "tools", idx, MAX_ITEMS), 2);  // both cases of the category
    EXPECT_EQ(idx[0], 3);
    EXPECT_EQ(idx[1], 4);
    EXPECT_EQ(book_search(b, "tool", idx, MAX_ITEMS), 2);  // name and categories, no duplicates
    EXPECT_EQ(book_search(b, "sn-fridge", idx, MAX_ITEMS), 1);
    EXPECT_EQ(book_search(b, "garage", idx, MAX_ITEMS), 3);  // by room
    EXPECT_EQ(book_search(b, "oil", idx, MAX_ITEMS), 0);     // notes are not searched
    EXPECT_EQ(book_search(b, "2023", idx, MAX_ITEMS), 0);    // nor dates

    // The -9 marks show which slots were written. The result can exceed the capacity, so a caller
    // must not read as many indices as it returns.
    int16_t small[3] = {-9, -9, -9};
    EXPECT_EQ(book_search(b, "", small, 2), 6);  // the full count, only two stored
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[1], 1);
    EXPECT_EQ(small[2], -9);
}

}  // namespace
