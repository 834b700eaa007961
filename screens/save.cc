// The one save step and the lines a screen shows after it tried a change.
#include "screens/save.h"

#include "console/console.h"
#include "screens/screens.h"
#include "storage/lock.h"

Book* the_book = nullptr;
int16_t saves_refused = 0;
FileBytes book_on_disk{};
int16_t unsaved_changes = 0;

// Any save that works puts the whole Book on disk.
int16_t save_step(int16_t after_change) {
    OutsideChange seen{};
    // A data file that could be neither read nor copied at start-up is never
    // replaced: the save is refused and reported like any failed save.
    int16_t result = -1;
    // Nothing is written without the one-window lock; a new file the save put
    // in the book's place is locked at once.
    LockWhy why = LOCK_HELD;
    int16_t locked = lock_keep(why);
    if (saves_refused == 0 && locked == 0) result = book_save_guarded(*the_book, DATA_FILE_NAME, book_on_disk, seen);
    if (result == 0) lock_keep(why);
    if (seen.changed != 0) {
        con_set_fg(14);
        if (seen.copy_name[0] != '\0') {
            con_printf("  Another program changed HRTHOLD.DAT - its version is kept as %s.\r\n", seen.copy_name);
        } else {
            con_printf("  Another program changed HRTHOLD.DAT, and no copy of it could be made.\r\n");
        }
    }
    if (result == 0) {
        con_set_fg(10);
        con_printf("  Saved to HRTHOLD.DAT.\r\n");
        unsaved_changes = 0;
    } else {
        con_set_fg(12);
        con_printf("  WARNING: could not save HRTHOLD.DAT!\r\n");
        if (locked != 0) con_printf("  Another window may have HRTHOLD.DAT open - close it, then save again.\r\n");
        if (after_change != 0) unsaved_changes = 1;
    }
    con_set_fg(7);
    return result;
}

void save_with_message() { save_step(1); }

void refuse_and_pause(const char* line) {
    con_set_fg(12);
    con_printf("%s", line);
    con_set_fg(7);
    con_pause(nullptr);
}
