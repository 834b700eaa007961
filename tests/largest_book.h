// The largest Book the writer can produce, for tests and benchmarks: 32 rooms and
// 200 items, every text at its limit and every value at 10 digits (a 38136-byte file).
#pragma once

#include <cstddef>
#include <cstring>

#include "inventory/book.h"

// Fills a field with size - 1 copies of fill and its terminator.
inline void set_text(char* field, size_t size, char fill) {
    std::memset(field, fill, size - 1);
    field[size - 1] = '\0';
}

// Empties book and fills it to every limit; the rooms and items are distinct.
inline void fill_largest_book(Book& book) {
    book_clear(book);
    for (int r = 0; r < MAX_ROOMS; ++r) {
        char name[ROOM_NAME_MAX + 1];
        set_text(name, sizeof name, 'R');
        name[0] = static_cast<char>('A' + r % 26);
        name[1] = static_cast<char>('a' + r / 26);
        book_add_room(book, name);
    }
    for (int i = 0; i < MAX_ITEMS; ++i) {
        Item it{};
        std::memcpy(it.room, book.room_names[i % MAX_ROOMS], sizeof it.room);
        set_text(it.name, sizeof it.name, 'n');
        set_text(it.category, sizeof it.category, 'c');
        set_text(it.serial, sizeof it.serial, 's');
        set_text(it.purchased, sizeof it.purchased, 'd');
        set_text(it.note, sizeof it.note, 'o');
        it.note[0] = static_cast<char>('0' + i % 10);
        it.valued = 1;
        it.value_cents = 2000000099;
        book_add_item(book, it);
    }
}
