// The insurance report: the whole Book as plain text with CR LF line ends.
#pragma once

#include <cstdint>

#include "inventory/book.h"

// Writes the report of book to path: 0, or -1 when out of memory, the text overflowed, or a write or the close failed.
int16_t report_write(const Book& book, const char* path);
// As report_write, the file a new one put in path's place (an old one stays whole on any failure) and never one of
// the book's own files, whatever path leads to, with the access of the book file at like as a numbered copy has it
// (null: the old file's, as report_write): 0, or -1 with why (a SaveWhy; WHY_SYSTEM for no memory).
int16_t report_write_why(const Book& book, const char* path, const char* like, int16_t& why);
