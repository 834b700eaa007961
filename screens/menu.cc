// The splash, the main menu loop and the quit screen.
#include "console/colours.h"
#include "console/console.h"
#include "inventory/money.h"
#include "inventory/tally.h"
#include "screens/about.h"
#include "screens/add.h"
#include "screens/menu.h"
#include "screens/report_screen.h"
#include "screens/rooms.h"
#include "screens/save.h"
#include "screens/search.h"
#include "screens/the_book.h"
#include "screens/totals.h"

namespace {

// The maker's name in block letters: '#' stands for the full block (219).
const char* const BANNER[5] = {
    "    ###  ###  #### #    #    ### #  #    ### ##### #  # ###  ###  ##   ###",
    "    #  # #  # #    #    #     #  ## #   #      #   #  # #  #  #  #  # #",
    "    ###  ###  ###  #    #     #  # ##    ##    #   #  # #  #  #  #  #  ##",
    "    #  # # #  #    #    #     #  #  #      #   #   #  # #  #  #  #  #    #",
    "    ###  #  # #### #### #### ### #  #   ###    #    ##  ###  ###  ##  ###",
};
const int BANNER_COLOURS[5] = {LIGHT_CYAN, LIGHT_BLUE, CYAN, CYAN, LIGHT_BLUE};

// Whatever is not a # becomes a blank, so the rows can be drawn with that one character only.
void write_banner_row(const char* row) {
    for (const char* p = row; *p != '\0'; ++p) con_putc(*p == '#' ? 219 : ' ');
    con_printf("\r\n");
}

// Key and label are kept apart because they are printed in two colours.
struct MenuEntry {
    const char* key;
    const char* label;
};

// These are only the words on the screen; what a key does is decided by the switch in
// screen_main_menu, so a changed number or order must be changed there too. The last label carries
// the blank line before the prompt.
const MenuEntry MENU[8] = {
    {"    1", " - BROWSE ROOMS & ITEMS\r\n"},
    {"    2", " - ADD AN ITEM\r\n"},
    {"    3", " - ADD A ROOM\r\n"},
    {"    4", " - TOTALS\r\n"},
    {"    5", " - SEARCH\r\n"},
    {"    6", " - THE INSURANCE REPORT (printable)\r\n"},
    {"    7", " - ABOUT\r\n"},
    {"    8", " - SAVE & QUIT\r\n\r\n"},
};

}  // namespace

void screen_menu_draw() {
    con_header("MAIN MENU");
    Tally t;
    book_tally(*the_book, nullptr, nullptr, t);
    char money[MONEY_TEXT_MAX];
    money_format(t.total_cents, money);
    con_printf("  The house so far: %d items in %d rooms - $%s valued,\r\n", t.items,
               the_book->room_count, money);
    con_printf("  %d not valued (counted as NOT VALUED, never as zero).\r\n\r\n", t.not_valued);
    for (const MenuEntry& e : MENU) {
        con_set_fg(YELLOW);
        con_printf("%s", e.key);
        con_set_fg(LIGHT_GREY);
        con_printf("%s", e.label);
    }
    con_set_fg(LIGHT_CYAN);
    con_printf("  Your pick: ");
    con_set_fg(LIGHT_GREY);
}

int16_t screen_quit() {
    // Reached through Ctrl-C too: from here on, the question and the pause take real keys.
    con_end_leaving();
    con_header("QUIT");
    // Ctrl-C reaches this screen from a window too small for it too: its words
    // and its keys are there in any window.
    con_answer_in_any_window();
    int16_t left_unsaved = 0;
    int16_t refused = save_at_quit();
    if (refused != 0 && book_state.news != 0) {
        // Leaving now would lose them: the user decides, and may first go back,
        // free some space or fix the folder, and quit again.
        con_set_fg(LIGHT_RED);
        con_printf("  Changes that could not be saved are lost if you leave now.\r\n");
        con_printf("  Leave without them? (Y/N): ");
        con_set_fg(LIGHT_GREY);
        con_drop_typeahead();  // only a key pressed after the question answers it
        int16_t answer = con_read_key_echo();
        con_printf("\r\n");
        if (answer != 'y' && answer != 'Y') return -1;
        left_unsaved = 1;
    }
    con_printf("\r\n");
    con_set_fg(LIGHT_CYAN);
    con_printf("  BRELLIN STUDIOS - HEARTHOLD\r\n");
    con_set_fg(LIGHT_GREY);
    con_printf("  Your house, on the record. Come back any time -\r\n");
    // After a save that did not work, the book on disk is not what the user left.
    con_printf(refused != 0 ? "  the book holds what the last save that worked wrote.\r\n"
                            : "  the book will be right where you left it.\r\n");
    con_pause("Press any key - back to DOS...");
    con_clear();
    return left_unsaved;
}

void screen_splash() {
    con_clear();
    con_printf("\r\n");
    for (int i = 0; i < 5; ++i) {
        con_set_fg(BANNER_COLOURS[i]);
        write_banner_row(BANNER[i]);
    }
    con_set_fg(WHITE);
    con_printf("\r\n        H E A R T H O L D\r\n");
    con_set_fg(YELLOW);
    con_printf("        H O M E   I N V E N T O R Y\r\n");
    con_set_fg(LIGHT_GREY);
    con_printf("\r\n  Walk your house room by room. Write down what you own -\r\n");
    con_printf("  what it cost, its serial number, when you bought it.\r\n");
    con_printf("  Then print the report your insurance agent wishes you had.\r\n\r\n");
    con_set_fg(LIGHT_CYAN);
    con_printf("  BRELLIN STUDIOS - \"Quiet records for busy houses\"\r\n");
    con_set_fg(LIGHT_GREY);
    con_printf("\r\n  Your inventory lives in HRTHOLD.DAT, right here in this\r\n");
    con_printf("  folder - a plain text file you can read in any DOS editor.\r\n");
    con_printf("  An item with no value counts as NOT VALUED - never as zero.\r\n");
    con_pause("Press any key for the main menu...");
}

int16_t screen_main_menu() {
    con_set_bg(BLACK);
    con_set_fg(LIGHT_GREY);
    screen_splash();
    for (;;) {
        take_in_changes();
        screen_menu_draw();
        int16_t key = con_read_key_echo();
        con_printf("\r\n");
        switch (key) {
            case '1': screen_rooms(); break;
            case '2': screen_add_item(); break;
            case '3': screen_add_room(); break;
            case '4': screen_totals(); break;
            case '5': screen_search(); break;
            case '6': screen_report(); break;
            case '7': screen_about(); break;
            case '8':
            case 27: {
                int16_t end = screen_quit();
                if (end >= 0) return end;
                break;  // back to the menu, with the changes still in the Book
            }
            default: break;  // any other key: the menu again, no message
        }
    }
}
