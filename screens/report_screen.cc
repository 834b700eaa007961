// The report screen: REPORT.TXT written afresh, and the printer copy.
#include "screens/report_screen.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/colours.h"
#include "console/console.h"
#include "console/cp437.h"
#include "report/report.h"
#include "screens/printer.h"
#include "screens/save.h"
#include "screens/save.h"
#include "screens/the_book.h"
#include "storage/disk.h"

namespace {

// What the screen shows while lp runs, until the result takes its place.
constexpr char SENDING[] = "  Sending REPORT.TXT to LPT1... (ESC stops it)";
// The printer job's title, as the print queue lists it (and prints it, where
// the queue puts a header on each page).
constexpr char PRINT_TITLE[] = "Hearthold insurance report";

// Characters of a reason on one row, between the indents.
constexpr size_t REASON_WIDTH = CON_COLS - 4;

// Writes the reason a printer copy failed, indented, on one row or, when it
// is longer, on two, broken at the last blank that fits; what goes past two
// rows is cut. UTF-8 characters (lp speaks the user's language) show as their
// code page 437 codes, '?' for one the code page lacks or a byte that is no
// UTF-8, and control characters as blanks.
void show_reason(const char* why) {
    char shown[2 * REASON_WIDTH + 1];
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(why);
    while (*p != 0 && n + 1 < sizeof shown) {
        char32_t u = *p;
        int len = 1;
        if (*p >= 0xF8) {
            len = 0;  // no UTF-8 start byte
        } else if (*p >= 0xF0) {
            u = *p & 0x07;
            len = 4;
        } else if (*p >= 0xE0) {
            u = *p & 0x0F;
            len = 3;
        } else if (*p >= 0xC0) {
            u = *p & 0x1F;
            len = 2;
        } else if (*p >= 0x80) {
            len = 0;  // a continuation byte without its start
        }
        int used = 1;
        for (; used < len && (p[used] & 0xC0) == 0x80; ++used) u = u << 6 | (p[used] & 0x3F);
        int code = '?';
        if (len == 1) {
            code = u < 32 || u == 127 ? ' ' : static_cast<int>(u);
        } else if (used == len) {
            code = term_cp437_from_unicode(u);
            if (code < 32) code = '?';
        }
        shown[n++] = static_cast<char>(code);
        p += used;
    }
    shown[n] = 0;
    size_t first = n;
    if (n > REASON_WIDTH) {
        first = REASON_WIDTH;
        for (size_t i = REASON_WIDTH; i > 0; --i) {
            if (shown[i] == ' ') {
                first = i;
                break;
            }
        }
    }
    con_printf("  %.*s\r\n", static_cast<int>(first), shown);
    const char* rest = shown + first;
    while (*rest == ' ') ++rest;
    if (*rest != 0) con_printf("  %.*s\r\n", static_cast<int>(REASON_WIDTH), rest);
}

}  // namespace

void screen_report() {
    con_header("THE INSURANCE REPORT");
    con_printf("  One clean plain-text report: every room, every item,\r\n");
    con_printf("  serial numbers, values, honest totals. It is written\r\n");
    con_printf("  to REPORT.TXT in this folder - open it in any editor,\r\n");
    con_printf("  copy it to a floppy, keep it somewhere safe.\r\n\r\n");
    // The report never goes over one of the program's own files, whatever
    // link REPORT.TXT may be, nor through a link or a second name planted in
    // a shared folder, nor into a named pipe; it is written whole to a new
    // file, with the book's access (it holds every value), before it takes
    // the old report's place.
    int16_t refused = WHY_NONE;
    take_in_changes();
    if (report_write_why(*the_book, REPORT_FILE_NAME, DATA_FILE_NAME, refused) != 0) {
        int err = errno;
        con_set_fg(LIGHT_RED);
        con_printf("  Could not write REPORT.TXT!\r\n");
        char line[128];
        file_why_text(refused, err, REPORT_FILE_NAME, line, static_cast<int16_t>(sizeof line));
        con_printf("  %s\r\n", line);
        con_set_fg(LIGHT_GREY);
        con_pause(nullptr);
        return;
    }
    con_set_fg(LIGHT_GREEN);
    con_printf("  REPORT.TXT written.\r\n");
    con_set_fg(LIGHT_GREY);
    con_printf("\r\n  Send it to the printer on LPT1 now? (Y/N): ");
    con_drop_typeahead();  // only a key pressed after the question answers it
    int16_t key = con_read_key_echo();
    con_printf("\r\n");
    if (key == 'y' || key == 'Y') {
        // lp may take its time: the answer and this line are shown before it
        // starts, on the row where the result then stands in its place.
        // ESC or Ctrl-C stops it there.
        con_printf("%s", SENDING);
        con_show();
        char why[8 * CON_COLS];  // room for two rows of characters of up to four bytes
        // ESC or Ctrl-C while lp runs stops the job; other keys wait.
        bool stopped = false;
        PrintJob job;
        int16_t sent = -1;
        if (printer_start(job, REPORT_FILE_NAME, PRINT_TITLE, why, sizeof why) == 0) {
            pollfd fds[2];
            for (int16_t count; !stopped && (count = printer_fds(job, fds)) > 0;) {
                if (con_wait_unless_stopped(fds, count) == 0) {
                    printer_step(job, fds, count);
                } else {
                    stopped = true;
                }
            }
            sent = printer_end(job, stopped, REPORT_FILE_NAME, why, sizeof why);
        }
        con_drop_typeahead();  // keys pressed while it was sending do not skip what it says
        con_col = 0;
        con_printf("%*s", static_cast<int>(sizeof SENDING - 1), "");
        con_col = 0;
        if (stopped) {
            con_set_fg(LIGHT_RED);
            con_printf("  Printing was stopped - the report is safe in REPORT.TXT.\r\n");
        } else if (sent == 0) {
            con_set_fg(LIGHT_GREEN);
            con_printf("  Sent to LPT1.\r\n");
        } else {
            con_set_fg(LIGHT_RED);
            con_printf("  The printer did not answer on LPT1 - the report is\r\n");
            con_printf("  safe in REPORT.TXT either way.\r\n");
            show_reason(why);
        }
        con_set_fg(LIGHT_GREY);
    }
    con_pause("Press any key for the main menu...");
}
