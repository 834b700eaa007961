// The one door to the disk. Every file the program opens, makes, renames or
// removes (the book, its temporary files and copies, the lock, REPORT.TXT,
// the printer's input, the self-test's files) goes through here, so every
// guard holds for every call:
// - nothing waits: files are opened non-blocking and then must be regular
//   files (a named pipe, device or socket is refused with its reason);
// - one principle for names others made. A folder others can write is one
//   where anyone but this user may make names: world- or group-writable, or
//   an ACL with a named user or group entry, or the group entry, that may
//   write under the mask; sticky or not. There:
//   - a symbolic link is followed (by hand, one hop at a time) only when it
//     belongs to this user or to the folder's owner, and no file is made
//     through a link that leads to nothing (the kernel's protected symlinks,
//     whatever this machine's setting is, for every such folder);
//   - a file opened to be written is judged by what it is, not by its name:
//     one with a second name is never written (a hard link planted there
//     leads anywhere), nor one that belongs neither to this user nor to the
//     folder's owner, unless it is the book's own: the book (or REPORT.TXT,
//     which takes the book's access and is replaced by name) when this user
//     may write it by its group, or by an ACL entry naming them or a group of
//     theirs: a household's shared book. Write access by the "other" bits
//     alone makes no file the book's own;
// - a file opened as any other file (DISK_OTHER) is never one of the
//   program's own files, by device and inode;
// - a lease is trusted only on a file system whose leases see every opener:
//   never on FUSE, stacked (overlayfs, ecryptfs) or network file systems,
//   where a program can open the file past the kernel that keeps the lease;
// - every write, flush, rename and lease is a step of the fault seam.
// A refusal gives -1 with a SaveWhy and errno set.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "storage/access.h"      // what an ACL says of who may write
#include "storage/fault_seam.h"  // the test-only fault seam of every step

constexpr size_t FILE_LOOK_MAX = 64u << 20;  // a larger file is not held in memory
constexpr size_t DISK_PATH_MAX = 4096;       // the longest path the door takes, with its zero

// Why a file could not be read, written or replaced.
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
    WHY_PLANTED_LINK,    // a link in a folder others can write, made by another user: never followed
    WHY_LINK_LOOP,       // links that lead back to themselves, or too many of them
    WHY_FROZEN,          // the file is marked append-only or immutable
    WHY_UNSUPPORTED,     // the file system refuses a call the save needs
    WHY_LOCKED_OUT,      // another window holds the book's lock
    WHY_OWN_FILE,        // the name leads to one of the program's own files (the book, a copy, the lock)
    WHY_SHARED_FILE,     // in a folder others can write, another user's file or a file with a second name
};

// How disk_open opens a file (one of the first three, any of the rest).
enum DiskHow : int16_t {
    DISK_READ = 1,        // for reading
    DISK_WRITE = 2,       // for writing, not emptied
    DISK_RDWR = 3,        // for reading and writing
    DISK_CREATE = 4,      // made (0666 less the umask, or mode) when missing
    DISK_NEW = 8,         // made, never an existing name (with DISK_CREATE implied)
    DISK_NO_LINK = 16,    // the name itself must not be a link
    DISK_OTHER = 32,      // none of the program's own files (DATA_FILE_NAME's book, copies and helper files, the lock)
    DISK_ANY_OWNER = 64,  // the caller judges whose file it may be (the lock: any writer of the book's); a second
                          // name in a folder others can write is still refused
    DISK_BOOKS_ACCESS = 128  // with DISK_OTHER: a file that takes the book's access and is replaced by name, never
                             // written into (REPORT.TXT): another user's file is judged as the book is
};

// What the folder-trust judge is told of one name the program follows or writes, and of the folder it stands in.
struct NameTrust {
    uid_t me;              // this user
    uid_t folder_owner;    // the folder's owner
    mode_t folder_mode;    // the folder's mode, sticky bit and all (with an ACL its group bits are the ACL's mask)
    AclWrites folder_acl;  // the write entries of the folder's ACL
    int16_t link;          // 1: the name is a symbolic link (owner is the link's)
    uid_t owner;           // the link's owner, or the file's
    nlink_t names;         // the file's names
    int16_t book_writer;   // 1: opened as the book (or as a file taking its access), and this user may write it by
                           //    its group or an ACL entry naming them (access_group_writer)
    int16_t any_owner;     // 1: the caller judges whose file it may be (DISK_ANY_OWNER)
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
    int16_t why;  // when unreadable: why (a SaveWhy)
    uid_t uid;    // the file's owner when read
    int err;      // when unreadable: the system's error number, if any
};

// 1 when others than this user and the folder's owner may make names in the folder nt tells of (world- or
// group-writable, or by its ACL); else 0.
int16_t disk_others_write(const NameTrust& nt);
// The folder-trust judge, from facts alone: WHY_NONE, WHY_PLANTED_LINK (a link never followed) or WHY_SHARED_FILE
// (a file never written).
int16_t disk_trust(const NameTrust& nt);
// 1 when the folder at path is one others can write (see the rule above), or cannot be looked at; else 0.
int16_t disk_folder_shared(const char* path);
// The file path leads to, links followed as the rule above allows, into out: 0, or -1 with why (loop, planted link).
int16_t disk_resolve(const char* path, char* out, size_t size, int16_t& why);
// Opens path as how says (links as disk_resolve, never waiting): a descriptor of a regular file, or -1 with why.
int disk_open(const char* path, int16_t how, mode_t mode, int16_t& why);
// Judges the file st (a look at path, no link followed) as disk_open judges a file it opens to write (how): 0 (also
// when it is no regular file), or -1 with why.
int16_t disk_judge_written(const char* path, const struct stat& st, int16_t how, int16_t& why);
// Makes a new private file (0600) with a unique name "<folder>/.<name>.tmp-XXXXXX" into out: its descriptor, or -1.
int disk_make_temp(const char* folder, const char* name, char* out, size_t size, int16_t& why);
// Reads the file at path whole into f (freeing what f held), by disk_open: f's state.
int16_t file_look(const char* path, FileBytes& f);
// Reads the open file fd whole into f (freeing what f held): f's state.
int16_t file_look_fd(int fd, FileBytes& f);
// As file_look_fd for the open file fd whose look is st, read from its start whatever its offset.
int16_t file_look_at(int fd, const struct stat& st, FileBytes& f);
// Frees what f holds; f then says no file.
void file_bytes_free(FileBytes& f);
// 1 when a and b have the same state and, when read, the same bytes; else 0.
int16_t file_bytes_same(const FileBytes& a, const FileBytes& b);
// 1 when the file at path (no link followed) is marked append-only or immutable; else 0.
int16_t disk_frozen(const char* path);
// 1 when the regular file open as fd is marked append-only or immutable; else 0.
int16_t disk_frozen_fd(int fd);
// Exchanges the two names atomically (a step of the seam): 0, or -1 (EINVAL and the like: no exchange here).
int disk_exchange(const char* a, const char* b);
// Renames from to to; with no_replace 1 an existing to is never replaced (a step of the seam): 0, or -1.
int disk_rename(const char* from, const char* to, int16_t no_replace);
// Gives to a second name of from, never replacing an existing to (a step of the seam): 0, or -1.
int disk_link(const char* from, const char* to);
// Removes the name path (never a folder) (a step of the seam): 0, or -1 (none there: 0).
int disk_remove(const char* path);
// Looks at path into st, its last link followed when follow is 1 (a step of the seam): 0, or -1 with errno.
int16_t disk_look(const char* path, struct stat& st, int16_t follow);
// Opens folder to scan its names (a step of the seam): the stream, or null with errno.
DIR* disk_scan(const char* folder);
// Takes a write lease on fd, a file no other open file description of this process holds (SIGIO is ignored while it is
// held; a step of the seam): 0 taken, so no other process has the file open and one that opens it waits until
// disk_unlease; 1 another process has it open; -1 no lease here (another owner's file, a file system without leases or
// whose leases do not see every opener: disk_leases_seen).
int16_t disk_lease(int fd);
// With on 1 (until a call with on 0), a lease's signal (SIGIO) stays ignored, so leases cost no signal calls.
void disk_hold_sigio(int16_t on);
// Gives up the lease disk_lease took on fd.
void disk_unlease(int fd);
// 1 when another process has the file at path (no link followed) open for writing, 0 when none has (readers only, or
// nobody), -1 when this cannot be told (no leases here: see disk_lease); this process must hold no descriptor of it
// open for writing (a step of the seam).
int16_t disk_writers(const char* path);
// 1 when the leases of a file system of type f_type (statfs) see every process that opens a file; else 0.
int16_t disk_leases_seen(long f_type);
// 1 when err says the file system has no such call (no exchange, no link, no no-replace rename); else 0.
int16_t disk_no_such_call(int err);
// The SaveWhy of a failed open, write, copy or replacement from its errno.
int16_t save_why_of(int err);

// Writes all size bytes to fd through short and interrupted writes: 0, or -1 on any error.
int16_t write_all(int fd, const char* data, size_t size);
// 1 when fd's file is data_path's book, or is named like the book's files (its name up to the dot, also after a dot) or
// lock_name, in the current folder or beside the file data_path's links lead to (named like that file, too); else 0.
int16_t disk_is_own(int fd, const char* data_path, const char* lock_name);
// Splits a path into its folder ("." when it has none) and its last name: 0, or -1 when folder is too small.
int16_t split_path(const char* path, char* folder, size_t size, const char** name);
// Reads fd to its end (expect bytes foreseen; with from_start 1 from its start, its offset untouched) into a malloc'd
// buffer, a byte spare: it, count in got; null past limit.
char* read_to_end(int fd, size_t expect, size_t limit, size_t& got, int16_t from_start = 0);
// Flushes the folder so that new names and renames in it survive a crash: 0, or -1 (no folder flush at all: 0).
int16_t flush_folder(const char* folder);
