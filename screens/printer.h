// The printer job: a file's bytes handed to the print spooler.
#pragma once

#include <cstdint>

// Sends the bytes of path and one form feed to the print spooler `lp` (started
// directly, output discarded): 0 when lp took the job and exited 0, else -1.
int16_t printer_copy(const char* path);
