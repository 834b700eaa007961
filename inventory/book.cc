// The Book operations. Every lookup is a linear scan over at most 32 rooms or
// 200 items; nothing is allocated. Text comparisons are bounded by the field
// size, so an Item whose text lost its terminator can never be read past its end.
#include "inventory/book.h"

#include <cstring>

namespace {

// Exact byte comparison of a stored field against a text of known length
// (len < field_size): equal only when the stored text ends where it ends.
bool field_equals(const char* field, const char* text, size_t len) {
    return field[0] == text[0] && std::memcmp(field, text, len + 1) == 0;
}

// Length of text, or field_size when it cannot fit a field of that size.
size_t length_within(const char* text, size_t field_size) { return strnlen(text, field_size); }

template <size_t N>
bool same_field(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
}

}  // namespace

int16_t copy_bounded(char* dest, int16_t limit, const char* src) {
    size_t len = std::strlen(src);
    if (limit < 0 || len > static_cast<size_t>(limit)) return -1;
    std::memcpy(dest, src, len + 1);
    return 0;
}

int16_t clamp_count(int16_t count, int16_t max) { return count < 0 ? 0 : (count > max ? max : count); }

void book_clear(Book& book) {
    book.room_count = 0;
    book.item_count = 0;
}

int16_t book_find_room(const Book& book, const char* name) {
    size_t len = length_within(name, sizeof book.room_names[0]);
    if (len == sizeof book.room_names[0]) return -1;  // longer than any stored name
    for (int16_t i = 0; i < book.room_count; ++i) {
        if (field_equals(book.room_names[i], name, len)) return i;
    }
    return -1;
}

int16_t book_add_room(Book& book, const char* name) {
    if (book.room_count >= MAX_ROOMS) return -1;
    if (book_find_room(book, name) >= 0) return -1;
    if (copy_bounded(book.room_names[book.room_count], ROOM_NAME_MAX, name) != 0) return -1;
    return book.room_count++;
}

int16_t item_is_valid(const Book& book, const Item& item) {
    if (std::memchr(item.room, '\0', sizeof item.room) == nullptr) return -1;
    if (book_find_room(book, item.room) < 0) return -1;
    if (item.name[0] == '\0') return -1;
    if (item.valued != 0 && item.valued != 1) return -1;
    if (item.valued == 1 && item.value_cents < 0) return -1;
    return 0;
}

int16_t book_add_item(Book& book, const Item& item) {
    if (book.item_count >= MAX_ITEMS) return -1;
    if (item_is_valid(book, item) != 0) return -1;
    book.item_records[book.item_count] = item;
    ++book.item_count;
    return 0;
}

int16_t book_find_item(const Book& book, const char* room, const char* name) {
    size_t room_len = length_within(room, sizeof(Item::room));
    size_t name_len = length_within(name, sizeof(Item::name));
    if (room_len == sizeof(Item::room) || name_len == sizeof(Item::name)) return -1;
    for (int16_t i = 0; i < book.item_count; ++i) {
        const Item& it = book.item_records[i];
        if (field_equals(it.name, name, name_len) && field_equals(it.room, room, room_len)) return i;
    }
    return -1;
}

int16_t book_replace_item(Book& book, int16_t index, const Item& item) {
    if (index < 0 || index >= book.item_count) return -1;
    if (item_is_valid(book, item) != 0) return -1;
    book.item_records[index] = item;
    return 0;
}

int16_t book_delete_item(Book& book, int16_t index) {
    if (index < 0 || index >= book.item_count) return -1;
    for (int16_t i = index; i + 1 < book.item_count; ++i) book.item_records[i] = book.item_records[i + 1];
    --book.item_count;
    return 0;
}

int16_t item_compare(const Item& a, const Item& b) {
    if (!same_field(a.room, b.room) || !same_field(a.name, b.name) || !same_field(a.category, b.category)) return 1;
    if (a.valued != b.valued || a.value_cents != b.value_cents) return 1;
    if (!same_field(a.serial, b.serial) || !same_field(a.purchased, b.purchased) || !same_field(a.note, b.note)) {
        return 1;
    }
    return 0;
}

int16_t book_compare(const Book& a, const Book& b) {
    if (a.room_count != b.room_count) return -2;
    for (int16_t i = 0; i < a.room_count; ++i) {
        if (!same_field(a.room_names[i], b.room_names[i])) return -2;
    }
    if (a.item_count != b.item_count) return -2;
    for (int16_t i = 0; i < a.item_count; ++i) {
        if (item_compare(a.item_records[i], b.item_records[i]) != 0) return i;
    }
    return -1;
}
