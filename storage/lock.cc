// The one-window lock: flocks on a lock file that is never removed and on the
// book file itself. flock holds on a descriptor opened for reading only, so
// every user who may read the lock file can take it; the lock file's mode and
// group follow the book's, whatever the umask of the window that made it.
//
// The lock file keeps apart the windows that reach one file through its own
// name or through symbolic links (all end at one folder). The flock on the
// book keeps apart windows that reach it through hard links in other folders,
// which have lock files of their own; a save that replaces the book by a new
// file is followed by lock_keep, which takes the new file before any other
// window can find it through a link made after the save.
#include "storage/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/disk.h"

namespace {

int lock_fd = -1;  // the lock file, flocked
int book_fd = -1;  // the book file as it was when last taken, flocked
char data_name[4096];
char lock_name_at[4096];

// Opens the lock file, making it when there is none: its descriptor; -1 with
// why, or -1 with LOCK_HELD when none is there and none can be made.
int open_lock_file(LockWhy& why) {
    why = LOCK_HELD;
    for (int tries = 0; tries < 2; ++tries) {
        // Never a link, and never a named pipe waited on.
        int16_t door = WHY_NONE;
        int fd = disk_open(lock_name_at, DISK_READ | DISK_NO_LINK, 0, door);
        if (fd < 0 && errno == ENOENT) {
            fd = disk_open(lock_name_at, DISK_READ | DISK_NEW, 0666, door);
            if (fd < 0 && errno == EEXIST) continue;  // another window made it just now
            if (fd < 0) return -1;                    // the folder refuses new files
        }
        if (fd < 0) {
            why = door == WHY_NOT_A_FILE ? LOCK_STRANGE : LOCK_DENIED;
            return -1;
        }
        return fd;
    }
    why = LOCK_DENIED;
    return -1;
}

// Takes the lock file when it is not held: 0 (also when it cannot be made), or -1 and why.
int16_t take_lock_file(LockWhy& why) {
    why = LOCK_HELD;
    if (lock_fd >= 0) return 0;
    int fd = open_lock_file(why);
    if (fd < 0) return why == LOCK_HELD ? int16_t{0} : int16_t{-1};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? LOCK_BUSY : LOCK_NO_LOCKS;
        close(fd);
        return -1;
    }
    lock_fd = fd;
    return 0;
}

// Takes the book file now at data_name unless it is the one held: 0, or -1
// with LOCK_BUSY. A book that is missing, not a plain file or not readable is
// not held (the lock file stands for it).
int16_t take_book(LockWhy& why) {
    why = LOCK_HELD;
    struct stat st {};
    int16_t door = WHY_NONE;
    // Open for writing too: a save that rewrites the book in place writes
    // through this very open file, so no second one of this process stands
    // in the way of the lease that tells whether another program has it open.
    int fd = disk_open(data_name, DISK_RDWR, 0, door);
    if (fd < 0) return 0;
    struct stat held {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (book_fd >= 0 && fstat(book_fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino)) {
        close(fd);
        return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err != EWOULDBLOCK) return 0;  // a file system without locks: the lock file stands for it
        why = LOCK_BUSY;
        return -1;
    }
    if (book_fd >= 0) close(book_fd);
    book_fd = fd;
    return 0;
}

// Gives the lock file the book's group and a mode that lets everyone who may
// read the book open it. Only the lock file's owner (or root) may; for anyone
// else this changes nothing.
void follow_book(int fd) {
    struct stat book {};
    if (stat(data_name, &book) != 0 || !S_ISREG(book.st_mode)) return;
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    if (st.st_uid != book.st_uid || st.st_gid != book.st_gid) {
        if (fchown(fd, book.st_uid, book.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), book.st_gid);
        if (fstat(fd, &st) != 0) return;
    }
    mode_t want = lock_mode(book.st_mode, book.st_uid, book.st_gid, st.st_uid, st.st_gid);
    if ((st.st_mode & 07777) != want) (void)!fchmod(fd, want);
}

// Gives up both locks (the lock file stays).
void lock_release_all() {
    // Closing the only descriptor of each drops its lock.
    if (lock_fd >= 0) close(lock_fd);
    if (book_fd >= 0) close(book_fd);
    lock_fd = -1;
    book_fd = -1;
}

}  // namespace

int16_t may_write(const char* data_path) {
    char real[4096], folder[4096];
    const char* name = nullptr;
    int16_t door = WHY_NONE;
    if (disk_resolve(data_path, real, sizeof real, door) != 0) return 0;
    struct stat st {};
    if (lstat(real, &st) == 0) return access(real, W_OK) == 0 ? 1 : 0;
    // No book yet: whoever may make it in its folder.
    if (split_path(real, folder, sizeof folder, &name) != 0) return 0;
    return access(folder, W_OK | X_OK) == 0 ? 1 : 0;
}

mode_t lock_mode(mode_t book_mode, uid_t book_uid, gid_t book_gid, uid_t lock_uid, gid_t lock_gid) {
    mode_t mode = (book_mode & 0666) | 0400;  // the lock file's owner may always open it again
    // The lock file holds no data: when it cannot have the book's owner or
    // group, whoever reads the book by those bits reads the lock file as anyone.
    if (lock_uid != book_uid && (book_mode & 0400) != 0) mode |= 0004;
    if (lock_gid != book_gid && (book_mode & 0040) != 0) mode |= 0004;
    return mode;
}

int16_t lock_take(const char* data_path, const char* lock_name, LockWhy& why) {
    lock_release();
    std::snprintf(data_name, sizeof data_name, "%s", data_path);
    char real[4096], folder[4096];
    const char* name = nullptr;
    int16_t door = WHY_NONE;
    if (disk_resolve(data_path, real, sizeof real, door) != 0 || split_path(real, folder, sizeof folder, &name) != 0) {
        std::snprintf(folder, sizeof folder, ".");  // a loop of links: no file there to follow
    }
    if (std::strcmp(folder, ".") == 0) {
        std::snprintf(lock_name_at, sizeof lock_name_at, "%s", lock_name);
    } else {
        int n = std::snprintf(lock_name_at, sizeof lock_name_at, "%s/%s", folder, lock_name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof lock_name_at)
            lock_name_at[0] = '\0';  // no such path: the book alone
    }
    if (lock_keep(why) != 0) {
        lock_release();
        return -1;
    }
    return 0;
}

int16_t lock_keep(LockWhy& why) {
    why = LOCK_HELD;
    if (data_name[0] == '\0') return 0;  // no lock was ever taken in this process (the screens' tests)
    // A window that may not write the book takes no lock: the lock is for the
    // windows that write, and one that only reads never shuts them out.
    if (may_write(data_name) == 0) {
        lock_release_all();
        return 0;
    }
    // The book first: a window refused on it has made no lock file of its own.
    if (take_book(why) != 0 || take_lock_file(why) != 0) return -1;
    if (lock_fd >= 0) follow_book(lock_fd);
    return 0;
}

int lock_book_descriptor() { return book_fd; }

const char* lock_path() { return lock_name_at; }

void lock_release() { lock_release_all(); }
