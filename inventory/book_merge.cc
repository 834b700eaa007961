// The three-way merge. Each item is first reduced to a print of its seven
// fields (a 64-bit hash of each text, the value exactly) and of the whole, so
// that matching compares numbers; two items count as equal only when
// item_compare agrees. Each side is matched to base in two passes, as a diff
// would: the most items equal in every field that order allows (equal items at
// the start first, then a table over the rest), then
// the items left between two of those matches, by a table of their own. A
// table is at most 200 by 200 steps, and everything lives on the stack.
#include "inventory/book_merge.h"

#include <cstring>

namespace {

enum Field { F_NAME, F_ROOM, F_CATEGORY, F_VALUE, F_SERIAL, F_PURCHASED, F_NOTE, FIELD_COUNT };

// An edit that does not keep the name must keep this many of the six other fields (after the last equal item).
constexpr int OTHER_FIELDS_SHARED = 4;
// Between two equal items every pairing counts this much more than its equal fields (7 at most), so that the most
// pairs are made there, and of those the likest.
constexpr int32_t PAIR_WEIGHT = 2048;

struct Print {
    uint64_t field[FIELD_COUNT];
    uint64_t whole;
    uint8_t filled;  // bit f: field f holds a text (the value always counts)
};

// Mixes a word into a print (the finaliser of a well-known 64-bit hash).
uint64_t mix(uint64_t h, uint64_t word) {
    h ^= word;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

// A print of the text up to its terminator, taken eight bytes at a time (what lies after it never counts).
template <size_t N>
uint64_t text_print(const char (&text)[N]) {
    size_t len = strnlen(text, N);
    uint64_t h = mix(0x9e3779b97f4a7c15ull, len);
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        h = mix(h, word);
    }
    if (i < len) {
        uint64_t word = 0;
        std::memcpy(&word, text + i, len - i);
        h = mix(h, word);
    }
    return h;
}

Print print_of(const Item& it) {
    Print p{};
    p.field[F_NAME] = text_print(it.name);
    p.field[F_ROOM] = text_print(it.room);
    p.field[F_CATEGORY] = text_print(it.category);
    // item_compare tells the value apart whatever valued holds, so the print does too.
    p.field[F_VALUE] = (static_cast<uint64_t>(static_cast<uint16_t>(it.valued)) << 32) |
                       static_cast<uint32_t>(it.value_cents);
    p.field[F_SERIAL] = text_print(it.serial);
    p.field[F_PURCHASED] = text_print(it.purchased);
    p.field[F_NOTE] = text_print(it.note);
    const char* texts[FIELD_COUNT] = {it.name, it.room, it.category, "v", it.serial, it.purchased, it.note};
    p.whole = 0;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (texts[f][0] != '\0') p.filled = static_cast<uint8_t>(p.filled | (1u << f));
        p.whole = mix(p.whole, p.field[f]);
    }
    return p;
}

// One Book with its prints and its matching to base.
struct Side {
    const Book* book;
    int16_t equal_start;         // items 0 to this - 1 equal base's own, and have no print
    Print prints[MAX_ITEMS];     // from equal_start
    int16_t of_base[MAX_ITEMS];  // per base item: its item on this side, or -1
    uint8_t kept[MAX_ITEMS];     // per base item: 1 when its item on this side is equal to it in every field
    int16_t to_base[MAX_ITEMS];  // per item of this side: its base item, or -1
};

enum Step : uint8_t { STEP_ADDED, STEP_DELETED, STEP_PAIRED };

struct Work {
    Side base;  // its own matching is unused
    Side theirs;
    Side mine;
    uint8_t steps[MAX_ITEMS + 1][MAX_ITEMS + 1];
    int32_t rows[2][MAX_ITEMS + 1];
};

// How many items at the start of a equal those of b, field for field.
int16_t equal_start(const Book& a, const Book& b) {
    int16_t n = 0;
    while (n < a.item_count && n < b.item_count && item_compare(a.item_records[n], b.item_records[n]) == 0) ++n;
    return n;
}

void take_prints(const Book& book, int16_t from, Side& s) {
    s.book = &book;
    s.equal_start = from;
    for (int16_t i = from; i < book.item_count; ++i) s.prints[i] = print_of(book.item_records[i]);
}

bool same_item(const Side& a, int16_t i, const Side& b, int16_t j) {
    return a.prints[i].whole == b.prints[j].whole &&
           item_compare(a.book->item_records[i], b.book->item_records[j]) == 0;
}

void link(Side& s, int16_t base_index, int16_t index, bool kept) {
    s.of_base[base_index] = index;
    s.kept[base_index] = kept ? 1 : 0;
    s.to_base[index] = base_index;
}

enum Pass : uint8_t { PASS_EQUAL, PASS_BETWEEN, PASS_LAST };

// What pairing base item i with side item j is worth in a pass; -1 when that pass does not pair them.
template <Pass pass>
int32_t pair_weight(const Side& base, int16_t i, const Side& s, int16_t j) {
    if constexpr (pass == PASS_EQUAL) return same_item(base, i, s, j) ? 1 : -1;
    const Print& a = base.prints[i];
    const Print& b = s.prints[j];
    int equal = 0, shared = 0;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (a.field[f] != b.field[f]) continue;
        ++equal;
        if (f != F_NAME && (a.filled & (1u << f)) != 0) ++shared;
    }
    if (pass == PASS_BETWEEN) return PAIR_WEIGHT + equal;
    return a.field[F_NAME] == b.field[F_NAME] || shared >= OTHER_FIELDS_SHARED ? equal : -1;
}

// Pairs base items b0..b1-1 with side items s0..s1-1 so that the pairs keep their order and weigh the most. Read
// from the end, a tie takes the side's item as added first (additions are last), then pairs, and only then takes
// the base item as deleted.
template <Pass pass>
void align(const Side& base, Side& s, int16_t b0, int16_t b1, int16_t s0, int16_t s1, Work& w) {
    int n = b1 - b0, m = s1 - s0;
    if (n <= 0 || m <= 0) return;
    // rows[.][j]: the best weight of the first i base items against the first j side items.
    int32_t* prev = w.rows[0];
    int32_t* cur = w.rows[1];
    for (int j = 0; j <= m; ++j) prev[j] = 0;
    for (int i = 1; i <= n; ++i) {
        cur[0] = 0;
        w.steps[i][0] = STEP_DELETED;
        for (int j = 1; j <= m; ++j) {
            int32_t best = cur[j - 1];
            uint8_t how = STEP_ADDED;
            int32_t weight = pair_weight<pass>(base, static_cast<int16_t>(b0 + i - 1), s,
                                               static_cast<int16_t>(s0 + j - 1));
            if (weight >= 0 && prev[j - 1] + weight > best) {
                best = prev[j - 1] + weight;
                how = STEP_PAIRED;
            }
            if (prev[j] > best) {
                best = prev[j];
                how = STEP_DELETED;
            }
            cur[j] = best;
            w.steps[i][j] = how;
        }
        int32_t* t = prev;
        prev = cur;
        cur = t;
    }
    int i = n, j = m;
    while (i > 0 && j > 0) {
        if (w.steps[i][j] == STEP_PAIRED) {
            auto bi = static_cast<int16_t>(b0 + i - 1);
            auto sj = static_cast<int16_t>(s0 + j - 1);
            link(s, bi, sj, pass == PASS_EQUAL || same_item(base, bi, s, sj));
            --i;
            --j;
        } else if (w.steps[i][j] == STEP_DELETED) {
            --i;
        } else {
            --j;
        }
    }
}

// Matches side s to base: first the items equal in every field, then, in each stretch between two of those, the
// items left there as edits; after the last one only items alike enough.
void match_side(const Side& base, Side& s, Work& w) {
    int16_t nb = base.book->item_count;
    int16_t ns = s.book->item_count;
    for (int16_t i = 0; i < nb; ++i) s.of_base[i] = -1;
    for (int16_t j = 0; j < ns; ++j) s.to_base[j] = -1;
    int16_t lo = s.equal_start;
    for (int16_t i = 0; i < lo; ++i) link(s, i, i, true);
    // Equal items at the end are not paired ahead: an item added there may equal the last one of base, and
    // the table pairs the earlier of the two.
    align<PASS_EQUAL>(base, s, lo, nb, lo, ns, w);
    int16_t after_b = 0, after_s = 0;  // the stretch after the last match so far
    for (int16_t i = 0; i <= nb; ++i) {
        if (i < nb && s.of_base[i] < 0) continue;
        int16_t j = i < nb ? s.of_base[i] : ns;
        if (i < nb) {
            align<PASS_BETWEEN>(base, s, after_b, i, after_s, j, w);
        } else {
            align<PASS_LAST>(base, s, after_b, i, after_s, j, w);
        }
        after_b = static_cast<int16_t>(i + 1);
        after_s = static_cast<int16_t>(j + 1);
    }
}

enum State : uint8_t { KEPT, CHANGED, GONE };

State state_of(int16_t i, const Side& s) {
    if (s.of_base[i] < 0) return GONE;
    return s.kept[i] != 0 ? KEPT : CHANGED;
}

// A base item one side deleted and the other changed, with an equal base item both sides kept: the deleting side
// is taken to have deleted that other one, and the conflict goes.
void settle_equal_items(const Side& base, Side& theirs, Side& mine) {
    int16_t nb = base.book->item_count;
    for (int16_t i = 0; i < nb; ++i) {
        State ts = state_of(i, theirs);
        State ms = state_of(i, mine);
        Side* deleter = ts == GONE && ms == CHANGED ? &theirs : (ts == CHANGED && ms == GONE ? &mine : nullptr);
        if (deleter == nullptr) continue;
        const Item* items = base.book->item_records;
        for (int16_t k = 0; k < nb; ++k) {
            if (k == i || state_of(k, theirs) != KEPT || state_of(k, mine) != KEPT) continue;
            if (item_compare(items[k], items[i]) != 0) continue;
            link(*deleter, i, deleter->of_base[k], true);
            deleter->of_base[k] = -1;
            break;
        }
    }
}

enum Take : uint8_t { TAKE_MINE, TAKE_THEIRS, TAKE_NOTHING };

// A merge not made: merged is mine, and the report says only why and what it would have held.
int16_t refuse(const Book& mine, Book& merged, MergeReport& report, int16_t over, int16_t items, int16_t rooms) {
    if (&merged != &mine) merged = mine;
    report = MergeReport{};
    report.over_limit = over;
    report.items_needed = items;
    report.rooms_needed = rooms;
    return -1;
}

}  // namespace

int16_t book_merge(const Book& base, const Book& theirs, const Book& mine, Book& merged, MergeReport& report) {
    report = MergeReport{};
    Work w;
    int16_t theirs_start = equal_start(base, theirs);
    int16_t mine_start = equal_start(base, mine);
    take_prints(base, theirs_start < mine_start ? theirs_start : mine_start, w.base);
    take_prints(theirs, theirs_start, w.theirs);
    take_prints(mine, mine_start, w.mine);
    match_side(w.base, w.theirs, w);
    match_side(w.base, w.mine, w);
    settle_equal_items(w.base, w.theirs, w.mine);

    // What each base item that mine still holds becomes, and every conflict.
    uint8_t take[MAX_ITEMS];
    int16_t conflict_of[MAX_ITEMS];
    int16_t changed = 0, deleted = 0;
    for (int16_t i = 0; i < base.item_count; ++i) {
        State ts = state_of(i, w.theirs);
        State ms = state_of(i, w.mine);
        take[i] = TAKE_MINE;
        conflict_of[i] = -1;
        int16_t kind = 0;
        if (ms == KEPT && ts == CHANGED) {
            take[i] = TAKE_THEIRS;
            ++changed;
        } else if (ms == KEPT && ts == GONE) {
            take[i] = TAKE_NOTHING;
            ++deleted;
        } else if (ms == CHANGED && ts == CHANGED) {
            if (!same_item(w.mine, w.mine.of_base[i], w.theirs, w.theirs.of_base[i])) kind = MERGE_CHANGED_BOTH;
        } else if (ms == CHANGED && ts == GONE) {
            kind = MERGE_DELETED_THEIRS;
        } else if (ms == GONE && ts == CHANGED) {
            kind = MERGE_DELETED_MINE;
        }
        if (kind != 0) {
            conflict_of[i] = report.conflict_count;
            report.conflicts[report.conflict_count++] = MergeConflict{kind, i, w.theirs.of_base[i], w.mine.of_base[i],
                                                                      -1};
        }
    }

    // The items only theirs added, less those mine added too.
    bool theirs_new[MAX_ITEMS];
    bool mine_claimed[MAX_ITEMS] = {};
    int16_t added = 0;
    for (int16_t j = 0; j < theirs.item_count; ++j) {
        theirs_new[j] = w.theirs.to_base[j] < 0;
        if (!theirs_new[j]) continue;
        for (int16_t k = 0; k < mine.item_count; ++k) {
            if (w.mine.to_base[k] >= 0 || mine_claimed[k] || !same_item(w.theirs, j, w.mine, k)) continue;
            mine_claimed[k] = true;
            theirs_new[j] = false;
            break;
        }
        if (theirs_new[j]) ++added;
    }

    int16_t items = added;
    for (int16_t k = 0; k < mine.item_count; ++k) {
        int16_t i = w.mine.to_base[k];
        if (i < 0 || take[i] != TAKE_NOTHING) ++items;
    }
    int16_t rooms = mine.room_count, rooms_added = 0;
    for (int16_t r = 0; r < theirs.room_count; ++r) {
        if (book_find_room(mine, theirs.room_names[r]) < 0) ++rooms_added;
    }
    rooms = static_cast<int16_t>(rooms + rooms_added);
    report.items_needed = items;
    report.rooms_needed = rooms;

    if (items > MAX_ITEMS || rooms > MAX_ROOMS) return refuse(mine, merged, report, 1, items, rooms);

    Book out{};
    book_clear(out);
    for (int16_t r = 0; r < mine.room_count; ++r) book_add_room(out, mine.room_names[r]);
    for (int16_t r = 0; r < theirs.room_count; ++r) {
        if (book_find_room(out, theirs.room_names[r]) < 0) book_add_room(out, theirs.room_names[r]);
    }
    if (out.room_count != rooms) return refuse(mine, merged, report, 0, items, rooms);
    for (int16_t k = 0; k < mine.item_count; ++k) {
        int16_t i = w.mine.to_base[k];
        if (i >= 0 && take[i] == TAKE_NOTHING) continue;
        const Item& it = i >= 0 && take[i] == TAKE_THEIRS ? theirs.item_records[w.theirs.of_base[i]]
                                                          : mine.item_records[k];
        if (i >= 0 && conflict_of[i] >= 0) report.conflicts[conflict_of[i]].merged_index = out.item_count;
        if (book_add_item(out, it) != 0) return refuse(mine, merged, report, 0, items, rooms);
    }
    for (int16_t j = 0; j < theirs.item_count; ++j) {
        if (theirs_new[j] && book_add_item(out, theirs.item_records[j]) != 0)
            return refuse(mine, merged, report, 0, items, rooms);
    }
    report.items_added = added;
    report.items_changed = changed;
    report.items_deleted = deleted;
    report.rooms_added = rooms_added;
    merged = out;
    return 0;
}
