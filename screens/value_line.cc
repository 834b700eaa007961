// The value at the end of an item's line, shared by the item, room and search screens.
#include "screens/value_line.h"

#include <cstdarg>
#include <cstdio>

#include "console/colours.h"
#include "console/console.h"
#include "inventory/money.h"

void value_line(const Item& item, const char* format, ...) {
    // The console cuts a line at CON_PRINTF_MAX, so a longer start changes nothing.
    char start[CON_PRINTF_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(start, sizeof start, format, args);
    va_end(args);
    if (item.valued) {
        char money[MONEY_TEXT_MAX];
        money_format(item.value_cents, money);
        con_printf("%s$%s\r\n", start, money);
    } else {
        con_set_fg(YELLOW);
        con_printf("%sNOT VALUED\r\n", start);
        con_set_fg(LIGHT_GREY);
    }
}
