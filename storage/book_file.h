// The book file: the plain-text form of one whole Book, its writer and reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inventory/book.h"

#define BOOK_FILE_HEADER "HRTHOLD/1"
constexpr long BOOK_FILE_MAX = 65536;  // largest file the reader takes; every saved Book fits
constexpr int BOOK_LINE_MAX = 255;     // longest line, without its LF and one CR before it
constexpr int BOOK_FIELDS = 7;

// Writes book to path (a file of its own, never one of the book's files: the self-test's), replacing any old file
// safely: 0, or -1 with the old file whole.
int16_t book_save(const Book& book, const char* path);
// Replaces book with the Book in path: 0 when read to its END line; -1 leaves book as it was.
int16_t book_load(Book& book, const char* path);
// Replaces book with the Book in the bytes of a book file in memory: 0, or -1 as book_load.
int16_t book_load_buffer(Book& book, const char* data, size_t size);

// The rule the reader refused a file by, for the words a person can act on.
enum LoadRule : int16_t {
    LOAD_OK = 0,
    LOAD_TOO_LARGE,        // more than BOOK_FILE_MAX bytes (size)
    LOAD_NO_MEMORY,        // no memory to read it
    LOAD_LINE_TOO_LONG,    // a line over BOOK_LINE_MAX characters
    LOAD_NO_HEADER,        // line 1 is not the header
    LOAD_ROOM_TWICE,       // a room declared twice (name)
    LOAD_ROOM_TOO_MANY,    // a room past MAX_ROOMS
    LOAD_ROOM_NAME_LONG,   // a room name past ROOM_NAME_MAX
    LOAD_ITEM_FIELDS,      // an ITEM line with fewer than seven fields (field: how many)
    LOAD_ITEM_TEXT_LONG,   // an item text past its limit (field: 1 to 7)
    LOAD_ITEM_NO_ROOM,     // an item whose room has no ROOM line before it (name)
    LOAD_ITEM_NO_NAME,     // an item with an empty name
    LOAD_ITEM_NEGATIVE,    // a value below zero
    LOAD_ITEM_VALUE_HUGE,  // a value beyond what a Cents holds
    LOAD_ITEM_TOO_MANY,    // an item past MAX_ITEMS
    LOAD_UNKNOWN_LINE,     // a line that is no ROOM, ITEM or END line, nor empty
    LOAD_NO_END,           // the text ends before an END line (zero_byte: at a zero byte)
};

// Where and why the reader refused a file.
struct LoadRefusal {
    int16_t rule;                  // a LoadRule
    long line;                     // the line refused, from 1; 0 for the file as a whole
    int16_t field;                 // see LoadRule
    int16_t zero_byte;             // 1 when the text ended at a zero byte
    size_t size;                   // the file's size
    char name[BOOK_LINE_MAX + 1];  // the room named, see LoadRule
};
// As book_load_buffer; when refused, why says the line and the rule (else why.rule is LOAD_OK).
int16_t book_load_buffer_why(Book& book, const char* data, size_t size, LoadRefusal& why);
// The bytes the writer gives for book into text (SAVE room, book_text_max()): their count.
size_t book_text(const Book& book, char* text);
// The largest count book_text can give.
size_t book_text_max();
// Cuts an ITEM body at up to six "|" in place; stores field starts; gives the count, 1 to 7.
int16_t split_fields(char* body, char* fields[BOOK_FIELDS]);
// Cuts an ITEM body in place (split_fields) and adds the Item of its seven fields: 0, or -1.
int16_t parse_item_line(Book& book, char* body);
