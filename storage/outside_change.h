// The data file as it is on disk, next to what this run last read from it or
// wrote to it: a file read whole without ever waiting on a special file, the
// byte-for-byte copy of such a file under the first free numbered name, and a
// save that first keeps a version of the file written by another program.
// The guarded save compares bytes, never time stamps: an editor can keep both
// the size and the time. A file that differs is copied with keep_copy before
// the save replaces it; one that cannot be read (a special file) or copied is
// not replaced. A file removed outside is simply written again. A save with
// nothing new leaves another program's version as the book; a book that could
// not be read stays until the user changes something; a loaded file holding
// text the writer does not write back is kept before its first replacement.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "inventory/book.h"

constexpr int16_t COPY_NAME_MAX = 16;         // buffer for "HRTHOLD.nnn" and its zero
constexpr size_t FILE_LOOK_MAX = 64u << 20;   // a larger file is not held in memory

// Why a save (or the copy kept before it) was refused, or a file could not be read.
enum SaveWhy : int16_t {
    WHY_NONE = 0,
    WHY_FOLDER_REFUSES,  // the folder does not take new files (permission, read-only file system)
    WHY_DISK_FULL,       // no space left (or over quota)
    WHY_READ_ONLY,       // the file may not be written by this user
    WHY_FOLDER_IN_WAY,   // a folder stands where the temporary file goes
    WHY_LINK_NOWHERE,    // the file is a link into a folder that is not there
    WHY_NOT_A_FILE,      // a folder, pipe or device stands at the file's name
    WHY_NOT_READABLE,    // the file may not be read, so no copy of it can be kept
    WHY_TOO_LARGE,       // the file is too large to hold a copy of
    WHY_NO_COPY_NAME,    // every numbered copy name is taken
    WHY_SYSTEM,          // any other error: its error number says which
};

// What one look at a file found.
enum FileState : int16_t {
    FILE_ABSENT = 0,  // no file by that name
    FILE_READ,        // a regular file, read whole
    FILE_UNREADABLE,  // there, but not a regular file, not readable, or larger than FILE_LOOK_MAX
};

// A file's state and, when read, its bytes (on the heap, owned by the record).
// All zeros says: no file.
struct FileBytes {
    int16_t state;
    char* data;
    size_t size;
    mode_t mode;  // the file's mode when read
    gid_t gid;    // and its group
    int16_t why;  // when unreadable: WHY_NOT_A_FILE, WHY_NOT_READABLE, WHY_TOO_LARGE or WHY_SYSTEM
};

// What this run knows of the data file, kept from the start-up to the last save.
struct BookState {
    FileBytes known;         // the file as this run last read, wrote or kept it
    int16_t unreadable;      // 1: the file at start-up could not be read; it stays until the user changes something
    int16_t unwritten_text;  // 1: the file as loaded holds text the writer does not write back
};

// What a guarded save found, kept and did.
struct OutsideChange {
    int16_t changed;                      // 1 when the file on disk was not as the run last left it
    char copy_name[COPY_NAME_MAX];        // where that version was kept; "" when none was made
    int16_t left_theirs;                  // 1: nothing new here, so that version stays the book
    char mine_name[COPY_NAME_MAX];        // where this run's version was kept then; "" when on disk already
    int16_t late;                         // 1 when the file changed again while the save was flushed
    char late_name[COPY_NAME_MAX];        // where that version was kept; "" when none was made
    char unwritten_name[COPY_NAME_MAX];   // the file as loaded, kept for text the writer does not write back
    char unreadable_name[COPY_NAME_MAX];  // the book that could not be read, kept before it was replaced
    int16_t nothing_written;              // 1: an unreadable book and nothing new, so nothing was written
    int16_t why;                          // a SaveWhy when refused
    int err;                              // the system's error number when refused
};

// Reads the file at path whole into f (freeing what f held); opens only a regular file, never waits: f's state.
int16_t file_look(const char* path, FileBytes& f);
// Frees what f holds; f then says no file.
void file_bytes_free(FileBytes& f);
// 1 when a and b have the same state and, when read, the same bytes; else 0.
int16_t file_bytes_same(const FileBytes& a, const FileBytes& b);
// Writes f's bytes to the first free HRTHOLD.001-.999 here, flushed: 0 and its name, or -1, "", errno, nothing left.
int16_t keep_copy(const FileBytes& f, char copy_name[COPY_NAME_MAX]);
// The save of the interactive run (news 1: a change since this run's last save): 0 or -1; state follows the disk.
int16_t book_save_state(const Book& book, const char* path, BookState& state, int16_t news, OutsideChange& seen);
// 1 when data (a file the reader took into book) holds text the writer would not write back for book; else 0.
int16_t book_text_differs(const Book& book, const char* data, size_t size);
