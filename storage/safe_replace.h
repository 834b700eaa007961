// Safe replacement of a whole file. The new bytes go to a temporary file in
// the same folder, every write is checked and the file is flushed to disk.
// Then either the two names are exchanged atomically, so whatever stood at the
// file's name at that instant ends up under the temporary name and is looked
// at before it goes, or, when an exchange would lose the file's owner, group
// or other names (hard links), the file is rewritten in place while the
// flushed temporary file holds the whole new version. On any failure the old
// file is left byte for byte as it was and no temporary file stays behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/fault_seam.h"  // the test-only fault seam of every step below
#include "storage/outside_change.h"

// What one replacement did besides its result.
struct ReplaceOutcome {
    int16_t why;                    // a SaveWhy when refused
    int err;                        // the system's error number when refused
    int16_t late;                   // 1 when what was replaced differed from what the caller expected
    char copy_name[COPY_NAME_MAX];  // where that version was kept; "" when none
    int16_t in_place;               // 1 when the file was rewritten in place
    int16_t yielded;                // 1 when a version found unexpected was left as the file, unreplaced
};

// Replaces the file at path with size bytes of data: 0, or -1 with the old file
// (or its absence) unchanged and no temporary file left. The helper file has a
// fixed name beside the file (".<name>.tmp"), so one left by a crash is never
// read and is replaced by the next save. A path that is a symbolic link is
// written through to its target and stays a link. The old file keeps its
// owner, group, mode and hard links; a new file gets 0666 less the umask. An
// existing file this process may not write is refused, as opening it would be.
int16_t safe_replace(const char* path, const char* data, size_t size);
// As safe_replace; a file found replaced that is not expected (null: no check) is kept by keep_copy first, in out,
// or with yield 1 is left as the file: 0 with out.yielded, nothing written.
int16_t safe_replace_checked(const char* path, const char* data, size_t size, const FileBytes* expected,
                             int16_t yield, ReplaceOutcome& out);
// The temporary file's name for path (after its links) into name (cap bytes): 0, or -1 when it does not fit.
int16_t replace_temp_name(const char* path, char* name, size_t cap);
// The SaveWhy of a failed copy or replacement from its errno.
int16_t save_why_of(int err);
