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
    // Two blanks and a label padded to 11 put the text at column 13, in line with the rows whose
    // label is written out in draw_item.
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

// The item equal in every field to shown, at hint when it is still there: its index, or -1 when it is gone (another
// program's version taken in, or merged by a save, changed or deleted it).
int16_t find_shown(const Item& shown, int16_t hint) {
    if (hint >= 0 && hint < the_book->item_count && item_compare(the_book->item_records[hint], shown) == 0) return hint;
    for (int16_t i = 0; i < the_book->item_count; ++i)
        if (item_compare(the_book->item_records[i], shown) == 0) return i;
    return -1;
}

void edit_item(int16_t index, Item& shown) {
    Item copy = the_book->item_records[index];
    con_header("EDIT ITEM");
    if (item_form(copy, 0) != 0) return;
    if (book_replace_item(*the_book, index, copy) == 0) {
        shown = copy;
        con_printf("\r\n");
        save_with_message();
        con_pause("Press any key - back to the item...");
    } else {
        refuse_and_pause("  That edit does not fit the inventory rules - nothing changed.\r\n");
    }
}

}  // namespace

void screen_item(int16_t index) {
    Item shown = the_book->item_records[index];
    for (;;) {
        take_in_changes();
        index = find_shown(shown, index);
        if (index < 0) return;
        draw_item(the_book->item_records[index]);
        int16_t key = con_read_key_echo();
        con_printf("\r\n");
        if (key == 'b' || key == 'B' || key == 27) return;
        if (key == 'e' || key == 'E') {
            edit_item(index, shown);
        } else if (key == 'd' || key == 'D') {
            con_set_fg(LIGHT_RED);
            con_printf("\r\n  Delete %s for good? (Y/N): ", the_book->item_records[index].name);
            con_set_fg(LIGHT_GREY);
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
