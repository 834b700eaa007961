// Finding items anywhere in the house.
#include "screens/search.h"

#include "console/console.h"
#include "inventory/tally.h"
#include "screens/answer_number.h"
#include "screens/item.h"
#include "screens/save.h"
#include "screens/the_book.h"
#include "screens/value_line.h"

namespace {
constexpr int16_t QUERY_MAX = 40;
}

void screen_search() {
    con_header("SEARCH - by name, category, serial number, or room");
    char query[QUERY_MAX + 1];
    // A non-zero result, as after Esc, or an empty query leaves here, before anything is searched
    // or printed.
    if (con_read_line("Look for: ", query, QUERY_MAX) != 0 || query[0] == '\0') return;
    take_in_changes();
    int16_t found[MAX_ITEMS];
    int16_t count = book_search(*the_book, query, found, MAX_ITEMS);
    // found has room for MAX_ITEMS positions, so a larger count would send the loop and the last
    // lookup past its end.
    if (count > MAX_ITEMS) count = MAX_ITEMS;
    con_printf("\r\n");
    if (count == 0) {
        con_printf("  Nothing in the house matches \"%s\".\r\n", query);
        con_pause(nullptr);
        return;
    }
    for (int16_t k = 1; k <= count; ++k) {
        const Item& item = the_book->item_records[found[k - 1]];
        value_line(item, "  %2d. [%s] %-30s ", k, item.room, item.name);
    }
    char answer[LIST_ANSWER_MAX + 1];
    if (con_read_line("\r\n  Item number to open, or Enter to go back: ", answer, LIST_ANSWER_MAX) != 0 ||
        answer[0] == '\0')
        return;
    int16_t n = answer_number(answer);
    // The list counts from 1 and found from 0, so answer 2 opens found[1]. With three results, 0
    // and 4 both return without a message.
    if (n >= 1 && n <= count) screen_item(found[n - 1]);
}
