// Totals by room, by category and for the whole house.
#include "screens/totals.h"

#include <cstring>

#include "console/colours.h"
#include "console/console.h"
#include "inventory/money.h"
#include "inventory/tally.h"
#include "screens/save.h"
#include "screens/the_book.h"

namespace {

constexpr int16_t MAX_CATEGORY_ROWS = 64;  // categories listed on the totals screen

// The name is padded to 28 columns but not cut, so a longer one pushes its figures right.
void totals_line(const char* name, const Tally& t) {
    char money[MONEY_TEXT_MAX];
    money_format(t.total_cents, money);
    con_printf("  %-28s %3d items  %3d valued  %3d not valued  $%s\r\n", name, t.items, t.valued,
               t.not_valued, money);
}

}  // namespace

void screen_totals() {
    // Comes before the first tally, so all three sections count the book as this call leaves it.
    take_in_changes();
    const Book& book = *the_book;
    Tally t;
    con_header("TOTALS - what the house holds, honestly counted");
    con_set_fg(LIGHT_CYAN);
    con_printf("  BY ROOM\r\n");
    con_set_fg(LIGHT_GREY);
    for (int16_t r = 0; r < book.room_count; ++r) {
        // A null category leaves that filter off; a room without items still gets a row of zeros.
        book_tally(book, book.room_names[r], nullptr, t);
        totals_line(book.room_names[r], t);
    }

    con_set_fg(LIGHT_CYAN);
    con_printf("\r\n  BY CATEGORY\r\n");
    con_set_fg(LIGHT_GREY);
    // Categories in the order of their first item; exact comparison, so
    // Tools and tools are two lines. Those first met past the table are left out.
    char categories[MAX_CATEGORY_ROWS][CATEGORY_MAX + 1];
    int16_t count = 0;
    for (int16_t i = 0; i < book.item_count; ++i) {
        const char* category = book.item_records[i].category;
        bool known = false;
        for (int16_t c = 0; c < count && !known; ++c) known = std::strcmp(categories[c], category) == 0;
        // count moves only when a name is stored, so it stops at 64; a 65th category gets no row.
        if (!known && count < MAX_CATEGORY_ROWS) copy_bounded(categories[count++], CATEGORY_MAX, category);
    }
    for (int16_t c = 0; c < count; ++c) {
        // An empty name is passed as "" and not as null: it selects the items without a category,
        // where null would select every item.
        book_tally(book, nullptr, categories[c], t);
        totals_line(categories[c][0] != '\0' ? categories[c] : "(no category)", t);
        // Needs at least one item and none valued: two unvalued Tools give the warning, one Pan
        // valued at 0 does not.
        if (t.valued == 0 && t.not_valued > 0) {
            con_set_fg(YELLOW);
            con_printf("       ^ nothing valued here - counted as NOT VALUED, never as $0.\r\n");
            con_set_fg(LIGHT_GREY);
        }
    }

    char money[MONEY_TEXT_MAX];
    // Tallied afresh from the book, not summed from the rows above, so items whose category got no
    // row still count.
    book_tally(book, nullptr, nullptr, t);
    money_format(t.total_cents, money);
    con_set_fg(WHITE);
    con_printf("\r\n  WHOLE HOUSE: %d items, %d valued, %d not valued, valued total $%s\r\n", t.items, t.valued,
               t.not_valued, money);
    con_set_fg(LIGHT_GREY);
    con_printf("\r\n  Not valued items are counted as NOT VALUED and are\r\n");
    con_printf("  never included in any total.\r\n");
    con_pause("Press any key for the main menu...");
}
