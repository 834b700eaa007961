// The one-window lock: open-file-description write locks on a lock file that
// is never removed and on the book file itself, each taken through a
// descriptor open for writing, so only a user who may write the book can hold
// them: a reader's flock or read lock never keeps the owner out.
//
// A window locks every byte but one (LOCK_GAP): a probe at that byte tells a
// window's lock from another program's, which covers the whole file; a read
// probe tells both from a reader's read lock.
//
// The lock file keeps apart the windows that reach one file through its own
// name or through symbolic links (all end at one folder). The lock on the
// book keeps apart windows that reach it through hard links in other folders,
// which have lock files of their own; a save that replaces the book by a new
// file is followed by lock_keep, which takes the new file before any other
// window can find it through a link made after the save.
//
// The lock file holds one record, "host pid", of the window that holds it.
// Locks taken on a network disk may be seen on one machine only; the record
// is seen everywhere, so a window on another machine is refused from it (or,
// when the user says that window is gone, taken over). A record of a process
// that is gone on this machine is stale and taken over at once.
#include "storage/lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/access.h"
#include "storage/disk.h"

namespace {

constexpr off_t LOCK_GAP = off_t{1} << 40;         // far past the largest book: no data lives there
constexpr size_t RECORD_MAX = LOCK_HOST_MAX + 24;  // the longest record a window writes

// Who holds a lock that could not be taken.
enum Holder : int16_t {
    HOLDER_NONE = 0,  // nobody: taken
    HOLDER_WINDOW,    // a window of this program
    HOLDER_PROGRAM,   // another program's write lock
    HOLDER_READER,    // read locks only
    HOLDER_NO_LOCKS,  // the file system refuses locks
};

int lock_fd = -1;          // the lock file, open for writing
bool lock_locked = false;  // lock_fd holds the write lock (else only the record: a reader's read lock is on it)
int book_fd = -1;          // the book file as it was when last taken, write-locked
char data_name[DISK_PATH_MAX];
char lock_name_at[DISK_PATH_MAX];
char holder_host[LOCK_HOST_MAX];  // the record the last refusal found
long holder_pid = 0;

// One lock step on fd: 0, or -1 with errno.
int ofd_lock(int fd, int cmd, short type, off_t start, off_t len, short* found = nullptr) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    int rc = fcntl(fd, cmd, &fl);
    if (found != nullptr) *found = fl.l_type;
    return rc;
}

// Who holds a lock on fd that keeps a window's write lock out; HOLDER_NONE when it is gone.
int16_t holder_of(int fd) {
    short found = F_UNLCK;
    if (ofd_lock(fd, F_OFD_GETLK, F_WRLCK, 0, 0, &found) != 0) return HOLDER_NO_LOCKS;
    if (found == F_UNLCK) return HOLDER_NONE;
    // A read probe meets write locks only.
    if (ofd_lock(fd, F_OFD_GETLK, F_RDLCK, 0, 0, &found) != 0) return HOLDER_NO_LOCKS;
    if (found == F_UNLCK) return HOLDER_READER;
    if (ofd_lock(fd, F_OFD_GETLK, F_RDLCK, LOCK_GAP, 1, &found) != 0) return HOLDER_NO_LOCKS;
    return found == F_UNLCK ? int16_t{HOLDER_WINDOW} : int16_t{HOLDER_PROGRAM};
}

// Takes a window's write lock on fd (open for writing): HOLDER_NONE, or who holds it.
int16_t take_write_lock(int fd) {
    for (int tries = 0; tries < 3; ++tries) {
        if (ofd_lock(fd, F_OFD_SETLK, F_WRLCK, 0, LOCK_GAP) == 0 &&
            ofd_lock(fd, F_OFD_SETLK, F_WRLCK, LOCK_GAP + 1, 0) == 0)
            return HOLDER_NONE;
        int err = errno;
        ofd_lock(fd, F_OFD_SETLK, F_UNLCK, 0, 0);  // nothing half held
        if (err != EAGAIN && err != EACCES) return HOLDER_NO_LOCKS;
        int16_t who = holder_of(fd);
        if (who != HOLDER_NONE) return who;  // (none: it went between the two calls; taken again)
    }
    return HOLDER_PROGRAM;
}

// This machine's name ("localhost" when it has none).
void host_name(char host[LOCK_HOST_MAX]) {
    if (gethostname(host, LOCK_HOST_MAX) != 0 || host[0] == '\0') std::snprintf(host, LOCK_HOST_MAX, "localhost");
    host[LOCK_HOST_MAX - 1] = '\0';
    for (char* c = host; *c != '\0'; ++c)
        if (*c == ' ' || *c == '\n') *c = '_';
}

// The record in fd: true with its host and process; false when there is none (empty or no record).
bool read_record(int fd, char host[LOCK_HOST_MAX], long& pid) {
    char buf[RECORD_MAX + 1];
    ssize_t n = pread(fd, buf, RECORD_MAX, 0);
    if (n <= 0) return false;
    buf[n] = '\0';
    const char* space = static_cast<const char*>(std::memchr(buf, ' ', static_cast<size_t>(n)));
    if (space == nullptr || space == buf || static_cast<size_t>(space - buf) >= LOCK_HOST_MAX) return false;
    char* end = nullptr;
    errno = 0;
    pid = std::strtol(space + 1, &end, 10);
    if (errno != 0 || end == space + 1 || pid <= 0 || (*end != '\n' && *end != '\0')) return false;
    std::memcpy(host, buf, static_cast<size_t>(space - buf));
    host[space - buf] = '\0';
    return true;
}

// Writes this window's record into fd, flushed so that other machines see it: 0, or -1.
int16_t write_record(int fd) {
    char host[LOCK_HOST_MAX];
    host_name(host);
    char rec[RECORD_MAX];
    int n = std::snprintf(rec, sizeof rec, "%s %ld\n", host, static_cast<long>(getpid()));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof rec) return -1;
    bool ok = pwrite(fd, rec, static_cast<size_t>(n), 0) == n && ftruncate(fd, n) == 0;
    return ok && fsync(fd) == 0 ? int16_t{0} : int16_t{-1};
}

// True when the record in fd is this window's.
bool record_is_mine(int fd) {
    char host[LOCK_HOST_MAX], mine[LOCK_HOST_MAX];
    long pid = 0;
    host_name(mine);
    return read_record(fd, host, pid) && pid == static_cast<long>(getpid()) && std::strcmp(host, mine) == 0;
}

// The short name of a process ("" when it cannot be read).
void process_name(const char* proc, char* out, size_t size) {
    out[0] = '\0';
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/comm", proc);
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return;
    if (std::fgets(out, static_cast<int>(size), f) == nullptr) out[0] = '\0';
    std::fclose(f);
}

// True when process pid on this machine is there and may be a window of this
// program: a process of another name has taken over a stale record's number.
bool window_alive(long pid) {
    if (pid <= 0 || pid != static_cast<long>(static_cast<pid_t>(pid))) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    char proc[24], theirs[64], mine[64];
    std::snprintf(proc, sizeof proc, "%ld", pid);
    process_name(proc, theirs, sizeof theirs);
    process_name("self", mine, sizeof mine);
    return theirs[0] == '\0' || mine[0] == '\0' || std::strcmp(theirs, mine) == 0;
}

// Makes the record in the held lock file this window's, unless it names a
// window still open: 0, or -1 with LOCK_BUSY (this machine) or LOCK_OTHER_HOST.
int16_t claim_record(LockWhy& why) {
    char host[LOCK_HOST_MAX], mine[LOCK_HOST_MAX];
    long pid = 0;
    host_name(mine);
    if (read_record(lock_fd, host, pid)) {
        if (pid == static_cast<long>(getpid()) && std::strcmp(host, mine) == 0) return 0;
        bool here = std::strcmp(host, mine) == 0;
        if (!here || window_alive(pid)) {
            std::memcpy(holder_host, host, sizeof holder_host);
            holder_pid = pid;
            why = here ? LOCK_BUSY : LOCK_OTHER_HOST;
            return -1;
        }
    }
    write_record(lock_fd);  // a lock file this window cannot write to keeps no record: the locks still hold
    return 0;
}

// Notes the record of the lock file at lock_name_at (if any can be read) as the holder's.
void note_holder() {
    int16_t door = WHY_NONE;
    int fd = disk_open(lock_name_at, DISK_READ | DISK_NO_LINK, 0, door);
    if (fd < 0) return;
    char host[LOCK_HOST_MAX];
    long pid = 0;
    if (read_record(fd, host, pid)) {
        std::memcpy(holder_host, host, sizeof holder_host);
        holder_pid = pid;
    }
    close(fd);
}

// The book's file, as the lock's rules need it: true when there is one.
bool book_stat(struct stat& st) { return stat(data_name, &st) == 0 && S_ISREG(st.st_mode); }

// Gives a lock file made in this very call the book's owner and group (as
// far as this user may) and lets exactly who may write the book open it.
void give_access(int fd) {
    struct stat book {
    }, st{};
    bool have = book_stat(book);
    if (!have) {
        // The first save makes the book with the umask's mode, in this user.
        mode_t mask = umask(0);
        umask(mask);
        book.st_mode = S_IFREG | (0666 & ~mask);
    }
    if (fstat(fd, &st) != 0) return;
    if (!have) {
        book.st_uid = st.st_uid;  // (and the folder's group, where the folder gives its own)
        book.st_gid = st.st_gid;
    }
    if (have && (st.st_uid != book.st_uid || st.st_gid != book.st_gid)) {
        if (fchown(fd, book.st_uid, book.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), book.st_gid);
        if (fstat(fd, &st) != 0) return;
    }
    int16_t door = WHY_NONE;
    int like = have ? disk_open(data_name, DISK_READ, 0, door) : -1;
    int16_t given = like >= 0 ? access_like(fd, like, ACCESS_WRITERS) : int16_t{-1};
    if (like >= 0) close(like);
    if (given != 0) (void)!fchmod(fd, lock_mode(book.st_mode, book.st_uid, book.st_gid, st.st_uid, st.st_gid));
}

// A lock file found in place (not made in this call) that must never be
// opened for writing: one holding more than a record, one with other names
// (a lock file never has two: a second name is a file elsewhere, planted
// here), and, in a folder other users may write to, one of a user who has no
// business with this book (the rules the kernel's protected hard links and
// protected regular files apply, whatever this machine's settings). Its owner
// may be this user, the folder's owner, the book's owner, a member of the
// book's group who gave it that group when the group may write the book, or a
// user the book's ACL lets write it: the households that share a book.
bool planted(int fd) {
    struct stat st {
    }, folder{}, book{};
    if (fstat(fd, &st) != 0) return true;
    if (static_cast<size_t>(st.st_size) > RECORD_MAX || st.st_nlink > 1) return true;
    char dir[DISK_PATH_MAX];
    const char* name = nullptr;
    if (split_path(lock_name_at, dir, sizeof dir, &name) != 0 || stat(dir, &folder) != 0) return true;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
    if (st.st_uid == geteuid() || st.st_uid == folder.st_uid) return false;
    if (!book_stat(book)) return true;
    if (st.st_uid == book.st_uid) return false;
    if (st.st_gid == book.st_gid && (book.st_mode & S_IWGRP) != 0) return false;
    return access_names_writer(data_name, st.st_uid) == 0;
}

// Opens the lock file for writing, making it when there is none: its
// descriptor; -1 with why, or -1 with LOCK_HELD when none is there and none can be made.
int open_lock_file(LockWhy& why) {
    why = LOCK_HELD;
    for (int tries = 0; tries < 2; ++tries) {
        // Never a link, and never a named pipe waited on.
        int16_t door = WHY_NONE;
        // Whose lock file it may be is judged below (planted), not by the door.
        int fd = disk_open(lock_name_at, DISK_RDWR | DISK_NO_LINK | DISK_ANY_OWNER, 0, door);
        if (fd < 0 && errno == ENOENT) {
            fd = disk_open(lock_name_at, DISK_RDWR | DISK_NEW, 0600, door);
            if (fd < 0 && errno == EEXIST) continue;  // another window made it just now
            if (fd < 0) return -1;                    // the folder refuses new files
            give_access(fd);                          // made in this call: the only lock file whose access is set
            return fd;
        }
        if (fd < 0) {
            why = door == WHY_NOT_A_FILE ? LOCK_STRANGE : door == WHY_SHARED_FILE ? LOCK_PLANTED : LOCK_DENIED;
            return -1;
        }
        if (planted(fd)) {
            close(fd);
            why = LOCK_PLANTED;
            return -1;
        }
        return fd;
    }
    why = LOCK_DENIED;
    return -1;
}

// Takes the lock file and its record when they are not held: 0 (also when it
// cannot be made), or -1 and why.
int16_t take_lock_file(LockWhy& why) {
    why = LOCK_HELD;
    if (lock_name_at[0] == '\0') return 0;
    if (lock_fd < 0) {
        int fd = open_lock_file(why);
        if (fd < 0) return why == LOCK_HELD ? int16_t{0} : int16_t{-1};
        lock_fd = fd;
        lock_locked = false;
    }
    if (!lock_locked) {
        switch (take_write_lock(lock_fd)) {
            case HOLDER_NONE: lock_locked = true; break;
            case HOLDER_READER: break;  // only the record keeps other windows out until the reader lets go
            case HOLDER_WINDOW:
                why = LOCK_BUSY;
                read_record(lock_fd, holder_host, holder_pid);
                break;
            case HOLDER_PROGRAM: why = LOCK_OTHER_PROGRAM; break;
            default: why = LOCK_NO_LOCKS; break;
        }
        if (why != LOCK_HELD) {
            close(lock_fd);
            lock_fd = -1;
            return -1;
        }
    }
    return claim_record(why);
}

// Takes the book file now at data_name unless it is the one held: 0, or -1
// with why. A book that is missing, not a plain file, not writable here or
// under a reader's read lock is not held (the lock file stands for it).
int16_t take_book(LockWhy& why) {
    why = LOCK_HELD;
    struct stat st {
    }, held{};
    // The file held already is not opened again (a descriptor open for
    // writing, closed, tells a program watching the book that it was written).
    if (book_fd >= 0 && stat(data_name, &st) == 0 && fstat(book_fd, &held) == 0 && held.st_dev == st.st_dev &&
        held.st_ino == st.st_ino)
        return 0;
    int16_t door = WHY_NONE;
    // Open for writing: the lock needs it, and a save that rewrites the book
    // in place writes through this very open file, so no second one of this
    // process stands in the way of the lease that tells whether another
    // program has it open.
    int fd = disk_open(data_name, DISK_RDWR, 0, door);
    if (fd < 0) return 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (book_fd >= 0 && fstat(book_fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino)) {
        close(fd);
        return 0;
    }
    int16_t who = take_write_lock(fd);
    if (who != HOLDER_NONE) {
        close(fd);
        if (who == HOLDER_WINDOW) {
            why = LOCK_BUSY;
            note_holder();
        } else if (who == HOLDER_PROGRAM) {
            why = LOCK_OTHER_PROGRAM;
        }
        return why == LOCK_HELD ? int16_t{0} : int16_t{-1};
    }
    if (book_fd >= 0) close(book_fd);
    book_fd = fd;
    return 0;
}

// Gives up both locks (the lock file stays), and this window's record.
void lock_release_all() {
    if (lock_fd >= 0 && record_is_mine(lock_fd)) (void)!ftruncate(lock_fd, 0);
    // Closing the only descriptor of each drops its lock.
    if (lock_fd >= 0) close(lock_fd);
    if (book_fd >= 0) close(book_fd);
    lock_fd = -1;
    lock_locked = false;
    book_fd = -1;
}

}  // namespace

int16_t may_write(const char* data_path) {
    char real[DISK_PATH_MAX], folder[DISK_PATH_MAX];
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
    mode_t mode = 0600;  // the lock file's owner may always open it again
    if ((book_mode & 0020) != 0) mode |= 0060;
    if ((book_mode & 0002) != 0) mode |= 0006;
    // The lock file holds no data: when it cannot have the book's owner or
    // group, whoever writes the book by those bits opens the lock file as anyone.
    if (lock_uid != book_uid && (book_mode & 0200) != 0) mode |= 0006;
    if (lock_gid != book_gid && (book_mode & 0020) != 0) mode |= 0006;
    return mode;
}

int16_t lock_take(const char* data_path, const char* lock_name, LockWhy& why) {
    lock_release();
    holder_host[0] = '\0';
    holder_pid = 0;
    std::snprintf(data_name, sizeof data_name, "%s", data_path);
    char real[DISK_PATH_MAX], folder[DISK_PATH_MAX];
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
        // A record of another machine's window: the locks stay held while the user is asked.
        if (why != LOCK_OTHER_HOST) lock_release_all();
        return -1;
    }
    return 0;
}

int16_t lock_take_over(LockWhy& why) {
    why = LOCK_HELD;
    if (lock_fd < 0) return lock_keep(why);
    if (write_record(lock_fd) != 0) {
        why = LOCK_DENIED;
        return -1;
    }
    return lock_keep(why);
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
    if (take_book(why) != 0) return -1;
    return take_lock_file(why);
}

int lock_book_descriptor() { return book_fd; }

void lock_book_let_go() {
    if (book_fd >= 0) close(book_fd);
    book_fd = -1;
}

const char* lock_path() { return lock_name_at; }

int16_t lock_holder(char host[LOCK_HOST_MAX], long& pid) {
    std::snprintf(host, LOCK_HOST_MAX, "%s", holder_host);
    pid = holder_pid;
    return holder_host[0] != '\0' ? int16_t{1} : int16_t{0};
}

void lock_release() {
    lock_release_all();
    data_name[0] = '\0';  // until the next lock_take, lock_keep takes nothing
}
