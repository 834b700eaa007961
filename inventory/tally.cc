// Tallies and the case-folding search. One pass over the items per call.
#include "inventory/tally.h"

#include <cstring>

namespace {

// A filter and its length; an absent filter matches everything, and one longer
// than the field (len == field size) matches nothing.
struct Filter {
    const char* text;
    size_t len;
};

Filter make_filter(const char* text, size_t field_size) {
    return Filter{text, text != nullptr ? strnlen(text, field_size) : 0};
}

bool matches(const char* field, size_t field_size, const Filter& f) {
    if (f.text == nullptr) return true;
    return f.len < field_size && field[0] == f.text[0] && std::memcmp(field, f.text, f.len + 1) == 0;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

void book_tally(const Book& book, const char* room, const char* category, Tally& t) {
    t = Tally{};
    Filter room_filter = make_filter(room, sizeof(Item::room));
    Filter category_filter = make_filter(category, sizeof(Item::category));
    for (int16_t i = 0; i < book.item_count; ++i) {
        const Item& it = book.item_records[i];
        if (!matches(it.room, sizeof it.room, room_filter)) continue;
        if (!matches(it.category, sizeof it.category, category_filter)) continue;
        ++t.items;
        if (it.valued != 0) {
            ++t.valued;
            t.total_cents += it.value_cents;
        } else {
            ++t.not_valued;
        }
    }
}

int16_t text_contains_nocase(const char* text, const char* query) {
    if (query[0] == '\0') return 1;
    for (const char* start = text; *start != '\0'; ++start) {
        const char* t = start;
        const char* q = query;
        while (*q != '\0' && *t != '\0' && fold(*t) == fold(*q)) {
            ++t;
            ++q;
        }
        if (*q == '\0') return 1;
        if (*t == '\0') return 0;  // the rest of the text is shorter than the query
    }
    return 0;
}

int16_t book_search(const Book& book, const char* query, int16_t* indices, int16_t capacity) {
    int16_t count = 0;
    for (int16_t i = 0; i < book.item_count; ++i) {
        const Item& it = book.item_records[i];
        if (text_contains_nocase(it.name, query) || text_contains_nocase(it.category, query) ||
            text_contains_nocase(it.serial, query) || text_contains_nocase(it.room, query)) {
            if (count < capacity) indices[count] = i;
            ++count;
        }
    }
    return count;
}
