// The rooms list, the way into each room.
#pragma once

// The rooms list, until the user goes back.
void screen_rooms();
