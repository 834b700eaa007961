// The whole interactive run: the splash, the main menu loop and the quit screen.
#pragma once

#include <cstdint>

// The whole interactive run (splash, menu loop, quit screen): 0, or 1 when the user left changes on no disk.
int16_t screen_main_menu();
// The splash screen with the banner, the product name and a pause.
void screen_splash();
// Draws the main menu with a summary computed afresh, up to its "Your pick: " prompt.
void screen_menu_draw();
// Quit screen: saves once more and says goodbye (0); after a failed save asks first: 1 leave anyway, -1 back.
int16_t screen_quit();
