// The printer job: a file's bytes and one form feed handed to the print
// spooler, the `lp` command, started directly (no shell) with its output
// discarded. The report screen is its one caller.
#pragma once

#include <cstdint>

// Sends the bytes of path and one form feed to lp: 0 when lp took the whole job and exited 0, else -1.
int16_t printer_copy(const char* path);
