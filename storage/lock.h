// The one-window lock: a lock file beside the data file, held for the life of
// the process, so that a second window on the same folder cannot open the book.
#pragma once

#include <cstdint>

// Takes the lock on path: 0 when held (or when no lock file can be made at all), -1 when another process holds it.
int16_t lock_take(const char* path);
// Gives the lock up (the lock file stays, so no second file can ever be locked beside it).
void lock_release();
