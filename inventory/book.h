// The Book: the whole inventory in memory, one fixed-size record with no
// pointers inside, and the operations that fill, change, look up and compare it.
// Every change to a Book goes through these functions; a refusal (-1) leaves
// the Book exactly as it was.
#pragma once

#include <cstdint>

using Cents = int32_t;  // a money amount in cents

constexpr int16_t MAX_ROOMS = 32;
constexpr int16_t MAX_ITEMS = 200;
constexpr int16_t ROOM_NAME_MAX = 28;
constexpr int16_t ITEM_NAME_MAX = 36;
constexpr int16_t CATEGORY_MAX = 20;
constexpr int16_t SERIAL_MAX = 20;
constexpr int16_t DATE_MAX = 10;
constexpr int16_t NOTE_MAX = 48;

// One inventory item. Texts are zero-terminated 8-bit (code page 437) texts.
struct Item {
    char room[ROOM_NAME_MAX + 1];
    char name[ITEM_NAME_MAX + 1];
    char category[CATEGORY_MAX + 1];
    int16_t valued;     // 1: has a value; 0: NOT VALUED
    Cents value_cents;  // meaningful only when valued is 1
    char serial[SERIAL_MAX + 1];
    char purchased[DATE_MAX + 1];
    char note[NOTE_MAX + 1];
};

struct Book {
    char room_names[MAX_ROOMS][ROOM_NAME_MAX + 1];
    int16_t room_count;
    Item item_records[MAX_ITEMS];
    int16_t item_count;
};

// Copies src whole into dest (limit characters + terminator); -1 and dest untouched if longer.
int16_t copy_bounded(char* dest, int16_t limit, const char* src);
// count held within 0..max: 0 when negative, max when above it, else count itself.
int16_t clamp_count(int16_t count, int16_t max);
// Forgets every room and item (counts to 0; slots are not wiped).
void book_clear(Book& book);
// Index of the room named exactly `name`, or -1.
int16_t book_find_room(const Book& book, const char* name);
// Adds a room; its index, or -1 when full, duplicate or longer than ROOM_NAME_MAX.
int16_t book_add_room(Book& book, const char* name);
// 0 when the item's room exists, its name is non-empty, valued is 0/1 and a value is not negative; else -1.
int16_t item_is_valid(const Book& book, const Item& item);
// Stores a valid item at the end: 0, or -1 when full or invalid.
int16_t book_add_item(Book& book, const Item& item);
// Index of the first item with exactly this room and name, or -1.
int16_t book_find_item(const Book& book, const char* room, const char* name);
// Overwrites the item at index with a valid item: 0, or -1.
int16_t book_replace_item(Book& book, int16_t index, const Item& item);
// Removes the item at index, closing the gap in order: 0, or -1.
int16_t book_delete_item(Book& book, int16_t index);
// 0 when all eight fields are equal, 1 otherwise.
int16_t item_compare(const Item& a, const Item& b);
// -1 identical; -2 rooms or item counts differ; else index of the first differing item.
int16_t book_compare(const Book& a, const Book& b);
