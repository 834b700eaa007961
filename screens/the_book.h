// The one Book of the interactive run and the names of the files the program
// keeps beside it in the current folder. Screens reach the Book only through
// the_book and draw only through the console.
#pragma once

#include "inventory/book.h"

#define DATA_FILE_NAME "HRTHOLD.DAT"
#define REPORT_FILE_NAME "REPORT.TXT"
#define LOCK_FILE_NAME ".hrthold.lock"

extern Book* the_book;  // the one Book of the interactive run
