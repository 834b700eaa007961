// The insurance report: the whole Book as plain text with CR LF line ends.
#pragma once

#include <cstdint>

#include "inventory/book.h"

// Writes the report of book to path: 0, or -1 when out of memory, the text overflowed, or a write or the close failed.
int16_t report_write(const Book& book, const char* path);
// Writes the report of book over the whole file of fd (opened for writing) and closes fd: 0, or -1.
int16_t report_write_fd(const Book& book, int fd);
