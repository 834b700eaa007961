// The two adding screens of the main menu: a room, and an item in a room.
#pragma once

// Asks one room name and adds it.
void screen_add_room();
// Asks which room, then opens that room's screen.
void screen_add_item();
