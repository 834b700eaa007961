// The book file: the plain-text form of one whole Book, its writer and reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inventory/book.h"

#define BOOK_FILE_HEADER "HRTHOLD/1"
constexpr long BOOK_FILE_MAX = 65536;  // largest file the reader takes; every saved Book fits
constexpr int BOOK_LINE_MAX = 255;     // longest line, without its LF and one CR before it
constexpr int BOOK_FIELDS = 7;

// Writes book to path, replacing any old file safely: 0, or -1 with the old file whole.
int16_t book_save(const Book& book, const char* path);
// As book_save; when saved, the bytes written go to written (BOOK_FILE_MAX bytes) and their count to written_size.
int16_t book_save_bytes(const Book& book, const char* path, char* written, size_t* written_size);
// Replaces book with the Book in path: 0 when read to its END line; -1 leaves book as it was.
int16_t book_load(Book& book, const char* path);
// Replaces book with the Book in the bytes of a book file in memory: 0, or -1 as book_load.
int16_t book_load_buffer(Book& book, const char* data, size_t size);
// Cuts an ITEM body at up to six "|" in place; stores field starts; gives the count, 1 to 7.
int16_t split_fields(char* body, char* fields[BOOK_FIELDS]);
// Cuts an ITEM body in place (split_fields) and adds the Item of its seven fields: 0, or -1.
int16_t parse_item_line(Book& book, char* body);
