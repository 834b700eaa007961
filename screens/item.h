// One item's fields, with edit and delete.
#pragma once

#include <cstdint>

// One item's fields, with edit and delete, until the user goes back.
void screen_item(int16_t index);
