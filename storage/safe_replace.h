// Safe replacement of a whole file: the new bytes go to a temporary file in the
// same folder, every write is checked, the file is flushed to disk, renamed over
// the old one, and the folder is flushed. On any failure the old file is left
// byte for byte as it was and no temporary file stays behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/fault_seam.h"  // the test-only fault seam of every step below

// Replaces the file at path with size bytes of data: 0, or -1 with the old file
// (or its absence) unchanged and no temporary file left. The helper files have
// fixed names beside the file (".<name>.tmp", ".<name>.old"), so one left by a
// crash is never read and is replaced by the next save. A path that is a
// symbolic link is written through to its target and stays a link. The old
// file's permission bits are kept; a new file gets 0666 less the umask. An
// existing file this process may not write is refused, as opening it would be.
int16_t safe_replace(const char* path, const char* data, size_t size);
