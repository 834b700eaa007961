// Tallies and the case-folding search. One pass over the items per call.
#include "inventory/tally.h"

#include <cstring>

namespace {

bool matches(const char* field, size_t size, const char* filter) {
    return filter == nullptr || (std::strncmp(field, filter, size) == 0 && std::memchr(field, '\0', size));
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

void book_tally(const Book& book, const char* room, const char* category, Tally& t) {
    t = Tally{};
    for (int16_t i = 0; i < book.item_count; ++i) {
        const Item& it = book.item_records[i];
        if (!matches(it.room, sizeof it.room, room)) continue;
        if (!matches(it.category, sizeof it.category, category)) continue;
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
