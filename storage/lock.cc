// The one-window lock: the machine lock on the book's folder and name, an
// open-file-description write lock on the book file taken through a
// descriptor open for writing, and the lock file's record (write-locked too
// on a network disk).
//
// A window locks every byte but one (LOCK_GAP): a probe at that byte tells a
// window's lock from another program's, which covers the whole file; a read
// probe tells both from a reader's read lock.
//
// The machine lock keeps apart the windows on this machine that reach one
// file through its own folder (by name, by symbolic links, as any user who
// may write it), whatever is renamed in that folder. A name in the abstract
// namespace can be taken by anyone, so one taken by a process of a user who
// may not write the book is no window's and is passed by: the other locks
// stand for it. The lock on the book keeps apart the windows that reach it
// through hard links in other folders; lock_keep takes the file now at the
// book's name whenever a save or another program put a new one there.
//
// The lock file holds one record, "host pid", of the window that holds it.
// On a network disk, locks taken may be seen on one machine only; the record
// is seen everywhere, so a window on another machine is refused from it (or,
// when the user says that window is gone, taken over), and a record of a
// process that is gone on this machine is stale and taken over at once. On a
// local disk the record is only written: the locks decide.
#include "storage/lock.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/access.h"
#include "storage/disk.h"
#include "storage/machine_lock.h"

namespace {

constexpr size_t RECORD_MAX = LOCK_HOST_MAX + 24;  // the longest record a window writes

// Who holds a lock that could not be taken.
enum Holder : int16_t {
    HOLDER_NONE = 0,  // nobody: taken
    HOLDER_WINDOW,    // a window of this program
    HOLDER_PROGRAM,   // another program's write lock
    HOLDER_READER,    // read locks only
    HOLDER_NO_LOCKS,  // the file system refuses locks
};

char data_name[DISK_PATH_MAX];     // the book's path as lock_take was given it
char folder_at[DISK_PATH_MAX];     // the folder of the file it leads to
char file_name[DISK_PATH_MAX];     // and that file's name there
char lock_name_at[DISK_PATH_MAX];  // the lock file's path
int machine_fd = -1;               // the machine lock
int book_fd = -1;                  // the book file as it was when last taken, write-locked
struct stat book_held {};          // which file that is
int lock_fd = -1;                  // the lock file, open for writing
struct stat lock_held {};          // which file that is
bool lock_locked = false;          // lock_fd holds the write lock (a network disk only)
bool shared_disk = true;           // the lock file's folder is on a disk that other machines may reach
bool passed = false;               // a file at the lock file's name is not this program's to write:
struct stat passed_at {};          // this one, left alone until another takes its name
bool machine_passed = false;       // the machine lock's name is taken by no window: passed by until lock_take
char holder_host[LOCK_HOST_MAX];   // the window the last refusal found
long holder_pid = 0;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// 1 when the folder is on a disk whose files only this machine's windows
// open: there every lock is seen by every window. Anything else (a network
// disk, a file system in user space, one not known here) may be reached by
// windows on other machines.
bool local_disk(const char* folder) {
    struct statfs fs {};
    if (statfs(folder, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // and ext2, ext3
        case BTRFS_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case MSDOS_SUPER_MAGIC:
        case EXFAT_SUPER_MAGIC:
        case NILFS_SUPER_MAGIC:
        case REISERFS_SUPER_MAGIC:
        case 0x2fc12fc1:  // zfs
        case 0xca451a4e:  // bcachefs
        case 0x3153464a:  // jfs
            return true;
        default: return false;
    }
}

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

// Writes this window's record into fd (on a network disk flushed, so that other machines see it): 0, or -1.
int16_t write_record(int fd) {
    char host[LOCK_HOST_MAX];
    host_name(host);
    char rec[RECORD_MAX];
    int n = std::snprintf(rec, sizeof rec, "%s %ld\n", host, static_cast<long>(getpid()));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof rec) return -1;
    bool ok = pwrite(fd, rec, static_cast<size_t>(n), 0) == n && ftruncate(fd, n) == 0;
    return ok && (!shared_disk || fsync(fd) == 0) ? int16_t{0} : int16_t{-1};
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

// On a network disk: makes the record in the held lock file this window's,
// unless it names a window still open: 0, or -1 with LOCK_BUSY (this
// machine) or LOCK_OTHER_HOST.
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

// Notes this machine's window pid as the holder.
void note_window_here(long pid) {
    host_name(holder_host);
    holder_pid = pid;
}

// Notes the record of the lock file (if any can be read) as the holder's.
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

// The book's file, as the lock's rules need it, into st and its path into
// real: true when there is one (a plain file, links followed as the door
// follows them).
bool book_stat(struct stat& st, char real[DISK_PATH_MAX]) {
    int16_t why = WHY_NONE;
    return disk_resolve(data_name, real, DISK_PATH_MAX, why) == 0 && lstat(real, &st) == 0 && S_ISREG(st.st_mode);
}

// The book's file as the door would let this user write it: true when there
// is one. A book that is a file planted in a shared folder (another user's, a
// second name of a file elsewhere) is none: nothing of it is given to the
// files the lock makes.
bool book_as_written(struct stat& st, char real[DISK_PATH_MAX]) {
    int16_t why = WHY_NONE;
    return book_stat(st, real) && disk_judge_written(real, st, 0, why) == 0;
}

// True when the machine lock's peer is a window the lock counts: root, this
// user, the book's owner or a user who may write the book (with no book, the
// folder's owner, or a user who may make one there where not anyone may).
// Anyone else's name is passed by.
bool counts(const MachinePeer& peer) {
    if (peer.uid == 0 || peer.uid == geteuid()) return true;
    struct stat st {};
    char real[DISK_PATH_MAX];
    if (book_stat(st, real))
        return peer.uid == st.st_uid || access_lets_write(real, peer.uid, peer.group, peer.groups) != 0;
    if (stat(folder_at, &st) != 0) return false;
    if (peer.uid == st.st_uid) return true;
    return (st.st_mode & S_IWOTH) == 0 && access_lets_write(folder_at, peer.uid, peer.group, peer.groups) != 0;
}

// Takes the machine lock unless it is held or passed by: 0 (also when the
// folder is not there yet, or the name is taken by no window), or -1 with
// LOCK_BUSY.
int16_t take_machine_lock(LockWhy& why) {
    why = LOCK_HELD;
    if (machine_fd >= 0 || machine_passed) return 0;
    struct stat folder {};
    if (stat(folder_at, &folder) != 0) return 0;
    MachinePeer peer{};
    int16_t held = 0;
    machine_fd = machine_lock_take(folder, file_name, peer, held);
    if (machine_fd >= 0) return 0;
    machine_passed = held == 0 || !counts(peer);
    if (machine_passed) return 0;
    why = LOCK_BUSY;
    note_window_here(peer.pid);
    return -1;
}

// Takes the book file now at data_name unless it is the one held: 0, or -1
// with why. A book that is missing, not a plain file, not writable here or
// under a reader's read lock is not held (the other locks stand for it).
int16_t take_book(LockWhy& why) {
    why = LOCK_HELD;
    struct stat st {};
    // The file held already is not opened again (a descriptor open for
    // writing, closed, tells a program watching the book that it was written).
    if (book_fd >= 0 && stat(data_name, &st) == 0 && same_file(st, book_held)) return 0;
    int16_t door = WHY_NONE;
    // Open for writing: the lock needs it, and a save that rewrites the book
    // in place writes through this very open file, so no second one of this
    // process stands in the way of the lease that tells whether another
    // program has it open.
    int fd = disk_open(data_name, DISK_RDWR, 0, door);
    if (fd < 0) return 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (book_fd >= 0 && same_file(st, book_held))) {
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
    book_held = st;
    return 0;
}

// Gives a lock file made in this very call the book's owner and group (as
// far as this user may) and lets exactly who may write the book open it. A
// book the door would not write gives nothing: the lock file is then this
// user's alone.
void give_access(int fd) {
    struct stat book {
    }, st{};
    char real[DISK_PATH_MAX];
    bool have = book_as_written(book, real);
    int16_t why = WHY_NONE;
    // Something at the book's name that is no book to write (a loop or a planted link, a planted file).
    bool stands = disk_resolve(data_name, real, sizeof real, why) != 0 || lstat(real, &st) == 0;
    if (!have && stands) {
        access_private(fd);
        return;
    }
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
    int like = have ? disk_open(real, DISK_READ | DISK_NO_LINK, 0, door) : -1;
    int16_t given = like >= 0 ? access_like(fd, like, ACCESS_WRITERS) : int16_t{-1};
    if (like >= 0) close(like);
    if (given != 0) (void)!fchmod(fd, lock_mode(book.st_mode, book.st_uid, book.st_gid, st.st_uid, st.st_gid));
}

// True when st, what stands at the lock file's name, was put there by
// someone who has no business with this book, or is no lock file: a file
// holding more than a record, one with other names (a lock file never has
// two: a second name is a file elsewhere, planted here), and, in a folder
// other users may write to, anything of a user other than this one, the
// folder's owner, the book's owner, a member of the book's group who gave it
// that group when the group may write the book, or a user the book's ACL
// lets write it: the households that share a book.
bool planted(const struct stat& st) {
    if (S_ISREG(st.st_mode) && (static_cast<size_t>(st.st_size) > RECORD_MAX || st.st_nlink > 1)) return true;
    struct stat folder {
    }, book{};
    if (stat(folder_at, &folder) != 0) return true;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
    if (st.st_uid == geteuid() || st.st_uid == folder.st_uid) return false;
    char real[DISK_PATH_MAX];
    if (!book_stat(book, real)) return true;
    if (st.st_uid == book.st_uid) return false;
    if (st.st_gid == book.st_gid && (book.st_mode & S_IWGRP) != 0) return false;
    return access_names_writer(real, st.st_uid) == 0;
}

// What a lock file that cannot be opened for writing (the door said door)
// means: LOCK_HELD when it keeps nobody out (on a local disk, or planted: it
// is left alone), else why (the household's, on a network disk, where the
// record is what keeps other machines' windows out).
LockWhy unusable(int16_t door) {
    struct stat st {};
    if (!shared_disk || lstat(lock_name_at, &st) != 0 || door == WHY_SHARED_FILE || planted(st)) return LOCK_HELD;
    return door == WHY_NOT_A_FILE || door == WHY_LINK_LOOP ? LOCK_STRANGE : LOCK_DENIED;
}

// Opens the lock file for writing, making it when there is none: its
// descriptor; -1 with why, or -1 with LOCK_HELD when none is there and none
// can be made, or what is there is not this program's to write.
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
            why = unusable(door);
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || planted(st)) {
            close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

// Closes the lock file (its record stays: it is no longer at the lock's name, or another window's may be there).
void drop_lock_file() {
    if (lock_fd >= 0) close(lock_fd);
    lock_fd = -1;
    lock_locked = false;
}

// Takes the lock file now at its name unless it is the one held, and on a
// network disk its lock and record: 0 (also when there is none, none can be
// made, or what is there is left alone), or -1 and why.
int16_t take_lock_file(LockWhy& why) {
    why = LOCK_HELD;
    if (lock_name_at[0] == '\0') return 0;
    struct stat st {};
    bool there = lstat(lock_name_at, &st) == 0;
    bool held = lock_fd >= 0 && there && same_file(st, lock_held);
    if (!held) {
        if (lock_fd < 0 && passed && there && same_file(st, passed_at)) return 0;
        // Something new at the lock's name, or nothing: the old file goes.
        drop_lock_file();
        passed = false;
        shared_disk = !local_disk(folder_at);
        int fd = open_lock_file(why);
        if (fd < 0) {
            if (why != LOCK_HELD) return -1;
            passed = there && lstat(lock_name_at, &passed_at) == 0;
            return 0;
        }
        lock_fd = fd;
        if (fstat(fd, &lock_held) != 0) lock_held = st;
        // On a local disk the record is only for the record.
        if (!shared_disk) {
            write_record(lock_fd);
            return 0;
        }
    } else if (!shared_disk) {
        return 0;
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
            drop_lock_file();
            return -1;
        }
    }
    return claim_record(why);
}

// Gives up every lock (the lock file stays), and this window's record.
void lock_release_all() {
    if (lock_fd >= 0 && record_is_mine(lock_fd)) (void)!ftruncate(lock_fd, 0);
    // Closing the only descriptor of each drops its lock.
    drop_lock_file();
    if (book_fd >= 0) close(book_fd);
    if (machine_fd >= 0) close(machine_fd);
    book_fd = -1;
    machine_fd = -1;
    passed = false;
    machine_passed = false;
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
    char real[DISK_PATH_MAX];
    const char* name = nullptr;
    int16_t door = WHY_NONE;
    if (disk_resolve(data_path, real, sizeof real, door) != 0 ||
        split_path(real, folder_at, sizeof folder_at, &name) != 0) {
        // A loop of links: no file there to follow.
        if (split_path(data_path, folder_at, sizeof folder_at, &name) != 0)
            std::snprintf(folder_at, sizeof folder_at, ".");
    }
    std::snprintf(file_name, sizeof file_name, "%s", name != nullptr ? name : data_path);
    if (std::strcmp(folder_at, ".") == 0) {
        std::snprintf(lock_name_at, sizeof lock_name_at, "%s", lock_name);
    } else {
        int n = std::snprintf(lock_name_at, sizeof lock_name_at, "%s/%s", folder_at, lock_name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof lock_name_at) lock_name_at[0] = '\0';  // no such path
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
    // windows that write, and one that only reads never shuts them out. (Once
    // the book is held, a save asks again before it writes.)
    if (book_fd < 0 && may_write(data_name) == 0) {
        lock_release_all();
        return 0;
    }
    machine_lock_drain(machine_fd);
    // The machine lock first: a window refused there holds nothing, not even
    // for a moment the new file a sync tool put at the book's name.
    if (take_machine_lock(why) != 0) return -1;
    if (take_book(why) != 0) return -1;
    return take_lock_file(why);
}

int lock_book_descriptor() { return book_fd; }

int lock_book_held(struct stat& st) {
    st = book_held;
    return book_fd;
}

int16_t lock_book_moved(int fd, const struct stat* made, LockWhy& why) {
    why = LOCK_HELD;
    struct stat st {};
    if (made != nullptr) st = *made;
    if (data_name[0] == '\0' || (made == nullptr && fstat(fd, &st) != 0) || take_write_lock(fd) != HOLDER_NONE) {
        close(fd);
        return lock_keep(why);
    }
    if (book_fd >= 0) close(book_fd);
    book_fd = fd;
    book_held = st;
    return 0;
}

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
