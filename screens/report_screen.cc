// The report screen: REPORT.TXT written afresh, and the printer copy.
#include "screens/report_screen.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/console.h"
#include "report/report.h"
#include "screens/printer.h"
#include "screens/save.h"
#include "screens/the_book.h"
#include "storage/disk.h"
#include "storage/kept_files.h"

void screen_report() {
    con_header("THE INSURANCE REPORT");
    con_printf("  One clean plain-text report: every room, every item,\r\n");
    con_printf("  serial numbers, values, honest totals. It is written\r\n");
    con_printf("  to REPORT.TXT in this folder - open it in any editor,\r\n");
    con_printf("  copy it to a floppy, keep it somewhere safe.\r\n\r\n");
    // The report never goes over one of the program's own files, whatever
    // link REPORT.TXT may be, nor through a link planted in a shared folder,
    // nor into a named pipe: that file is opened without waiting, looked at,
    // and only then emptied.
    int16_t why = WHY_NONE;
    int fd = disk_open(REPORT_FILE_NAME, DISK_WRITE | DISK_CREATE, 0666, why);
    int err = errno;
    bool own_file = fd >= 0 && file_is_kept(fd, DATA_FILE_NAME, LOCK_FILE_NAME) != 0;
    if (own_file) {
        close(fd);
        fd = -1;
    }
    if (fd < 0 || report_write_fd(*the_book, fd) != 0) {
        if (fd >= 0) err = errno;
        con_set_fg(12);
        con_printf("  Could not write REPORT.TXT!\r\n");
        char line[128];
        if (own_file) {
            std::snprintf(line, sizeof line, "REPORT.TXT leads to one of Hearthold's own files.");
        } else {
            file_why_text(fd < 0 ? why : save_why_of(err), err, REPORT_FILE_NAME, line, static_cast<int16_t>(sizeof line));
        }
        con_printf("  %s\r\n", line);
        con_set_fg(7);
        con_pause(nullptr);
        return;
    }
    con_set_fg(10);
    con_printf("  REPORT.TXT written.\r\n");
    con_set_fg(7);
    con_printf("\r\n  Send it to the printer on LPT1 now? (Y/N): ");
    con_drop_typeahead();  // only a key pressed after the question answers it
    int16_t key = con_read_key_echo();
    con_printf("\r\n");
    if (key == 'y' || key == 'Y') {
        // lp may take its time: the answer and this line are shown before it starts.
        con_printf("  Sending REPORT.TXT to LPT1...\r\n");
        con_show();
        int16_t sent = printer_copy(REPORT_FILE_NAME);
        con_drop_typeahead();  // keys pressed while it was sending do not skip what it says
        if (sent == 0) {
            con_set_fg(10);
            con_printf("  Sent to LPT1.\r\n");
        } else {
            con_set_fg(12);
            con_printf("  The printer did not answer on LPT1 - the report is\r\n");
            con_printf("  safe in REPORT.TXT either way.\r\n");
        }
        con_set_fg(7);
    }
    con_pause("Press any key for the main menu...");
}
