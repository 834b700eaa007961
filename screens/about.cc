// The two about screens: what the program is, and the maker's mark.
#include "screens/about.h"

#include "console/colours.h"
#include "console/console.h"

namespace {

const char MAKER_SIGNATURE[] = "Brellin Studios * est. 2026 * HRTHOLD";  // shown on the maker's-mark screen only

}  // namespace

// Shows the two screens one after the other, each opened by con_header and closed by con_pause.
// The keys that end the pauses are not looked at, so ESC on the first screen leads on to the
// second like other keys do, and the caller gets control back after two key presses.
void screen_about() {
    con_header("ABOUT HEARTHOLD");
    con_set_fg(LIGHT_GREY);
    // The release's version and date, as CMakeLists.txt sets them.
    con_printf("  Hearthold - Home Inventory, version %s (%s).\r\n\r\n", HH_VERSION, HH_RELEASE_DATE);
    // Space is tight here: the last text line of this screen stands on row 23 of rows 0 to 24, and
    // the blank line con_pause puts before its prompt scrolls the screen by one. Another line of
    // text would scroll a second row away, and about_test.cc matches this text line by line.
    con_printf("  A standalone DOS program. It lives in its own folder,\r\n");
    con_printf("  runs only when you launch it, and touches nothing else\r\n");
    con_printf("  on the machine. Your data is HRTHOLD.DAT - plain text,\r\n");
    con_printf("  documented in FORMAT notes in the README, yours to read\r\n");
    con_printf("  with any DOS editor.\r\n\r\n");
    con_set_fg(LIGHT_CYAN);
    con_printf("  THE ONE RULE\r\n");
    con_set_fg(LIGHT_GREY);
    con_printf("  An item with no value is NOT VALUED - a state, never a\r\n");
    con_printf("  zero - and it is never included in any total. The\r\n");
    con_printf("  report says so in words, every time.\r\n\r\n");
    con_set_fg(LIGHT_CYAN);
    con_printf("  KEYS\r\n");
    con_set_fg(LIGHT_GREY);
    con_printf("  Menus take a number or a letter. In a form, Enter keeps\r\n");
    con_printf("  what is shown in [brackets]; ESC cancels. Values can\r\n");
    con_printf("  be typed like 850, 850.00 or $1,299.99 - or NV for\r\n");
    con_printf("  not valued.\r\n");
    con_pause("Press any key - the maker's mark...");

    con_header("ABOUT - THE MAKER'S MARK");
    con_set_fg(LIGHT_CYAN);
    con_printf("\r\n  BRELLIN STUDIOS\r\n");
    con_set_fg(LIGHT_GREY);
    con_printf("  \"Quiet records for busy houses\"\r\n\r\n");
    con_printf("  Made by Brellin Studios. Tested against hand-checked\r\n");
    con_printf("  numbers before it was allowed to have screens - the\r\n");
    con_printf("  totals in this program are the totals that passed.\r\n\r\n");
    con_printf("  %s\r\n", MAKER_SIGNATURE);
    con_pause("Press any key for the main menu...");
}
