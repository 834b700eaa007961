// Test-only fault seam of storage's system calls. Production code never sets
// it; it is all zeros at start. When `step` is not SR_STEP_NONE, the first
// `skip` occurrences of that step succeed and the next one fails as if the
// system call had failed with `error` (EIO when 0). With `sticky` 0 the fault
// then clears itself (one failure); with `sticky` 1 every later occurrence of
// the step fails too, in this and in every later replacement. `max_write`,
// when above 0, caps the bytes each write() call may take, so short writes and
// several write steps can be forced. Set it to SafeReplaceFault{} to remove
// every fault. Every write() and folder flush of storage/file_io is a step too.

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
    SR_STEP_OWNER,      // give the temporary file the old file's owner and group (fails: write in place)
    SR_STEP_RENAME,     // exchange the temporary file with the old one (or rename it into place)
    SR_STEP_DIR_FSYNC,  // open and flush the folder
};

struct SafeReplaceFault {
    SafeReplaceStep step;
    int32_t skip;
    int16_t sticky;
    int error;
    size_t max_write;
};
extern SafeReplaceFault safe_replace_fault;

// Test-only too: when `from` is set, the next flush of a file renames `from`
// onto `to` first (once), as another program replacing the book while a slow
// save flushes would.
struct SafeReplaceSwap {
    const char* from;
    const char* to;
};
extern SafeReplaceSwap safe_replace_swap;

// 1 when the seam says this occurrence of step fails (errno then set), else 0.
int16_t fault_fires(SafeReplaceStep step);
