// The one save step and the lines a screen shows after it tried a change.
#include "screens/save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "screens/the_book.h"
#include "storage/lock.h"

Book* the_book = nullptr;
BookState book_state{};
int16_t unsaved_changes = 0;

namespace {

// The yellow lines naming every version this save kept or left in place.
void show_kept(const OutsideChange& seen) {
    con_set_fg(14);
    if (seen.unreadable_name[0] != '\0') {
        con_printf("  The book that could not be read is kept as %s.\r\n", seen.unreadable_name);
    }
    if (seen.unwritten_name[0] != '\0') {
        con_printf("  HRTHOLD.DAT held text that a save would drop - it is kept as %s.\r\n", seen.unwritten_name);
    }
    if (seen.changed != 0) {
        if (seen.left_theirs != 0) {
            con_printf("  Another program changed HRTHOLD.DAT - its version stays the book.\r\n");
        } else if (seen.copy_name[0] != '\0') {
            con_printf("  Another program changed HRTHOLD.DAT - its version is kept as %s.\r\n", seen.copy_name);
        } else {
            con_printf("  Another program changed HRTHOLD.DAT, and no copy of it could be made.\r\n");
        }
    }
    if (seen.late != 0) {
        if (seen.late_name[0] != '\0') {
            con_printf("  Another program changed HRTHOLD.DAT during the save - kept as %s.\r\n", seen.late_name);
        } else {
            con_printf("  Another program changed HRTHOLD.DAT during the save, and it stays.\r\n");
        }
    }
    if (seen.mine_name[0] != '\0') con_printf("  This window's version is kept as %s.\r\n", seen.mine_name);
}

}  // namespace

void save_why_text(int16_t why, int err, char* out, int16_t cap) {
    const char* text = nullptr;
    switch (why) {
        case WHY_FOLDER_REFUSES: text = "This folder does not let you make new files in it."; break;
        case WHY_DISK_FULL: text = "The disk is full."; break;
        case WHY_READ_ONLY: text = "HRTHOLD.DAT is read-only for you."; break;
        case WHY_FOLDER_IN_WAY: text = "A folder stands where the save writes first (.HRTHOLD.DAT.tmp)."; break;
        case WHY_LINK_NOWHERE: text = "HRTHOLD.DAT is a link that points nowhere."; break;
        case WHY_NOT_A_FILE: text = "HRTHOLD.DAT is not a plain file, so it is never replaced."; break;
        case WHY_NOT_READABLE: text = "HRTHOLD.DAT may not be read, so no copy of it can be kept first."; break;
        case WHY_TOO_LARGE: text = "HRTHOLD.DAT is too large to keep a copy of first."; break;
        case WHY_NO_COPY_NAME: text = "Every copy name from HRTHOLD.001 to HRTHOLD.999 is taken."; break;
        default: break;
    }
    if (text != nullptr) {
        std::snprintf(out, static_cast<size_t>(cap), "%s", text);
    } else {
        std::snprintf(out, static_cast<size_t>(cap), "The system said: %s.", std::strerror(err != 0 ? err : EIO));
    }
}

// Any save that works puts the whole Book on disk, or leaves a newer version
// written by another program as the book.
int16_t save_step(int16_t after_change) {
    OutsideChange seen{};
    int16_t news = after_change != 0 || unsaved_changes != 0 ? 1 : 0;
    // Nothing is written without the one-window lock; a new file the save put
    // in the book's place is locked at once.
    LockWhy lock_why = LOCK_HELD;
    int16_t locked = lock_keep(lock_why);
    int16_t result = -1;
    if (locked == 0) result = book_save_state(*the_book, DATA_FILE_NAME, book_state, news, seen);
    if (result == 0) lock_keep(lock_why);
    show_kept(seen);
    if (result == 0) {
        if (seen.nothing_written != 0) {
            con_set_fg(10);
            con_printf("  Nothing changed - HRTHOLD.DAT was left as it was.\r\n");
        } else if (seen.left_theirs == 0) {
            con_set_fg(10);
            con_printf("  Saved to HRTHOLD.DAT.\r\n");
        }
        unsaved_changes = 0;
    } else {
        char why[96];
        save_why_text(seen.why, seen.err, why, static_cast<int16_t>(sizeof why));
        con_set_fg(12);
        con_printf("  WARNING: could not save HRTHOLD.DAT!\r\n");
        if (locked != 0) {
            con_printf("  Another window may have HRTHOLD.DAT open - close it, then save again.\r\n");
        } else {
            con_printf("  %s\r\n", why);
        }
        if (news != 0) unsaved_changes = 1;
    }
    con_set_fg(7);
    return result;
}

void refuse_and_pause(const char* line) {
    con_set_fg(12);
    con_printf("%s", line);
    con_set_fg(7);
    con_pause(nullptr);
}
