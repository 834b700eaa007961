// Adding a room, and choosing the room for a new item.
#include "screens/add.h"

#include "console/console.h"
#include "inventory/money.h"
#include "screens/answer_number.h"
#include "screens/room.h"
#include "screens/save.h"
#include "screens/the_book.h"

// ESC or an empty name leaves silently, a bar is refused next, and only a name that passes both
// reaches book_add_room, which changes the Book.
void screen_add_room() {
    con_header("ADD A ROOM");
    con_printf("  Kitchens, garages, the back bedroom - one room at a time.\r\n\r\n");
    char name[ROOM_NAME_MAX + 1];
    if (con_read_line("Room name: ", name, ROOM_NAME_MAX) != 0 || name[0] == '\0') return;
    if (!field_is_clean(name)) {
        refuse_and_pause("  The ( | ) character is not allowed in a room name.\r\n");
        return;
    }
    if (book_add_room(*the_book, name) < 0) {
        refuse_and_pause("  That room is already here, or the book is full.\r\n");
        return;
    }
    // The outcome is not looked at: after a failed save the room stays in the Book, and the pause
    // below still says it was added.
    save_with_message();
    con_pause("Room added. Press any key...");
}

void screen_add_item() {
    con_header("ADD AN ITEM - which room is it in?");
    if (the_book->room_count == 0) {
        con_printf("  No rooms yet - add a room first (main menu, pick 3).\r\n");
        con_pause(nullptr);
        return;
    }
    for (int16_t r = 0; r < the_book->room_count; ++r) con_printf("  %2d. %s\r\n", r + 1, the_book->room_names[r]);
    char answer[LIST_ANSWER_MAX + 1];
    if (con_read_line("\r\n  Room number, or Enter to cancel: ", answer, LIST_ANSWER_MAX) != 0 || answer[0] == '\0')
        return;
    int16_t k = answer_number(answer);
    // An answer without a number gives 0 and ends here silently, as an out-of-range one does. The
    // list counts from 1, the Book from 0: answer 2 opens index 1.
    if (k < 1 || k > the_book->room_count) return;
    screen_room(static_cast<int16_t>(k - 1));
}
