// The one save step and the lines a screen shows after it tried a change.
#include "screens/save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/colours.h"
#include "console/console.h"
#include "screens/the_book.h"

// Carries the Book to disk through one save step and turns the outcome into coloured console
// lines. The step fills an OutsideChange record, and that record alone decides what appears: first
// what was merged or kept, then a green line for success or a red warning with its reason. Both
// the save and the silent refresh work on the_book and book_state, so what one learns of the data
// file is there for the other. Both dereference the_book unchecked, so it must point at a Book
// before either runs.
Book* the_book = nullptr;
BookState book_state{};

namespace {

// What the screen says of a kept version, by what it is and where it went
// (%s: its name). The lines come in this table's order, whatever order the
// save kept them in.
struct KeptLine {
    // The pair (what, where) selects the text. A pair with no row prints nothing, so a new kind or
    // place needs its own row here.
    int16_t what;
    int16_t where;
    const char* line;
};

// Each line is used as a format string with the kept name as its one argument: use at most one %s,
// and write a literal percent sign as %%. Each pair stands here once, so one kept entry never
// yields two lines.
constexpr KeptLine KEPT_LINES[] = {
    {KEPT_UNREADABLE, KEPT_AS_COPY, "  The book that could not be read is kept as %s.\r\n"},
    {KEPT_UNREADABLE, KEPT_ITSELF, "  The book that could not be read is kept as %s.\r\n"},
    {KEPT_UNWRITTEN, KEPT_AS_COPY, "  HRTHOLD.DAT held text that a save would drop - it is kept as %s.\r\n"},
    {KEPT_UNWRITTEN, KEPT_ITSELF, "  HRTHOLD.DAT held text that a save would drop - it is kept as %s.\r\n"},
    {KEPT_CHANGED, KEPT_STAYS, "  Another program changed HRTHOLD.DAT - its version stays the book.\r\n"},
    {KEPT_CHANGED, KEPT_AS_COPY, "  Another program changed HRTHOLD.DAT - its version is kept as %s.\r\n"},
    {KEPT_CHANGED, KEPT_ITSELF, "  Another program changed HRTHOLD.DAT - its version is kept as %s.\r\n"},
    {KEPT_CHANGED, KEPT_NOWHERE, "  Another program changed HRTHOLD.DAT, and no copy of it could be made.\r\n"},
    {KEPT_LATE, KEPT_AS_COPY, "  Another program changed HRTHOLD.DAT during the save - kept as %s.\r\n"},
    {KEPT_LATE, KEPT_ITSELF, "  Another program changed HRTHOLD.DAT during the save - kept as %s.\r\n"},
    {KEPT_LATE, KEPT_STAYS, "  Another program changed HRTHOLD.DAT during the save, and it stays.\r\n"},
    {KEPT_LATE, KEPT_NOWHERE, "  Another program changed HRTHOLD.DAT during the save, and it stays.\r\n"},
    {KEPT_MINE, KEPT_AS_COPY, "  This window's version is kept as %s.\r\n"},
    {KEPT_HELD, KEPT_AS_COPY, "  A program has HRTHOLD.DAT open for writing - its text is kept as %s.\r\n"},
    {KEPT_HELD, KEPT_ITSELF, "  A program has HRTHOLD.DAT open for writing - its writes go to %s.\r\n"},
    {KEPT_HELD, KEPT_STAYS, "  A program has HRTHOLD.DAT open for writing - it stays the book.\r\n"},
    {KEPT_BESIDE, KEPT_TEMP_NAME, "  Another version stays beside HRTHOLD.DAT, as %s.\r\n"},
};

// What a merge took in from another program's version, and the items it
// found changed differently on both sides (this window's side was kept).
void show_merged(const OutsideChange& seen) {
    // Leaves before touching the colour when there is neither a merge nor a limit to report.
    if (seen.merged == 0 && seen.over_limit == 0) return;
    con_set_fg(YELLOW);
    // Passing the limits outranks the rest: no counts and no conflicts are listed after this line.
    if (seen.over_limit != 0) {
        con_printf("  HRTHOLD.DAT was changed elsewhere, and both together pass the book's limits.\r\n");
        return;
    }
    // Builds one sentence from up to three pieces: items_in 2 and rooms_in 1 give "2 items and 1
    // room brought in." A merge that brought in nothing but has conflicts skips it and goes
    // straight to their list.
    if (seen.items_in > 0 || seen.rooms_in > 0) {
        con_printf("  HRTHOLD.DAT was changed elsewhere: ");
        if (seen.items_in > 0) con_printf("%d item%s", seen.items_in, seen.items_in == 1 ? "" : "s");
        if (seen.items_in > 0 && seen.rooms_in > 0) con_printf(" and ");
        if (seen.rooms_in > 0) con_printf("%d room%s", seen.rooms_in, seen.rooms_in == 1 ? "" : "s");
        con_printf(" brought in.\r\n");
    }
    // The conflicts count may be larger than CONFLICT_NAMES, so the second bound keeps the index
    // within the names that are listed.
    for (int16_t i = 0; i < seen.conflicts && i < CONFLICT_NAMES; ++i) {
        // Any kind other than the first two gets the last text, so a new merge kind needs its own
        // branch.
        const char* how = seen.conflict_kind[i] == MERGE_CHANGED_BOTH     ? "Changed on both sides"
                          : seen.conflict_kind[i] == MERGE_DELETED_THEIRS ? "Changed here, deleted elsewhere"
                                                                           : "Deleted here, changed elsewhere";
        con_printf("  %s: %s\r\n", how, seen.conflict_names[i]);
    }
    // Accounts for the conflicts the loop left unnamed: a count of CONFLICT_NAMES + 3 prints "and
    // 3 more".
    if (seen.conflicts > CONFLICT_NAMES) con_printf("  ... and %d more items changed on both sides.\r\n", seen.conflicts - CONFLICT_NAMES);
}

// The yellow lines naming every version this save kept or left in place.
void show_kept(const OutsideChange& seen) {
    show_merged(seen);
    // Set again here because show_merged may return without having set any colour.
    con_set_fg(YELLOW);
    for (const KeptLine& row : KEPT_LINES) {
        const Kept* k = kept_entry(seen, row.what);
        // The name is passed even to rows without %s, where it goes unused.
        if (k != nullptr && k->where == row.where) con_printf(row.line, k->name);
    }
}

}  // namespace

// Every branch writes one whole text with snprintf, which cuts it to cap - 1 characters and ends
// it with a zero byte. cap must not be negative, since the cast would turn it into a huge size.
// err matters only for WHY_UNSUPPORTED and the default.
void file_why_text(int16_t why, int err, const char* name, char* out, int16_t cap) {
    size_t n = static_cast<size_t>(cap);
    switch (why) {
        case WHY_FOLDER_REFUSES: std::snprintf(out, n, "This folder does not let you make new files in it."); return;
        case WHY_DISK_FULL: std::snprintf(out, n, "The disk is full."); return;
        case WHY_READ_ONLY: std::snprintf(out, n, "%s is read-only for you.", name); return;
        case WHY_FOLDER_IN_WAY: std::snprintf(out, n, "A folder stands where the save writes first, beside %s.", name); return;
        case WHY_LINK_NOWHERE: std::snprintf(out, n, "%s is a link that points nowhere.", name); return;
        case WHY_NOT_A_FILE: std::snprintf(out, n, "%s is not a plain file, so it is never replaced.", name); return;
        case WHY_NOT_READABLE:
            std::snprintf(out, n, "%s may not be read, so no copy of it can be kept first.", name);
            return;
        case WHY_TOO_LARGE: std::snprintf(out, n, "%s is too large to keep a copy of first.", name); return;
        case WHY_NO_COPY_NAME:
            std::snprintf(out, n, "Every copy name from HRTHOLD.001 to HRTHOLD.999 is taken.");
            return;
        case WHY_PLANTED_LINK:
            std::snprintf(out, n, "%s is a link another user put here - it is never followed.", name);
            return;
        case WHY_LINK_LOOP: std::snprintf(out, n, "%s is a loop of links that leads to no file.", name); return;
        case WHY_FROZEN: std::snprintf(out, n, "%s is marked append-only or immutable (see lsattr).", name); return;
        case WHY_UNSUPPORTED:
            // An err of 0 would make strerror describe success, so ENOSYS takes its place.
            std::snprintf(out, n, "The file system here refuses a step of the save: %s.", std::strerror(err != 0 ? err : ENOSYS));
            return;
        case WHY_OWN_FILE: std::snprintf(out, n, "%s leads to one of Hearthold's own files.", name); return;
        case WHY_SHARED_FILE:
            std::snprintf(out, n, "%s is another user's, or has a second name, in a shared folder.", name);
            return;
        case WHY_LOCKED_OUT:
            std::snprintf(out, n, "Another window may have %s open - close it, then save again.", name);
            return;
        // Catches every reason without a text of its own and lets the system's error speak: EIO
        // reads "Input/output error". An err of 0 is shown as EIO too.
        default: std::snprintf(out, n, "The system said: %s.", std::strerror(err != 0 ? err : EIO)); return;
    }
}

// Refines WHY_LOCKED_OUT by what stood in the way of the lock.
void lock_why_text(int16_t lock_why, char* out, int16_t cap) {
    size_t n = static_cast<size_t>(cap);
    switch (lock_why) {
        case LOCK_OTHER_PROGRAM:
            std::snprintf(out, n, "Another program has locked HRTHOLD.DAT - save again once it lets go.");
            return;
        case LOCK_OTHER_HOST:
            std::snprintf(out, n, "A window on another machine has taken HRTHOLD.DAT over.");
            return;
        case LOCK_PLANTED:
        case LOCK_STRANGE:
        case LOCK_DENIED: std::snprintf(out, n, "The lock file beside HRTHOLD.DAT cannot be taken for writing."); return;
        case LOCK_NO_LOCKS: std::snprintf(out, n, "The disk that holds HRTHOLD.DAT takes no locks."); return;
        // Other lock reasons get the general "Another window may have" line. Its text uses no
        // error number, hence the 0.
        default: save_why_text(WHY_LOCKED_OUT, 0, out, cap); return;
    }
}

void save_why_text(int16_t why, int err, char* out, int16_t cap) { file_why_text(why, err, DATA_FILE_NAME, out, cap); }

// Any save that works puts the whole Book on disk, or leaves a newer version
// written by another program as the book.
namespace {

// The one save step: after_change 1 when the Book was just changed. 0, or -1.
int16_t save_step(int16_t after_change) {
    // Starts zeroed for each save, so no line can stem from an earlier one.
    OutsideChange seen{};
    int16_t result = book_save_state(*the_book, DATA_FILE_NAME, book_state, after_change, seen);
    // Comes before the result is looked at, so the user learns of kept versions even when the save
    // fails.
    show_kept(seen);
    if (result == 0) {
        // A successful save may end with another done value. Then no green line appears, since
        // neither "Nothing changed" nor "Saved" would be true.
        if (seen.done == SAVE_NOTHING) {
            con_set_fg(LIGHT_GREEN);
            con_printf("  Nothing changed - HRTHOLD.DAT was left as it was.\r\n");
        } else if (seen.done == SAVE_WRITTEN) {
            con_set_fg(LIGHT_GREEN);
            con_printf("  Saved to HRTHOLD.DAT.\r\n");
        }
    } else {
        // Longer reasons are cut to 127 characters, because both text functions are given this
        // size.
        char why[128];
        if (seen.why == WHY_LOCKED_OUT) {
            lock_why_text(seen.lock_why, why, static_cast<int16_t>(sizeof why));
        } else {
            save_why_text(seen.why, seen.err, why, static_cast<int16_t>(sizeof why));
        }
        con_set_fg(LIGHT_RED);
        con_printf("  WARNING: could not save HRTHOLD.DAT!\r\n");
        con_printf("  %s\r\n", why);
    }
    // Reached on success and failure alike, so later output does not inherit yellow, green or red.
    con_set_fg(LIGHT_GREY);
    return result;
}

}  // namespace

// Drops the result: a failure shows only as the red lines, and the calling screen carries on.
void save_with_message() { save_step(1); }

// The record is needed for the call but then discarded, which is why a version taken in here is
// not announced.
void take_in_changes() {
    OutsideChange seen{};
    book_store_refresh(*the_book, DATA_FILE_NAME, book_state, seen);
}

// The 0 says that the Book was not just changed. Unlike save_with_message, it hands the result
// back, so the caller can react to a failed save.
int16_t save_at_quit() { return save_step(0); }

void refuse_and_pause(const char* line) {
    con_set_fg(LIGHT_RED);
    // Printing through "%s" keeps a percent sign in line from being read as a format.
    con_printf("%s", line);
    con_set_fg(LIGHT_GREY);
    con_pause(nullptr);
}
