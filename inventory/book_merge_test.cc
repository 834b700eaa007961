#include "inventory/book_merge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test.h"

namespace {

// A small Book as text: "K G | K/Pan/Cook/100 G/Saw": the rooms, a bar, then
// the items in order, each room/name/category/value/serial/date/note with the
// trailing fields left out. A value NV or left out is NOT VALUED.
std::unique_ptr<Book> book_of(const std::string& text) {
    auto b = std::make_unique<Book>();
    book_clear(*b);
    std::istringstream in(text);
    std::string word;
    bool rooms = true;
    while (in >> word) {
        if (word == "|") {
            rooms = false;
        } else if (rooms) {
            EXPECT_GE(book_add_room(*b, word.c_str()), 0) << word;
        } else {
            std::vector<std::string> f;
            std::istringstream fields(word);
            for (std::string part; std::getline(fields, part, '/');) f.push_back(part);
            f.resize(7);
            Cents cents = f[3].empty() || f[3] == "NV" ? NOT_VALUED : std::atoi(f[3].c_str());
            Item it = test_item(f[0].c_str(), f[1].c_str(), f[2].c_str(), cents, f[4].c_str(), f[5].c_str(),
                                f[6].c_str());
            EXPECT_EQ(book_add_item(*b, it), 0) << word;
        }
    }
    return b;
}

// The same text of a Book, as book_of reads it.
std::string text_of(const Book& b) {
    std::string out;
    for (int16_t r = 0; r < b.room_count; ++r) out += std::string(b.room_names[r]) + " ";
    out += "|";
    for (int16_t i = 0; i < b.item_count; ++i) {
        const Item& it = b.item_records[i];
        std::vector<std::string> f{
            it.room,   it.name,      it.category, it.valued ? std::to_string(it.value_cents) : "NV",
            it.serial, it.purchased, it.note};
        while (f.size() > 2 && (f.back().empty() || (f.size() == 4 && f.back() == "NV"))) f.pop_back();
        out += " ";
        for (size_t k = 0; k < f.size(); ++k) out += (k > 0 ? "/" : "") + f[k];
    }
    return out;
}

// The conflicts as "name kind merged_index", named by the base item.
std::string conflicts_of(const Book& base, const MergeReport& r) {
    std::string out;
    for (int16_t c = 0; c < r.conflict_count; ++c) {
        const MergeConflict& k = r.conflicts[c];
        const char* kind = k.kind == MERGE_CHANGED_BOTH     ? "both"
                           : k.kind == MERGE_DELETED_THEIRS ? "deleted-theirs"
                           : k.kind == MERGE_DELETED_MINE   ? "deleted-mine"
                                                            : "?";
        out += (c > 0 ? ", " : "") + std::string(base.item_records[k.base_index].name) + " " + kind + " " +
               std::to_string(k.merged_index);
    }
    return out;
}

const char* const BASE = "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3";

struct MergeCase {
    const char* what;
    const char* base;
    const char* theirs;
    const char* mine;
    const char* merged;
    int16_t added, changed, deleted, rooms;  // brought in from theirs
    const char* conflicts;
};

class BookMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(BookMerge, Table) {
    const MergeCase& c = GetParam();
    auto base = book_of(c.base);
    auto theirs = book_of(c.theirs);
    auto mine = book_of(c.mine);
    auto merged = std::make_unique<Book>();
    auto report = std::make_unique<MergeReport>();
    ASSERT_EQ(book_merge(*base, *theirs, *mine, *merged, *report), 0);
    EXPECT_EQ(text_of(*merged), text_of(*book_of(c.merged)));
    EXPECT_EQ(report->items_added, c.added);
    EXPECT_EQ(report->items_changed, c.changed);
    EXPECT_EQ(report->items_deleted, c.deleted);
    EXPECT_EQ(report->rooms_added, c.rooms);
    EXPECT_EQ(conflicts_of(*base, *report), c.conflicts);
    EXPECT_EQ(report->over_limit, 0);
    EXPECT_EQ(report->items_needed, merged->item_count);
    EXPECT_EQ(report->rooms_needed, merged->room_count);
    for (int16_t k = 0; k < report->conflict_count; ++k) {
        const MergeConflict& m = report->conflicts[k];
        if (m.mine_index >= 0) {
            EXPECT_EQ(item_compare(merged->item_records[m.merged_index], mine->item_records[m.mine_index]), 0)
                << "mine's version is kept";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookMerge,
    ::testing::Values(
        MergeCase{"NothingChanged", BASE, BASE, BASE, BASE, 0, 0, 0, 0, ""},
        MergeCase{"TheirsChangesOne", BASE, "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3", BASE,
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3", 0, 1, 0, 0, ""},
        MergeCase{"MineChangesOne", BASE, BASE, "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3", 0, 0, 0, 0, ""},
        MergeCase{"BothChangeDifferentItems", BASE, "K G | K/Pan/Cook/150/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/350/S3",
                  "K G | K/Pan/Cook/150/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/350/S3", 0, 1, 0, 0, ""},
        MergeCase{"SameChangeOnBothSides", BASE, "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3", 0, 0, 0, 0, ""},
        MergeCase{
            "ChangedDifferentlyKeepsMine", BASE, "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3",
            "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2/2020-01-01 G/Saw/Tools/300/S3",
            "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2/2020-01-01 G/Saw/Tools/300/S3", 0, 0, 0, 0, "Kettle both 1"},
        // The other side's edit of another item still comes in beside the conflict.
        MergeCase{"ConflictAndAnEditBeside", BASE, "K G | K/Pan/Cook/110/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/260/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/110/P1 K/Kettle/Cook/260/E2 G/Saw/Tools/300/S3", 0, 1, 0, 0, "Kettle both 1"},
        // Mine's own items first, in mine's order; then theirs' new ones.
        MergeCase{"BothAdd", BASE, "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 K/Mug K/Bowl",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 G/Drill//40",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 G/Drill//40 K/Mug K/Bowl", 2, 0, 0,
                  0, ""},
        MergeCase{"SameNewItemOnBothSidesOnce", BASE,
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 K/Mug//5",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 K/Mug//5",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 K/Mug//5", 0, 0, 0, 0, ""},
        // An item of the same name but other fields is another item: both kept.
        MergeCase{"NewItemsOfOneNameDifferBothKept", BASE,
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 K/Mug//5",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 K/Mug//6",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 K/Mug//6 K/Mug//5", 1, 0, 0, 0, ""},
        MergeCase{"TheirsDeletes", BASE, "K G | K/Pan/Cook/100/P1 G/Saw/Tools/300/S3", BASE,
                  "K G | K/Pan/Cook/100/P1 G/Saw/Tools/300/S3", 0, 0, 1, 0, ""},
        MergeCase{"BothDeleteTheSameItem", BASE, "K G | K/Pan/Cook/100/P1 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 G/Saw/Tools/300/S3", "K G | K/Pan/Cook/100/P1 G/Saw/Tools/300/S3", 0, 0, 0,
                  0, ""},
        MergeCase{"BothDeleteDifferentItems", BASE, "K G | K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2", "K G | K/Kettle/Cook/200/E2", 0, 0, 1, 0, ""},
        // Positions move under a deletion: the edit still finds its item.
        MergeCase{"MineDeletesTheirsEditsALaterItem", BASE,
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/310/S3",
                  "K G | K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3", "K G | K/Kettle/Cook/200/E2 G/Saw/Tools/310/S3", 0,
                  1, 0, 0, ""},
        MergeCase{"TheirsDeletesWhatMineChanged", BASE, "K G | K/Pan/Cook/100/P1 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/260/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/260/E2 G/Saw/Tools/300/S3", 0, 0, 0, 0,
                  "Kettle deleted-theirs 1"},
        MergeCase{"MineDeletesWhatTheirsChanged", BASE,
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/250/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 G/Saw/Tools/300/S3", "K G | K/Pan/Cook/100/P1 G/Saw/Tools/300/S3", 0, 0, 0,
                  0, "Kettle deleted-mine -1"},
        // Renamed with its other fields kept: the same item, edited.
        MergeCase{"TheirsRenamesAnItem", BASE, "K G | K/Pan/Cook/100/P1 K/Teapot/Cook/200/E2 G/Saw/Tools/300/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3/2021-02-02",
                  "K G | K/Pan/Cook/100/P1 K/Teapot/Cook/200/E2 G/Saw/Tools/300/S3/2021-02-02", 0, 1, 0, 0, ""},
        // Between two unchanged items nothing can be added: an item changed past recognition there is the same one.
        MergeCase{"EditedPastRecognitionBetweenUnchangedItems", "K | K/Pan//1 K/Lamp//2 K/Rug//3",
                  "K | K/Pan//1 K/Desk/Office/9 K/Rug//3", "K | K/Pan//1 K/Lamp//2///lit K/Rug//3",
                  "K | K/Pan//1 K/Lamp//2///lit K/Rug//3", 0, 0, 0, 0, "Lamp both 1"},
        // The last item deleted and an unlike one added: a deletion and an addition, not an edit.
        MergeCase{"TheirsReplacesTheLastItemMineEditsIt", BASE,
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 K/Mixer/Appliance/90/M9",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/320/S3",
                  "K G | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/320/S3 K/Mixer/Appliance/90/M9", 1, 0, 0, 0,
                  "Saw deleted-theirs 2"},
        MergeCase{"TheirsAddsARoomAndMovesAnItemThere", BASE,
                  "K G Attic | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 Attic/Saw/Tools/300/S3", BASE,
                  "K G Attic | K/Pan/Cook/100/P1 K/Kettle/Cook/200/E2 Attic/Saw/Tools/300/S3", 0, 1, 0, 1, ""},
        MergeCase{"RoomsAddedOnEitherSide", "K |", "K Loft Den |", "K Den Shed |", "K Den Shed Loft |", 0, 0, 0, 1, ""},
        // A room lost from theirs by hand stays: no edit removes a room.
        MergeCase{"RoomMissingFromTheirsStays", "K G |", "K |", "K G |", "K G |", 0, 0, 0, 0, ""},
        MergeCase{"EmptyBase", "K |", "K | K/Mug K/Pan", "K | K/Pan K/Cup", "K | K/Pan K/Cup K/Mug", 1, 0, 0, 0, ""},
        // Equal items: which one a side deleted cannot be told, so the one the other side edited is kept.
        MergeCase{"EqualItemsTheirsDeletesOneMineEditsOne", "K | K/Chair/Seat/10 K/Chair/Seat/10",
                  "K | K/Chair/Seat/10", "K | K/Chair/Seat/10 K/Chair/Seat/12", "K | K/Chair/Seat/12", 0, 0, 1, 0, ""},
        MergeCase{"EqualItemsMineDeletesOneTheirsEditsOne", "K | K/Chair/Seat/10 K/Chair/Seat/10",
                  "K | K/Chair/Seat/12 K/Chair/Seat/10", "K | K/Chair/Seat/10", "K | K/Chair/Seat/12", 0, 1, 0, 0, ""},
        MergeCase{"EqualItemsEditedApart", "K | K/Chair/Seat/10 K/Chair/Seat/10", "K | K/Chair/Seat/10 K/Chair/Seat/14",
                  "K | K/Chair/Seat/12 K/Chair/Seat/10", "K | K/Chair/Seat/12 K/Chair/Seat/14", 0, 1, 0, 0, ""},
        MergeCase{"EqualItemsBothDeleteOne", "K | K/Chair K/Chair K/Chair", "K | K/Chair K/Chair",
                  "K | K/Chair K/Chair", "K | K/Chair K/Chair", 0, 0, 0, 0, ""},
        MergeCase{"EqualNewItemsKeptAsOftenAsOneSideAddedThem", "K |", "K | K/Cup K/Cup", "K | K/Cup",
                  "K | K/Cup K/Cup", 1, 0, 0, 0, ""},
        // A book sorted by hand: no item lost or doubled.
        MergeCase{"TheirsReorderedByHand", "K | K/A//1 K/B//2 K/C//3", "K | K/C//3 K/B//2 K/A//1",
                  "K | K/A//1 K/B//2 K/C//3", "K | K/C//3 K/B//2 K/A//1", 2, 0, 2, 0, ""}),
    CaseName());

// A Book of rooms R0.. and items I0.. (each in room R0), then `extra` rooms and items named with tag.
std::unique_ptr<Book> counted_book(int rooms, int items, const char* tag = "", int extra_rooms = 0,
                                   int extra_items = 0) {
    auto b = std::make_unique<Book>();
    book_clear(*b);
    for (int r = 0; r < rooms; ++r) book_add_room(*b, ("R" + std::to_string(r)).c_str());
    for (int r = 0; r < extra_rooms; ++r) book_add_room(*b, (tag + std::to_string(r)).c_str());
    for (int i = 0; i < items; ++i) book_add_item(*b, test_item("R0", ("I" + std::to_string(i)).c_str(), "", i));
    for (int i = 0; i < extra_items; ++i) book_add_item(*b, test_item("R0", (tag + std::to_string(i)).c_str(), "", i));
    return b;
}

// A merge past a limit is not made: mine stays whole, and the report says what it would need.
TEST(BookMergeLimits, PastALimitKeepsMineWhole) {
    struct Case {
        const char* what;
        int theirs_rooms, theirs_items, mine_rooms, mine_items;  // added to a base of 10 rooms and 150 items
        int16_t result, items_needed, rooms_needed;
    } cases[] = {
        {"items up to the limit", 0, 25, 0, 25, 0, 200, 10},
        {"one item past it", 0, 26, 0, 25, -1, 201, 10},
        {"rooms up to the limit", 11, 0, 11, 0, 0, 150, 32},
        {"one room past it", 12, 0, 11, 0, -1, 150, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto base = counted_book(10, 150);
        auto theirs = counted_book(10, 150, "T", c.theirs_rooms, c.theirs_items);
        auto mine = counted_book(10, 150, "M", c.mine_rooms, c.mine_items);
        auto merged = std::make_unique<Book>();
        book_clear(*merged);
        auto report = std::make_unique<MergeReport>();
        EXPECT_EQ(book_merge(*base, *theirs, *mine, *merged, *report), c.result);
        EXPECT_EQ(report->over_limit, c.result == 0 ? 0 : 1);
        EXPECT_EQ(report->items_needed, c.items_needed);
        EXPECT_EQ(report->rooms_needed, c.rooms_needed);
        if (c.result != 0) {
            EXPECT_EQ(book_compare(*merged, *mine), -1) << "mine, whole";
            EXPECT_EQ(report->items_added + report->rooms_added + report->conflict_count, 0) << "nothing came in";
        } else {
            EXPECT_EQ(merged->item_count, c.items_needed);
            EXPECT_EQ(merged->room_count, c.rooms_needed);
        }
    }
}

// The merged Book may be this window's own: it is written only once the merge is made.
TEST(BookMergeInPlace, MergedIntoMine) {
    auto base = book_of(BASE);
    auto theirs = book_of("K G | K/Pan/Cook/150/P1 K/Kettle/Cook/200/E2 G/Saw/Tools/300/S3 K/Mug");
    auto mine = book_of("K G | K/Pan/Cook/100/P1 G/Saw/Tools/350/S3");
    auto report = std::make_unique<MergeReport>();
    ASSERT_EQ(book_merge(*base, *theirs, *mine, *mine, *report), 0);
    EXPECT_EQ(text_of(*mine), text_of(*book_of("K G | K/Pan/Cook/150/P1 G/Saw/Tools/350/S3 K/Mug")));
}

// The items of a Book, one a line, in a fixed order.
std::multiset<std::string> items_of(const Book& b) {
    std::multiset<std::string> out;
    auto one = std::make_unique<Book>();
    for (int16_t i = 0; i < b.item_count; ++i) {
        *one = b;
        one->item_records[0] = b.item_records[i];
        one->item_count = 1;
        out.insert(text_of(*one));
    }
    return out;
}

// Edits as the program makes them (an edit in place, a deletion closing the gap,
// an addition at the end), many of them on items alike, on one side only: the
// merge gives that side's Book, also when both sides made the same ones. From
// theirs the items come in whole, but an edit after the last unchanged item
// that cannot be told from a deletion and an addition puts the item at the end.
TEST(BookMergeOneSide, GivesThatSidesBookExactly) {
    std::mt19937 rng(30);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* names[] = {"Chair", "Lamp", "Mug", "Rug"};
    const char* rooms[] = {"Den", "Hall"};
    auto random_item = [&] {
        return test_item(rooms[pick(2)], names[pick(4)], pick(2) ? "Seat" : "", pick(3) == 0 ? NOT_VALUED : pick(3));
    };
    auto base = std::make_unique<Book>();
    auto side = std::make_unique<Book>();
    auto merged = std::make_unique<Book>();
    auto report = std::make_unique<MergeReport>();
    for (int round = 0; round < 400; ++round) {
        book_clear(*base);
        book_add_room(*base, "Den");
        book_add_room(*base, "Hall");
        int n = pick(30);
        for (int i = 0; i < n; ++i) book_add_item(*base, random_item());
        *side = *base;
        int edits = 1 + pick(6);
        for (int e = 0; e < edits; ++e) {
            int what = pick(3);
            if (what == 0 || side->item_count == 0) {
                book_add_item(*side, random_item());
            } else if (what == 1) {
                book_delete_item(*side, static_cast<int16_t>(pick(side->item_count)));
            } else {
                int16_t at = static_cast<int16_t>(pick(side->item_count));
                Item it = side->item_records[at];
                if (pick(2)) it.value_cents += 1 + pick(5);
                if (pick(2)) copy_bounded(it.name, ITEM_NAME_MAX, names[pick(4)]);
                book_replace_item(*side, at, it);
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text_of(*base) + "  ->  " + text_of(*side));
        ASSERT_EQ(book_merge(*base, *side, *base, *merged, *report), 0);
        EXPECT_EQ(items_of(*merged), items_of(*side)) << "theirs";
        EXPECT_EQ(report->conflict_count, 0);
        ASSERT_EQ(book_merge(*base, *base, *side, *merged, *report), 0);
        EXPECT_EQ(text_of(*merged), text_of(*side)) << "mine";
        ASSERT_EQ(book_merge(*base, *side, *side, *merged, *report), 0);
        EXPECT_EQ(text_of(*merged), text_of(*side)) << "both";
        EXPECT_EQ(report->conflict_count + report->items_added + report->items_changed + report->items_deleted, 0);
    }
}

}  // namespace
