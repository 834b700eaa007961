// The one-window lock: one book, one window, whichever folder, link or user
// the book is reached through, and whatever a sync tool renames over the book
// or the lock file. A window that may write the book holds, for the life of
// the process:
// - the machine lock (storage/machine_lock.h), named after the folder that
//   holds the book's file and that file's name: every window on this machine
//   that reaches the book through that folder (its own name, a symbolic
//   link, another member of a group folder) is refused by it, and no rename
//   in the folder moves it;
// - a write lock on the book file itself, which keeps out the windows that
//   reach it through a hard link in another folder, and those on other
//   machines where the disk shares its locks;
// - the lock file beside the book, which holds the record of the window
//   (its machine and process). On a local disk (one whose every window runs
//   on this machine) the record decides nothing: one from another machine can
//   only have come with a copy. On a network disk it is what keeps out a
//   window on another machine, so there it is write-locked too and a record
//   of another machine's window refuses.
// Each lock_keep looks whether the book's name and the lock file's name still
// lead to the files this window holds, and takes the new ones when not.
//
// Every lock a user may keep is one only who may write the book can take, so
// a user who may only read it never keeps its owner out. A file planted at
// the lock file's name (another user's, a second name of some other file, a
// link) is never written and keeps nobody out; a lock file this window makes
// takes the book's owner, group and access only from a book the door would
// let this user write, and is this user's alone otherwise.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Why the lock is not held.
enum LockWhy : int16_t {
    LOCK_HELD = 0,       // held (all that can be: see lock_take)
    LOCK_BUSY,           // another window of this program holds the book (on this machine, or through its file)
    LOCK_DENIED,         // on a network disk, the household's lock file is there but this user may not write it
    LOCK_STRANGE,        // on a network disk, the household's lock file's name is taken by something not a plain file
    LOCK_NO_LOCKS,       // the file system refuses locks
    LOCK_OTHER_PROGRAM,  // another program (no window of this one) holds a write lock on the book or the lock file
    LOCK_OTHER_HOST,     // on a network disk, the record names a window on another machine (lock_holder)
    LOCK_PLANTED,        // no longer given: a planted lock file is left alone and keeps nobody out
};

constexpr size_t LOCK_HOST_MAX = 256;  // a machine's name in a lock record, with its zero
// A window write-locks every byte of the book (and of the lock file on a network disk) but this one (far past the
// largest book), so a probe there tells its lock from another program's, which covers the whole file.
constexpr off_t LOCK_GAP = off_t{1} << 40;

// Takes the lock of the book at data_path (lock_name beside the file it leads to): 0, or -1 and why.
// What cannot be had without anyone else holding it is no refusal: a folder not there yet (nor its machine lock), a
// book not there, not writable as a file or under a reader's read lock, a lock file that cannot be made or is not this
// program's to write; lock_keep takes each once it can be had.
// A window that may not write the book (may_write) holds nothing, so it never shuts out one that may.
// With LOCK_OTHER_HOST the locks stay held (nothing is recorded) until lock_take_over or lock_release.
int16_t lock_take(const char* data_path, const char* lock_name, LockWhy& why);
// After LOCK_OTHER_HOST, once the user says the window on that machine is gone: records this window: 0, or -1 and why.
int16_t lock_take_over(LockWhy& why);
// Before and after a save, and at each look at the book: takes what is not held yet (nothing when this user may not
// write the book), the file now at the book's name and at the lock file's name when either is new, and on a network
// disk finds this window's record still there: 0, or -1 and why (another window now holds the new files).
int16_t lock_keep(LockWhy& why);
// The descriptor the lock holds on the book file (open for reading and writing), or -1 when it holds none.
int lock_book_descriptor();
// As lock_book_descriptor, with the look of that file when it was taken into st (its device and inode say which).
int lock_book_held(struct stat& st);
// Closes every descriptor the lock holds open for writing on the book file (its lock there goes; the rest stays held)
// until the next lock_keep, so a probe can ask whether another program has it open for writing.
void lock_book_let_go();
// After a save put the file open as fd (for reading and writing) at the book's name: the lock on the book moves onto
// it, and the old file's descriptor is closed; fd is the lock's from then on (closed when it cannot be locked, and
// then lock_keep decides). 0, or -1 and why.
// made: that file's look, when known (else null).
int16_t lock_book_moved(int fd, const struct stat* made, LockWhy& why);
// The lock file's path as lock_take found it ("" before): for messages.
const char* lock_path();
// The window the last refusal found (its machine and process), into host: 1 and its process, or 0 (none).
int16_t lock_holder(char host[LOCK_HOST_MAX], long& pid);
// 1 when this user may write the book at data_path (or make it, when there is none); else 0.
int16_t may_write(const char* data_path);
// Gives the lock up and clears this window's record (the lock file stays); lock_keep takes nothing until the next
// lock_take.
void lock_release();

// The mode of a lock file made beside a book of the given mode, owner and group where no ACL can be given: who may
// write the book may open it (the book's owner and group, when the lock file cannot have them, as anyone), nobody else.
mode_t lock_mode(mode_t book_mode, uid_t book_uid, gid_t book_gid, uid_t lock_uid, gid_t lock_gid);
