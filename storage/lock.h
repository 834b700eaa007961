// The one-window lock: one book, one window, whichever folder, link or user
// the book is reached through. Two locks are held for the life of the process:
// a lock file beside the file the book's name leads to (symbolic links
// followed), which every window on that file takes, and the book file itself,
// which every window on that file takes too, also through a hard link in
// another folder. A save that puts a new file in the book's place is followed
// by lock_keep, so the lock moves on with the book.
//
// Both are write locks that only a descriptor open for writing can take, so a
// user who may only read the book never keeps its owner out. The lock file
// also holds the record of the window that holds it (its machine and process):
// on a disk whose locks are not shared between machines, that record refuses
// a second window on another machine.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Why the lock is not held.
enum LockWhy : int16_t {
    LOCK_HELD = 0,       // held (the lock file, and the book when it is a file this user may write)
    LOCK_BUSY,           // another window of this program holds the lock file or the book
    LOCK_DENIED,         // the lock file is there, but this user may not open it for writing
    LOCK_STRANGE,        // the lock file's name is taken by something that is not a plain file
    LOCK_NO_LOCKS,       // the file system refuses locks
    LOCK_OTHER_PROGRAM,  // another program (no window of this one) holds a write lock on the book or the lock file
    LOCK_OTHER_HOST,     // the lock file's record names a window on another machine (lock_holder): still open, or gone
    LOCK_PLANTED,        // in a folder anyone may write to, the lock file has other names, another user's, or
                         // holds something that is no lock record: never opened for writing
};

constexpr size_t LOCK_HOST_MAX = 256;  // a machine's name in a lock record, with its zero
// A window write-locks every byte of the lock file and of the book but this one (far past the largest book), so
// a probe there tells its lock from another program's, which covers the whole file.
constexpr off_t LOCK_GAP = off_t{1} << 40;

// Takes the lock of the book at data_path (lock_name beside the file it leads to): 0, or -1 and why.
// A lock file that cannot be made (the folder refuses new files) is no refusal: the book alone is held until then.
// A window that may not write the book (may_write) holds nothing, so it never shuts out one that may.
// With LOCK_OTHER_HOST the locks stay held (nothing is recorded) until lock_take_over or lock_release.
int16_t lock_take(const char* data_path, const char* lock_name, LockWhy& why);
// After LOCK_OTHER_HOST, once the user says the window on that machine is gone: records this window: 0, or -1 and why.
int16_t lock_take_over(LockWhy& why);
// Before and after a save: takes what is not held yet (nothing when this user may not write the book) (the lock file,
// the book file now in place) and finds this window's record still there: 0, or -1 and why.
int16_t lock_keep(LockWhy& why);
// The descriptor the lock holds on the book file (open for reading and writing), or -1 when it holds none.
int lock_book_descriptor();
// Closes every descriptor the lock holds open for writing on the book file (its lock there goes; the rest stays held)
// until the next lock_keep, so a probe can ask whether another program has it open for writing.
void lock_book_let_go();
// The lock file's path as lock_take found it ("" before): for messages.
const char* lock_path();
// The window the lock file's record names, as the last refusal found it, into host: 1 and its process, or 0 (none).
int16_t lock_holder(char host[LOCK_HOST_MAX], long& pid);
// 1 when this user may write the book at data_path (or make it, when there is none); else 0.
int16_t may_write(const char* data_path);
// Gives the lock up and clears this window's record (the lock file stays, so no second file can ever be locked
// beside it); lock_keep takes nothing until the next lock_take.
void lock_release();

// The mode of a lock file made beside a book of the given mode, owner and group where no ACL can be given: who may
// write the book may open it (the book's owner and group, when the lock file cannot have them, as anyone), nobody else.
mode_t lock_mode(mode_t book_mode, uid_t book_uid, gid_t book_gid, uid_t lock_uid, gid_t lock_gid);
