// The steps that put a new version of a whole file on disk. The new bytes go
// to a temporary file of this window beside the file (a unique name, so no
// left-over of anyone's blocks another), every write checked, flushed, with
// the old file's owner, group, mode, ACL and extended attributes (or, for a
// file that holds the book's data, the book's). Then one of:
// - the two names are exchanged atomically, so whatever stood at the file's
//   name at that instant is under the temporary name, to be judged and then
//   kept, dropped or exchanged back (replace_swap, replace_undo);
// - where the old file's owner, group, ACL, attributes or other names (hard
//   links) cannot go to a new file, the old file is rewritten in place while
//   the flushed temporary file holds the whole new version (replace_in_place);
// - where the file system has no exchange, a plain rename (replace_rename_over).
// These steps judge nothing: the caller decides between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/disk.h"

// One replacement under way.
struct Replacement {
    char path[DISK_PATH_MAX];    // the file replaced, its links followed
    char folder[DISK_PATH_MAX];  // the folder it stands in
    char temp[DISK_PATH_MAX];    // the new version; after an exchange, what stood at path
    int16_t had_old;             // 1: a regular file stood at path when the new version was made
    int16_t in_place;            // 1: the old file must be rewritten in place
    int16_t no_exchange;         // 1: the file system has no exchange (replace_swap gave -1 for that)
    int16_t over;                // 1: replace_rename_over put the new version over an old file
    int16_t why;                 // a SaveWhy when a step failed
    int err;                     // the system's error number then
    int fd;                      // the new version's file, open for reading and writing from replace_prepare on,
                                 // until replace_close (or the caller takes it: -1)
    struct stat made;            // its look, when taken (st_ino 0: not taken)
};

// Writes data to a new flushed temporary file beside path's file with that file's owner and access, once the door
// judged that file as one opened to be written for how (0, or DISK_OTHER); old_fd is that file when the caller holds
// it open (read through it, never opened again; path then names it, its links followed), else -1: 0, or -1, why.
int16_t replace_prepare(const char* path, const char* data, size_t size, int16_t how, int old_fd, Replacement& r);
// Puts the new version at the file's name: 1 exchanged (the old one now at r.temp), 0 placed where none was, or -1.
int16_t replace_swap(Replacement& r);
// After an exchange, puts back what stood there (the new version at r.temp again), flushed: 0, or -1.
int16_t replace_undo(Replacement& r);
// Renames the new version over whatever stands at the file's name now: 0, or -1 with why.
int16_t replace_rename_over(Replacement& r);
// Flushes the folder after a swap or rename, undoing what can be undone when that fails
// (exchanged: as replace_swap gave; a rename over an old file cannot be): 0, or -1.
int16_t replace_flush(Replacement& r, int16_t exchanged);
// Opens the old file for rewriting in place: its descriptor, or -1 with why.
int replace_open_old(Replacement& r);
// Rewrites fd (holding old) with data, flushed, or puts old back; closes fd; the temporary file goes unless the
// old bytes could not be put back (it then holds the whole new version for the next start): 0, or -1.
int16_t replace_in_place(Replacement& r, int fd, const FileBytes& old, const char* data, size_t size);
// Removes the temporary file.
void replace_discard(Replacement& r);
// Closes the new version's descriptor, when it is still open.
void replace_close(Replacement& r);
// The whole replacement of a file that is none of the book's files (DISK_OTHER) and that no other program writes
// (the self-test's files), judging no version, with the old file's access: 0, or -1 with why and the old file as it
// was.
int16_t safe_replace(const char* path, const char* data, size_t size, int16_t& why);
// As safe_replace, for a file that holds the book's data (REPORT.TXT): a new file with the access of the book at like
// (the mode a new book gets while there is none; 0600 when it cannot be known), put in the old one's place by name: 0,
// or -1 with why.
int16_t safe_replace_like(const char* path, const char* data, size_t size, const char* like, int16_t& why);
