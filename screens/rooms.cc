// The rooms list: each room with its item count and valued total, and the way into it.
#include "screens/rooms.h"

#include "console/console.h"
#include "inventory/money.h"
#include "inventory/tally.h"
#include "screens/answer_number.h"
#include "screens/room.h"
#include "screens/save.h"
#include "screens/the_book.h"

// Each pass takes in changes before it draws, so counts and totals are up to date after a visit to
// a room. Only a cancelled or empty answer leaves; a number that fits no room just draws the list
// again.
void screen_rooms() {
    for (;;) {
        take_in_changes();
        con_header("ROOMS - pick a room to walk through it");
        if (the_book->room_count == 0) con_printf("  No rooms yet. Add one from the main menu first.\r\n");
        for (int16_t r = 0; r < the_book->room_count; ++r) {
            Tally t;
            char money[MONEY_TEXT_MAX];
            book_tally(*the_book, the_book->room_names[r], nullptr, t);
            money_format(t.total_cents, money);
            con_printf("  %2d. %-28s %2d items  ($%s valued)\r\n", r + 1, the_book->room_names[r],
                       t.items, money);
        }
        char answer[LIST_ANSWER_MAX + 1];
        if (con_read_line("\r\n  Room number, or Enter to go back: ", answer, LIST_ANSWER_MAX) != 0 ||
            answer[0] == '\0')
            return;
        // The list counts from 1 and the Book from 0, so answer 2 opens index 1. The check keeps 0
        // and numbers past the last room out.
        int16_t k = answer_number(answer);
        if (k >= 1 && k <= the_book->room_count) screen_room(static_cast<int16_t>(k - 1));
    }
}
