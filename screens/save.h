// The one save step of the interactive run and what the screens show after
// they tried a change: the change saved with its green or red line, or the
// change refused with its reason.
#pragma once

#include <cstdint>

#include "storage/keeper.h"

// What the run knows of DATA_FILE_NAME (storage/keeper.h): as this run last
// read it (at start-up), wrote or kept it, what the start-up found in it, and
// whether the Book holds a change that no save has put on disk (news).
extern BookState book_state;

// Writes the_book, just changed, to DATA_FILE_NAME and shows the green or red line (and what was kept).
void save_with_message();
// The quit's save: as save_with_message, with no change of its own (one that failed to save before still waits):
// 0, or -1 when the Book could not be saved.
int16_t save_at_quit();
// Before a screen shows or reports anything computed from the_book: takes in another program's version of
// DATA_FILE_NAME when this window has nothing new (nothing is shown; the lock follows renamed files).
void take_in_changes();
// Shows line in light red, then pauses with "Press any key...".
void refuse_and_pause(const char* line);
// The one line (no indent, no line end) saying why a save or a read was refused, into out (cap bytes).
void save_why_text(int16_t why, int err, char* out, int16_t cap);
// The one line saying why a save could not take the one-window lock (lock_why, a LockWhy), into out (cap bytes).
void lock_why_text(int16_t lock_why, char* out, int16_t cap);
// As save_why_text for the file called name.
void file_why_text(int16_t why, int err, const char* name, char* out, int16_t cap);
