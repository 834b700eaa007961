// One item: its fields, then edit or delete.
#include "screens/item.h"

#include "console/colours.h"
#include "console/console.h"
#include "screens/item_form.h"
#include "screens/save.h"
#include "screens/the_book.h"
#include "screens/value_line.h"

namespace {

// Shows one text field of the item screen, or its stand-in when empty.
void field_row(const char* label, const char* text, const char* empty) {
    con_printf("  %-11s%s\r\n", label, text[0] != '\0' ? text : empty);
}

void draw_item(const Item& item) {
    con_header("ITEM");
    con_printf("  Room:      %s\r\n", item.room);
    con_set_fg(WHITE);
    con_printf("  Item:      %s\r\n", item.name);
    con_set_fg(LIGHT_GREY);
    con_printf("  Category:  %s\r\n", item.category);
    value_line(item, "  Value:     ");
    field_row("Serial:", item.serial, "(none)");
    field_row("Purchased:", item.purchased, "(unknown)");
    field_row("Note:", item.note, "(none)");
    con_printf("\r\n");
    con_set_fg(WHITE);
    con_printf("    E - edit this item\r\n");
    con_printf("    D - delete this item\r\n");
    con_printf("    B - back to the room\r\n\r\n");
    con_set_fg(LIGHT_CYAN);
    con_printf("  Your pick: ");
    con_set_fg(LIGHT_GREY);
}

void edit_item(int16_t index) {
    Item copy = the_book->item_records[index];
    con_header("EDIT ITEM");
    if (item_form(copy, 0) != 0) return;
    if (book_replace_item(*the_book, index, copy) == 0) {
        con_printf("\r\n");
        save_step(1);
        con_pause("Press any key - back to the item...");
    } else {
        refuse_and_pause("  That edit does not fit the inventory rules - nothing changed.\r\n");
    }
}

}  // namespace

void screen_item(int16_t index) {
    for (;;) {
        draw_item(the_book->item_records[index]);
        int16_t key = con_read_key_echo();
        con_printf("\r\n");
        if (key == 'b' || key == 'B' || key == 27) return;
        if (key == 'e' || key == 'E') {
            edit_item(index);
        } else if (key == 'd' || key == 'D') {
            con_set_fg(LIGHT_RED);
            con_printf("\r\n  Delete %s for good? (Y/N): ", the_book->item_records[index].name);
            con_set_fg(LIGHT_GREY);
            con_drop_typeahead();  // only a key pressed after the question answers it
            int16_t answer = con_read_key_echo();
            con_printf("\r\n");
            if ((answer == 'y' || answer == 'Y') && book_delete_item(*the_book, index) == 0) {
                save_step(1);
                con_pause("Press any key - back to the room...");
                return;
            }
        }
    }
}
