// The data file as it is on disk, next to what this run last read from it or
// wrote to it: a file read whole without ever waiting on a special file, the
// byte-for-byte copy of such a file under the first free numbered name, and a
// save that first keeps a version of the file written by another program.
// The guarded save compares bytes, never time stamps: an editor can keep both
// the size and the time. A file that differs is copied with keep_copy before
// the save replaces it; one that cannot be read (a special file) or copied is
// not replaced. A file removed outside is simply written again.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "inventory/book.h"

constexpr int16_t COPY_NAME_MAX = 16;         // buffer for "HRTHOLD.nnn" and its zero
constexpr size_t FILE_LOOK_MAX = 64u << 20;   // a larger file is not held in memory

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
};

// What a guarded save found before it saved.
struct OutsideChange {
    int16_t changed;               // 1 when the file on disk was not as the run last left it
    char copy_name[COPY_NAME_MAX];  // where that version was kept; "" when none was made
};

// Reads the file at path whole into f (freeing what f held); opens only a regular file, never waits: f's state.
int16_t file_look(const char* path, FileBytes& f);
// Frees what f holds; f then says no file.
void file_bytes_free(FileBytes& f);
// 1 when a and b have the same state and, when read, the same bytes; else 0.
int16_t file_bytes_same(const FileBytes& a, const FileBytes& b);
// Writes f's bytes to the first free HRTHOLD.001-.999 here, flushed: 0 and its name, or -1, "" and nothing left.
int16_t keep_copy(const FileBytes& f, char copy_name[COPY_NAME_MAX]);
// Saves book to path unless the file there differs from known and cannot be kept: 0 or -1; known follows the disk.
int16_t book_save_guarded(const Book& book, const char* path, FileBytes& known, OutsideChange& seen);
