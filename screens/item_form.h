// The form that asks an item's six fields, for a new item and for an edit.
#pragma once

#include <cstdint>

#include "inventory/book.h"

// Asks the six fields into item, room untouched (adding non-zero: a new item): 0 when done, -1 on ESC.
int16_t item_form(Item& item, int16_t adding);
