// The one save step of the interactive run and what the screens show after
// they tried a change: the change saved with its green or red line, or the
// change refused with its reason. The state the save keeps of the data file
// lives here too.
#pragma once

#include <cstdint>

#include "storage/keeper.h"

// DATA_FILE_NAME as this run last read it (at start-up), wrote or kept it, and
// what the start-up found in it (unreadable, or holding text not written back).
extern BookState book_state;
// 1 while the Book holds a change that no save has put on disk, else 0.
extern int16_t unsaved_changes;

// Writes the_book to DATA_FILE_NAME and shows its lines; after_change 1: a failure leaves a change unsaved. 0, or -1.
int16_t save_step(int16_t after_change);
// Shows line in light red, then pauses with "Press any key...".
void refuse_and_pause(const char* line);
// The one line (no indent, no line end) saying why a save or a read was refused, into out (cap bytes).
void save_why_text(int16_t why, int err, char* out, int16_t cap);
// As save_why_text for the file called name.
void file_why_text(int16_t why, int err, const char* name, char* out, int16_t cap);
