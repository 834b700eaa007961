// The fault seam of the program's file steps: the steps of a safe
// replacement, and every write(), folder flush, look, link, removal, lease
// and look for writers of storage/disk, so every file and pipe the program
// writes (the book, REPORT.TXT, the kept copies, the self-test log, the
// printer pipe) can be made to fail. Which seam a program has is chosen when it is linked: the
// program links fault_none.cc (hh_fault_none), where no step ever fails and
// file_fault does not exist; the tests, benchmarks and fuzz targets link
// fault_seam.cc (hh_fault_seam), set by file_fault below, all zeros at start. When `step` is not FILE_STEP_NONE, the
// first `skip` occurrences of that step succeed and the next one fails as if
// the system call had failed with `error` (EIO when 0). With `sticky` 0 the
// fault then clears itself (one failure); with `sticky` 1 every later
// occurrence of the step fails too, in this and in every later write.
// `max_write`, when above 0, caps the bytes each write() call may take, so
// short writes and several write steps can be forced. Set it to FileFault{}
// to remove every fault.

#pragma once

#include <cstddef>
#include <cstdint>

// The steps of a file write, in the order a safe replacement takes them.
enum FileStep : int16_t {
    FILE_STEP_NONE = 0,
    FILE_STEP_OPEN,       // make a new file to write: the temporary file, a copy, a new REPORT.TXT
    FILE_STEP_WRITE,      // one write() call of any file or pipe; a large file may take several
    FILE_STEP_FSYNC,      // flush the temporary file to disk
    FILE_STEP_CLOSE,      // close the temporary file
    FILE_STEP_OWNER,      // give the temporary file the old file's owner, group and access (fails: write in place)
    FILE_STEP_RENAME,     // any exchange or rename of names (an error of EINVAL: no exchange on this file system)
    FILE_STEP_DIR_FSYNC,  // open and flush the folder (after any write that flushes its folder)
    FILE_STEP_LOOK,       // a look at a name (stat, lstat) or a scan of a folder, outside the door's own
    FILE_STEP_LINK,       // a second name given to a file
    FILE_STEP_REMOVE,     // a name removed
    FILE_STEP_LEASE,      // a write lease taken (an error of EAGAIN: another process holds the file open)
    FILE_STEP_WRITERS,    // a look for writers through a read lease (an error of EAGAIN: another process has the file
                          // open for writing)
};

// Only in the tests' seam (fault_seam.cc):
struct FileFault {
    FileStep step;
    int32_t skip;
    int16_t sticky;
    int error;
    size_t max_write;
    int16_t no_exchange = 0;  // 1: the file system has no exchange of names (every exchange fails with EINVAL)
    int32_t fired = 0;        // how many occurrences of step failed so far
};
extern FileFault file_fault;

// Test-only too: when `from` is set, the next flush of a file renames `from`
// onto `to` first (once), as another program replacing the book while a slow
// save flushes would.
struct FileSwap {
    const char* from;
    const char* to;
};
extern FileSwap file_swap;

// 1 when the seam says this occurrence of step fails (errno then set), else 0.
int16_t fault_fires(FileStep step);
// 1 when the file system is to have no exchange of names, else 0.
int16_t fault_no_exchange();
// The bytes one write() call may take of chunk (all of them, unless file_fault caps them).
size_t fault_write_cap(size_t chunk);
