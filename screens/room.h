// One room's items, the way into each item and to adding one there.
#pragma once

#include <cstdint>

// One room's items, with adding an item there, until the user goes back.
void screen_room(int16_t room);
