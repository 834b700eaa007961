// The interactive program: the splash, the main menu and every screen behind
// it, and the start-up load of the data file. The save step is in screens/save.h.
// Screens reach the one Book of the run through the_book and draw only
// through the console.
#pragma once

#include <cstdint>

#include "inventory/book.h"

#define DATA_FILE_NAME "HRTHOLD.DAT"
#define REPORT_FILE_NAME "REPORT.TXT"
#define LOCK_FILE_NAME ".hrthold.lock"

extern Book* the_book;  // the one Book of the interactive run

// The whole interactive run (splash, menu loop, quit screen): 0, or 1 when the user left changes on no disk.
int16_t screen_main_menu();
// The splash screen with the banner, the product name and a pause.
void screen_splash();
// Draws the main menu with a summary computed afresh, up to its "Your pick: " prompt.
void screen_menu_draw();
// Quit screen: saves once more and says goodbye (0); after a failed save asks first: 1 leave anyway, -1 back.
int16_t screen_quit();
// Asks the six fields into item (adding non-zero: a new item): 0 when done, -1 on ESC.
int16_t item_form(Item& item, int16_t adding);
// The rooms list, until the user goes back.
void screen_rooms();
// One room's items, with adding an item there, until the user goes back.
void screen_room(int16_t room);
// One item's fields, with edit and delete, until the user goes back.
void screen_item(int16_t index);
// Asks one room name and adds it.
void screen_add_room();
// Asks which room, then opens that room's screen.
void screen_add_item();
// Totals by room, by category and for the whole house.
void screen_totals();
// Asks a query, lists the matching items, opens one by its number.
void screen_search();
// Writes REPORT.TXT and offers the printer copy.
void screen_report();
// The two about screens.
void screen_about();

// Reads the number at the start of an answer: blanks, an optional sign, digits; no digits give 0.
int16_t answer_number(const char* answer);

// Loads DATA_FILE_NAME into the_book, its bytes into book_state; one that will not load: its reason, empty Book.
void start_up_load();
