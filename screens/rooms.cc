// The way through the house: the rooms list, a room's items, one item.
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "inventory/money.h"
#include "inventory/tally.h"
#include "screens/save.h"
#include "screens/screens.h"
#include "screens/value_line.h"

namespace {

constexpr int16_t LIST_ANSWER_MAX = 4;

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

// Shows one text field of the item screen, or its stand-in when empty.
void field_row(const char* label, const char* text, const char* empty) {
    con_printf("  %-11s%s\r\n", label, text[0] != '\0' ? text : empty);
}

void draw_item(const Item& item) {
    con_header("ITEM");
    con_printf("  Room:      %s\r\n", item.room);
    con_set_fg(15);
    con_printf("  Item:      %s\r\n", item.name);
    con_set_fg(7);
    con_printf("  Category:  %s\r\n", item.category);
    value_line(item, "  Value:     ");
    field_row("Serial:", item.serial, "(none)");
    field_row("Purchased:", item.purchased, "(unknown)");
    field_row("Note:", item.note, "(none)");
    con_printf("\r\n");
    con_set_fg(15);
    con_printf("    E - edit this item\r\n");
    con_printf("    D - delete this item\r\n");
    con_printf("    B - back to the room\r\n\r\n");
    con_set_fg(11);
    con_printf("  Your pick: ");
    con_set_fg(7);
}

void edit_item(int16_t index) {
    Item copy = the_book->item_records[index];
    con_header("EDIT ITEM");
    if (item_form(copy, 0) != 0) return;
    if (book_replace_item(*the_book, index, copy) == 0) {
        con_printf("\r\n");
        save_with_message();
        con_pause("Press any key - back to the item...");
    } else {
        refuse_and_pause("  That edit does not fit the inventory rules - nothing changed.\r\n");
    }
}

// One numbered line of a room's item list; NOT VALUED lines in yellow.
void item_line(const Item& item, int16_t number) {
    value_line(item, "  %2d. %-36s %-14s ", number, item.name, item.category);
}

}  // namespace

int16_t answer_number(const char* answer) {
    return static_cast<int16_t>(std::atoi(answer));
}

void screen_rooms() {
    for (;;) {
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
        int16_t k = answer_number(answer);
        if (k >= 1 && k <= the_book->room_count) screen_room(static_cast<int16_t>(k - 1));
    }
}

void screen_room(int16_t r) {
    for (;;) {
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
        con_printf("\r\n  Room total: %d items, %d valued, %d not valued, valued total $%s\r\n", t.items,
                   t.valued, t.not_valued, money);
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

void screen_item(int16_t index) {
    for (;;) {
        draw_item(the_book->item_records[index]);
        int16_t key = con_read_key_echo();
        con_printf("\r\n");
        if (key == 'b' || key == 'B' || key == 27) return;
        if (key == 'e' || key == 'E') {
            edit_item(index);
        } else if (key == 'd' || key == 'D') {
            con_set_fg(12);
            con_printf("\r\n  Delete %s for good? (Y/N): ", the_book->item_records[index].name);
            con_set_fg(7);
            con_drop_typeahead();  // only a key pressed after the question answers it
            int16_t answer = con_read_key_echo();
            con_printf("\r\n");
            if ((answer == 'y' || answer == 'Y') && book_delete_item(*the_book, index) == 0) {
                save_with_message();
                con_pause("Press any key - back to the room...");
                return;
            }
        }
    }
}
