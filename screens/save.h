// The one save step of the interactive run and what the screens show after
// they tried a change: the change saved with its green or red line, or the
// change refused with its reason. The state the save keeps of the data file
// lives here too.
#pragma once

#include <cstdint>

#include "storage/outside_change.h"

// 1 when the data file at start-up could neither be read nor copied: every
// save then refuses to replace it (and shows the red warning); else 0.
extern int16_t saves_refused;
// DATA_FILE_NAME as this run last read it (at start-up) or wrote it (at each save).
extern FileBytes book_on_disk;
// 1 while the Book holds a change that no save has put on disk, else 0.
extern int16_t unsaved_changes;

// Writes the_book to DATA_FILE_NAME and shows its lines; after_change 1: a failure leaves a change unsaved. 0, or -1.
int16_t save_step(int16_t after_change);
// save_step after a change: writes the_book to DATA_FILE_NAME and shows the green or the red line.
void save_with_message();
// Shows line in light red, then pauses with "Press any key...".
void refuse_and_pause(const char* line);
