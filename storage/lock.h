// The one-window lock: one book, one window, whichever folder, link or user
// the book is reached through. Two locks are held for the life of the process:
// a lock file beside the file the book's name leads to (symbolic links
// followed), which every window on that file takes, and the book file itself,
// which every window on that file takes too, also through a hard link in
// another folder. A save that puts a new file in the book's place is followed
// by lock_keep, so the lock moves on with the book.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Why the lock is not held.
enum LockWhy : int16_t {
    LOCK_HELD = 0,  // held (the lock file, and the book when it is a readable file)
    LOCK_BUSY,      // another window holds the lock file or the book
    LOCK_DENIED,    // the lock file is there, but this user may not open it
    LOCK_STRANGE,   // the lock file's name is taken by something that is not a plain file
    LOCK_NO_LOCKS,  // the file system refuses locks
};

// Takes the lock of the book at data_path (lock_name beside the file it leads to): 0, or -1 and why.
// A lock file that cannot be made (the folder refuses new files) is no refusal: the book alone is held until then.
// A window that may not write the book (may_write) holds nothing, so it never shuts out one that may.
int16_t lock_take(const char* data_path, const char* lock_name, LockWhy& why);
// Before and after a save: takes what is not held yet (nothing when this user may not write the book) (the lock file, the book file now in place): 0, or -1 and why.
int16_t lock_keep(LockWhy& why);
// The descriptor the lock holds on the book file (open for reading and writing), or -1 when it holds none.
int lock_book_descriptor();
// The lock file's path as lock_take found it ("" before): for messages.
const char* lock_path();
// 1 when this user may write the book at data_path (or make it, when there is none); else 0.
int16_t may_write(const char* data_path);
// Gives the lock up (the lock file stays, so no second file can ever be locked beside it).
void lock_release();

// The mode a lock file gets beside a book of the given mode, owner and group: who may read the book may open it.
mode_t lock_mode(mode_t book_mode, uid_t book_uid, gid_t book_gid, uid_t lock_uid, gid_t lock_gid);
