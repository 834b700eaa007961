// The one Book of the interactive run and the names of the files the program
// keeps beside it in the current folder. Screens reach the Book only through
// the_book and draw only through the console.
#pragma once

#include "inventory/book.h"
#include "storage/book_names.h"

#define REPORT_FILE_NAME "REPORT.TXT"

extern Book* the_book;  // the one Book of the interactive run
