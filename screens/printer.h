// The printer job: a file's bytes and one form feed handed to the print
// spooler, the `lp` command, started directly (no shell) with a title, its
// output discarded and its error output read for the reason of a failure.
// The report screen is its one caller.
#pragma once

#include <cstddef>
#include <cstdint>

// Sends path's bytes and one form feed to `lp -t title`: 0 when lp took all and exited 0; else -1, the reason in why.
// The reason (one line, no line end, cut to size - 1 bytes) is lp's first non-empty line of error output, else our own.
int16_t printer_copy(const char* path, const char* title, char* why, size_t size);
