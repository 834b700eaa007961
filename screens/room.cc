// One room's items: the numbered list with the room's totals, the way into
// each item and adding an item there.
#include "screens/room.h"

#include <cstring>

#include "console/console.h"
#include "inventory/money.h"
#include "inventory/tally.h"
#include "screens/answer_number.h"
#include "screens/item.h"
#include "screens/item_form.h"
#include "screens/save.h"
#include "screens/the_book.h"
#include "screens/value_line.h"

namespace {

// Opens the form on a new item for room r, then stores and saves it.
void add_item_here(int16_t r) {
    const char* room = the_book->room_names[r];
    Item item{};
    copy_bounded(item.room, ROOM_NAME_MAX, room);
    con_header("ADD ITEM");
    con_printf("  New item for %s.\r\n", room);
    if (item_form(item, 1) != 0) return;
    if (book_add_item(*the_book, item) == 0) {
        con_printf("\r\n");
        save_with_message();
        con_pause("Press any key - back to the room...");
    } else {
        refuse_and_pause("  That item does not fit (full? bad room?) - nothing added.\r\n");
    }
}

// One numbered line of a room's item list; NOT VALUED lines in yellow.
void item_line(const Item& item, int16_t number) {
    value_line(item, "  %2d. %-36s %-14s ", number, item.name, item.category);
}

}  // namespace

void screen_room(int16_t r) {
    char name[ROOM_NAME_MAX + 1];
    std::memcpy(name, the_book->room_names[r], sizeof name);
    for (;;) {
        take_in_changes();
        r = book_find_room(*the_book, name);
        if (r < 0) return;
        const char* room = the_book->room_names[r];
        int16_t shown[MAX_ITEMS];
        int16_t count = 0;
        con_header(room);
        for (int16_t i = 0; i < the_book->item_count && count < MAX_ITEMS; ++i) {
            const Item& item = the_book->item_records[i];
            if (std::strcmp(item.room, room) != 0) continue;
            shown[count++] = i;
            item_line(item, count);
        }
        if (count == 0) con_printf("  Nothing recorded in this room yet.\r\n");
        Tally t;
        char money[MONEY_TEXT_MAX];
        book_tally(*the_book, room, nullptr, t);
        money_format(t.total_cents, money);
        con_printf("\r\n  Room total: %d items, %d valued, %d not valued, valued total $%s\r\n", t.items, t.valued,
                   t.not_valued, money);
        con_printf("\r\n  Type an item number to open it, A to add an item here,\r\n");
        char answer[LIST_ANSWER_MAX + 1];
        if (con_read_line("or Enter to go back: ", answer, LIST_ANSWER_MAX) != 0 || answer[0] == '\0') return;
        if (answer[0] == 'a' || answer[0] == 'A') {
            add_item_here(r);
            continue;
        }
        int16_t k = answer_number(answer);
        if (k >= 1 && k <= count) screen_item(shown[k - 1]);
    }
}
