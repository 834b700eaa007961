// Safe replacement of a whole file: the new bytes go to a temporary file in the
// same folder, every write is checked, the file is flushed to disk, renamed over
// the old one, and the folder is flushed. On any failure the old file is left
// byte for byte as it was and no temporary file stays behind.
#pragma once

#include <cstddef>
#include <cstdint>

// The steps of one replacement, in the order they happen.
enum SafeReplaceStep : int16_t {
    SR_STEP_NONE = 0,
    SR_STEP_OPEN,       // create the temporary file (and give it the old file's mode)
    SR_STEP_WRITE,      // one write() call; a large file may take several
    SR_STEP_FSYNC,      // flush the temporary file to disk
    SR_STEP_CLOSE,      // close the temporary file
    SR_STEP_LINK,       // keep a second name for the old file until the folder is flushed
    SR_STEP_RENAME,     // rename the temporary file over the old one
    SR_STEP_DIR_FSYNC,  // open and flush the folder
};

// Test-only fault seam. Production code never sets it; it is all zeros at start.
// When `step` is not SR_STEP_NONE, the first `skip` occurrences of that step
// succeed and the next one fails as if the system call had failed with `error`
// (EIO when 0). With `sticky` 0 the fault then clears itself (one failure);
// with `sticky` 1 every later occurrence of the step fails too, in this and in
// every later replacement. `max_write`, when above 0, caps the bytes each
// write() call may take, so short writes and several write steps can be forced.
// Set it to SafeReplaceFault{} to remove every fault.
struct SafeReplaceFault {
    SafeReplaceStep step;
    int32_t skip;
    int16_t sticky;
    int error;
    size_t max_write;
};
extern SafeReplaceFault safe_replace_fault;

// Replaces the file at path with size bytes of data: 0, or -1 with the old file
// (or its absence) unchanged and no temporary file left. The helper files have
// fixed names beside the file (".<name>.tmp", ".<name>.old"), so one left by a
// crash is never read and is replaced by the next save. A path that is a
// symbolic link is written through to its target and stays a link. The old
// file's permission bits are kept; a new file gets 0666 less the umask. An
// existing file this process may not write is refused, as opening it would be.
int16_t safe_replace(const char* path, const char* data, size_t size);
// Writes all size bytes to fd through short and interrupted writes (each write() is an
// SR_STEP_WRITE of the fault seam): 0, or -1 on any error.
int16_t write_whole(int fd, const char* data, size_t size);
// Flushes the folder so that new names and renames in it survive a crash: 0, or -1.
// A file system that cannot flush folders at all counts as flushed.
int16_t flush_folder(const char* folder);
