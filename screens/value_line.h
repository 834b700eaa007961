// The value at the end of an item's line: "$amount", or NOT VALUED in yellow.
#pragma once

#include "inventory/book.h"

// Writes format's text then "$amount", or then "NOT VALUED" with the whole line in yellow; ends the line.
void value_line(const Item& item, const char* format, ...) __attribute__((format(printf, 2, 3)));
