// Three-way merge of Books: base (what this run last read or wrote), theirs
// (the version on disk now) and mine (this window's Book) give one Book with
// the edits of both sides, and a report of what came in from theirs and of
// every true conflict. A pure function: it reads the three, writes the merged
// Book and the report, and allocates nothing.
//
// Identity of an item. Items carry no key, and two may be equal in every
// field. No edit moves an item (an edit keeps its place, a delete closes the
// gap, an add appends), so each side is matched to base in order: matched
// items keep their relative order, and a base item has at most one match.
// First the most items equal in every field that order allows are matched.
// Between two such matches nothing can have been added, so the items left
// there are paired as edits, as many as can be, the likest first. After the
// last such match, where additions go, a pair is an edit only when the two
// share their name or four of the six other fields (an empty text shares
// nothing). Ties go the way the program edits: a side's last items are the
// added ones, and of equal base items the earlier is the deleted one. A base
// item left unmatched was deleted on that side; a side's unmatched item was
// added there. Of base items equal in every field, which one a side deleted
// cannot be told: one the other side edited is taken as kept.
//
// Identity of a room is its name. Rooms are never renamed or removed, so rooms
// cannot conflict: the merged rooms are mine's, then those only theirs holds.
//
// Conflicts. Per base item, a change or deletion on one side only is taken,
// and the same change on both sides once. A true conflict is an item changed
// on both sides to different fields, or deleted on one side and changed on the
// other: the merged Book keeps mine's version (or mine's deletion) and the
// report names it. Items added on either side are all kept; one theirs added
// equal in every field to one mine added is kept once.
//
// Order: mine's items in mine's order (theirs' version in place of an item
// only theirs changed), then the items only theirs added, in theirs' order.
#pragma once

#include <cstdint>

#include "inventory/book.h"

constexpr int16_t MERGE_CHANGED_BOTH = 1;    // changed on both sides, to different fields
constexpr int16_t MERGE_DELETED_THEIRS = 2;  // deleted in theirs, changed in mine
constexpr int16_t MERGE_DELETED_MINE = 3;    // changed in theirs, deleted in mine

// One item in true conflict. Indices are into the Books as they were passed in.
struct MergeConflict {
    int16_t kind;          // MERGE_CHANGED_BOTH, MERGE_DELETED_THEIRS or MERGE_DELETED_MINE
    int16_t base_index;    // the item as base holds it
    int16_t theirs_index;  // its version in theirs; -1 when theirs deleted it
    int16_t mine_index;    // its version in mine; -1 when mine deleted it
    int16_t merged_index;  // mine's version in the merged Book; -1 when mine deleted it
};

struct MergeReport {
    int16_t items_added;    // items only theirs added, now in the merged Book
    int16_t items_changed;  // items only theirs changed: theirs' version taken
    int16_t items_deleted;  // items only theirs deleted: gone from the merged Book
    int16_t rooms_added;    // rooms only theirs holds, now in the merged Book
    int16_t conflict_count;
    MergeConflict conflicts[MAX_ITEMS];  // in base order
    int16_t over_limit;                  // 1: the merge would pass MAX_ITEMS or MAX_ROOMS, and was not made
    int16_t items_needed;                // the items and rooms the merged Book holds, or would hold
    int16_t rooms_needed;
};

// Merges base, theirs and mine into merged (which may be any of the three) and fills report: 0; or -1 when the
// result would pass a limit of the Book (or an item breaks the Book's rules), with merged a copy of mine and
// nothing counted as brought in.
int16_t book_merge(const Book& base, const Book& theirs, const Book& mine, Book& merged, MergeReport& report);
