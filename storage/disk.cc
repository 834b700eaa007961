// The one door to the disk: links followed by hand under one rule, files
// opened without waiting and only when regular, every write checked.
#include "storage/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/book_names.h"

namespace {

constexpr int LINK_HOPS_MAX = 40;  // as many links as the kernel follows for one name

// What the judge is told of the folder at folder: false when it cannot be
// looked at. Its ACL is read only where its group bits say someone of the
// group class may write (with an ACL, those bits are its mask).
bool look_folder(const char* folder, NameTrust& nt) {
    struct stat fst {};
    if (stat(folder, &fst) != 0) return false;
    nt = NameTrust{};
    nt.me = geteuid();
    nt.folder_owner = fst.st_uid;
    nt.folder_mode = fst.st_mode;
    // An ACL that cannot be read leaves the mode alone to say: group-writable.
    if ((fst.st_mode & S_IWGRP) != 0 && (fst.st_mode & S_IWOTH) == 0) access_writes(folder, fst, nt.folder_acl);
    return true;
}

// The folder part of path into out ("." when it has none).
void folder_of(const char* path, char* out, size_t size) {
    const char* name = nullptr;
    if (split_path(path, out, size, &name) != 0) std::snprintf(out, size, ".");
}

// Follows the links of path's last name one hop at a time into out. open_link
// says whether a hop was a link in a folder others can write, through which
// no file is ever made. 0, or -1 with why.
int16_t resolve(const char* path, char* out, size_t size, bool& open_link, int16_t& why) {
    open_link = false;
    why = WHY_NONE;
    char at[DISK_PATH_MAX];
    if (std::snprintf(at, sizeof at, "%s", path) >= static_cast<int>(sizeof at)) {
        errno = ENAMETOOLONG;
        why = WHY_SYSTEM;
        return -1;
    }
    for (int hops = 0; hops <= LINK_HOPS_MAX; ++hops) {
        struct stat st {};
        if (lstat(at, &st) != 0 || !S_ISLNK(st.st_mode)) {
            // The end of the links (it may be missing: the caller says whether that is allowed).
            if (std::snprintf(out, size, "%s", at) >= static_cast<int>(size)) {
                errno = ENAMETOOLONG;
                why = WHY_SYSTEM;
                return -1;
            }
            return 0;
        }
        if (hops == LINK_HOPS_MAX) break;
        char folder[DISK_PATH_MAX];
        folder_of(at, folder, sizeof folder);
        NameTrust nt{};
        if (!look_folder(folder, nt)) {
            why = WHY_SYSTEM;
            return -1;
        }
        nt.link = 1;
        nt.owner = st.st_uid;
        if (disk_trust(nt) != WHY_NONE) {
            errno = EACCES;
            why = WHY_PLANTED_LINK;
            return -1;
        }
        if (disk_others_write(nt) != 0) open_link = true;
        char target[DISK_PATH_MAX];
        ssize_t got = readlink(at, target, sizeof target - 1);
        if (got <= 0 || static_cast<size_t>(got) >= sizeof target - 1) {
            why = WHY_SYSTEM;
            if (got > 0) errno = ENAMETOOLONG;
            return -1;
        }
        target[got] = '\0';
        // A relative target is read from the folder the link stands in.
        const char* slash = std::strrchr(at, '/');
        char next[DISK_PATH_MAX];
        int n = target[0] == '/' || slash == nullptr
                    ? std::snprintf(next, sizeof next, "%s", target)
                    : std::snprintf(next, sizeof next, "%.*s/%s", static_cast<int>(slash - at), at, target);
        if (n < 0 || static_cast<size_t>(n) >= sizeof next) {
            errno = ENAMETOOLONG;
            why = WHY_SYSTEM;
            return -1;
        }
        std::memcpy(at, next, static_cast<size_t>(n) + 1);
    }
    errno = ELOOP;
    why = WHY_LINK_LOOP;
    return -1;
}

// The reason an open for how failed with err (made: the open was to make the file).
int16_t open_why(int err, int16_t how, const char* path, bool made) {
    bool writes = (how & 3) != DISK_READ;
    switch (err) {
        case EACCES:
        case EPERM:
            if (!writes) return WHY_NOT_READABLE;
            if (err == EPERM && disk_frozen(path) != 0) return WHY_FROZEN;
            // A file that is not there yet is refused by its folder, not by itself.
            return made || (how & DISK_NEW) != 0 ? int16_t{WHY_FOLDER_REFUSES} : int16_t{WHY_READ_ONLY};
        case ENXIO:  // a named pipe with no reader, or a device with nothing behind it
        case ENODEV:
        case EISDIR: return WHY_NOT_A_FILE;
        case ELOOP: return (how & DISK_NO_LINK) != 0 ? int16_t{WHY_NOT_A_FILE} : int16_t{WHY_LINK_LOOP};
        default: return save_why_of(err);
    }
}

// 1 when st is the file a and b name.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The stem of a book's file name: its name up to and with its first dot ("HRTHOLD.").
size_t stem_length(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot == nullptr ? std::strlen(name) : static_cast<size_t>(dot - name) + 1;
}

// 1 when name is one of the program's names: a stem and anything after it,
// the same after a leading dot, or the lock's name.
bool kept_name(const char* name, const char* stem, const char* stem2, const char* lock_name) {
    if (std::strcmp(name, lock_name) == 0) return true;
    if (name[0] == '.') ++name;
    return std::strncmp(name, stem, stem_length(stem)) == 0 || std::strncmp(name, stem2, stem_length(stem2)) == 0;
}

// 1 when a file with one of the program's names in folder is the file st.
bool kept_in(const char* folder, const struct stat& st, const char* stem, const char* stem2, const char* lock_name) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* e = readdir(dir);
        if (e == nullptr) break;
        if (!kept_name(e->d_name, stem, stem2, lock_name)) continue;
        struct stat other {};
        found = fstatat(dirfd(dir), e->d_name, &other, 0) == 0 && same_file(other, st);
    }
    closedir(dir);
    return found;
}

// 1 when st is one of the program's own files for the book at data_path (lock_name beside it).
bool is_own(const struct stat& st, const char* data_path, const char* lock_name) {
    struct stat book {};
    if (stat(data_path, &book) == 0 && same_file(book, st)) return true;
    char folder[DISK_PATH_MAX], real[DISK_PATH_MAX];
    const char* name = nullptr;
    if (split_path(data_path, folder, sizeof folder, &name) != 0) return true;
    if (kept_in(".", st, name, name, lock_name)) return true;
    const char* real_name = nullptr;
    int16_t why = WHY_NONE;
    if (disk_resolve(data_path, real, sizeof real, why) != 0 || split_path(real, folder, sizeof folder, &real_name) != 0)
        return false;
    return kept_in(folder, st, name, real_name, lock_name);
}

// The door's rules for the regular file st at real, to be opened for how
// (anything but a read): WHY_NONE, or the reason it is never written.
int16_t written_why(const char* real, const struct stat& st, int16_t how) {
    char folder[DISK_PATH_MAX];
    folder_of(real, folder, sizeof folder);
    NameTrust nt{};
    if (look_folder(folder, nt)) {
        nt.owner = st.st_uid;
        nt.names = st.st_nlink;
        nt.any_owner = (how & DISK_ANY_OWNER) != 0 ? 1 : 0;
        // Whether this user may write another user's file by its group is
        // asked only of the book's own files, and only where it decides.
        bool books = (how & DISK_OTHER) == 0 || (how & DISK_BOOKS_ACCESS) != 0;
        if (books && st.st_uid != nt.me && st.st_uid != nt.folder_owner && disk_others_write(nt) != 0)
            nt.book_writer = access_group_writer(real, st);
        int16_t rule = disk_trust(nt);
        if (rule != WHY_NONE) return rule;
    }
    if ((how & DISK_OTHER) != 0 && is_own(st, DATA_FILE_NAME, LOCK_FILE_NAME)) return WHY_OWN_FILE;
    return WHY_NONE;
}

int16_t refuse(int16_t& why, int16_t reason, int err) {
    why = reason;
    errno = err;
    return -1;
}

}  // namespace

int16_t disk_others_write(const NameTrust& nt) {
    if ((nt.folder_mode & S_IWOTH) != 0) return 1;
    if ((nt.folder_mode & S_IWGRP) == 0) return 0;
    // With an ACL the group bits are its mask: someone other than the owner
    // and this user must be let in under it.
    const AclWrites& acl = nt.folder_acl;
    return acl.extended == 0 || acl.users != 0 || acl.groups != 0 ? 1 : 0;
}

int16_t disk_trust(const NameTrust& nt) {
    if (disk_others_write(nt) == 0) return WHY_NONE;
    bool trusted = nt.owner == nt.me || nt.owner == nt.folder_owner;
    if (nt.link != 0) return trusted ? int16_t{WHY_NONE} : int16_t{WHY_PLANTED_LINK};
    if (nt.names > 1) return WHY_SHARED_FILE;
    return trusted || nt.any_owner != 0 || nt.book_writer != 0 ? int16_t{WHY_NONE} : int16_t{WHY_SHARED_FILE};
}

int16_t disk_folder_shared(const char* path) {
    NameTrust nt{};
    return look_folder(path, nt) ? disk_others_write(nt) : int16_t{1};
}

int16_t disk_resolve(const char* path, char* out, size_t size, int16_t& why) {
    bool open_link = false;
    return resolve(path, out, size, open_link, why);
}

int disk_open(const char* path, int16_t how, mode_t mode, int16_t& why) {
    why = WHY_NONE;
    char real[DISK_PATH_MAX];
    bool open_link = false;
    if ((how & DISK_NO_LINK) != 0 || (how & DISK_NEW) != 0) {
        if (std::snprintf(real, sizeof real, "%s", path) >= static_cast<int>(sizeof real))
            return refuse(why, WHY_SYSTEM, ENAMETOOLONG);
    } else if (resolve(path, real, sizeof real, open_link, why) != 0) {
        return -1;
    }
    int access = (how & 3) == DISK_READ ? O_RDONLY : (how & 3) == DISK_WRITE ? O_WRONLY : O_RDWR;
    int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    bool create = (how & (DISK_CREATE | DISK_NEW)) != 0;
    if (mode == 0) mode = 0666;
    for (int tries = 0; tries < 2; ++tries) {
        // The name is looked at before anything is opened: opening a device
        // can have effects of its own.
        struct stat st {};
        int fd = -1;
        bool made = false;
        if (lstat(real, &st) == 0 && (how & DISK_NEW) == 0) {
            if (S_ISLNK(st.st_mode)) return refuse(why, (how & DISK_NO_LINK) != 0 ? WHY_NOT_A_FILE : WHY_LINK_LOOP, ELOOP);
            if (!S_ISREG(st.st_mode)) return refuse(why, WHY_NOT_A_FILE, EISDIR);
            fd = open(real, flags);
        } else if (!create) {
            return refuse(why, WHY_SYSTEM, ENOENT);
        } else if (open_link) {
            // A name a link in a folder others can write leads to is never made.
            return refuse(why, WHY_PLANTED_LINK, EACCES);
        } else {
            // A file made to be written is a step of the seam.
            if ((how & 3) != DISK_READ && fault_fires(FILE_STEP_OPEN) != 0) return refuse(why, save_why_of(errno), errno);
            fd = open(real, flags | O_CREAT | O_EXCL, mode);
            made = true;
            if (fd < 0 && errno == EEXIST && (how & DISK_NEW) == 0) continue;  // made just now: open that one
            if (fd < 0 && errno == ENOENT && std::strcmp(real, path) != 0)
                return refuse(why, WHY_LINK_NOWHERE, ENOENT);
        }
        if (fd < 0) {
            int err = errno;
            return refuse(why, open_why(err, how, real, made), err);
        }
        // A second look at what was opened: the name may have been given to a
        // special file in between. A file made here that cannot even be
        // looked at goes again, so no empty file is left in its name.
        if (fstat(fd, &st) != 0) {
            int err = errno;
            close(fd);
            if (made) unlink(real);
            return refuse(why, save_why_of(err), err);
        }
        if (!S_ISREG(st.st_mode)) {
            close(fd);
            return refuse(why, WHY_NOT_A_FILE, EISDIR);
        }
        int16_t rule = (how & 3) == DISK_READ || made ? int16_t{WHY_NONE} : written_why(real, st, how);
        if (rule != WHY_NONE) {
            close(fd);
            return refuse(why, rule, EACCES);
        }
        int fl = fcntl(fd, F_GETFL);
        if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        return fd;
    }
    return refuse(why, WHY_SYSTEM, EEXIST);
}

int16_t disk_judge_written(const char* path, const struct stat& st, int16_t how, int16_t& why) {
    why = WHY_NONE;
    if (!S_ISREG(st.st_mode)) return 0;
    why = written_why(path, st, how);
    return why == WHY_NONE ? int16_t{0} : refuse(why, why, EACCES);
}

int disk_make_temp(const char* folder, const char* name, char* out, size_t size, int16_t& why) {
    why = WHY_NONE;
    int n = std::snprintf(out, size, "%s/.%s.tmp-XXXXXX", folder, name);
    if (n < 0 || static_cast<size_t>(n) >= size) return refuse(why, WHY_SYSTEM, ENAMETOOLONG);
    if (fault_fires(FILE_STEP_OPEN) != 0) return refuse(why, save_why_of(errno), errno);
    // A new name each time, made with O_EXCL and 0600: never another's file, never through a link.
    int fd = mkostemp(out, O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return refuse(why, save_why_of(err), err);
    }
    return fd;
}

int16_t file_look_fd(int fd, FileBytes& f) {
    struct stat st {};
    if (fstat(fd, &st) != 0) st = {};
    return file_look_at(fd, st, f);
}

int16_t file_look_at(int fd, const struct stat& st, FileBytes& f) {
    file_bytes_free(f);
    f.state = FILE_UNREADABLE;
    f.why = WHY_NOT_A_FILE;
    if (!S_ISREG(st.st_mode)) return f.state;
    f.why = WHY_TOO_LARGE;
    if (st.st_size < 0 || static_cast<size_t>(st.st_size) > FILE_LOOK_MAX) return f.state;
    f.why = WHY_SYSTEM;
    size_t got = 0;
    char* data = read_to_end(fd, static_cast<size_t>(st.st_size), FILE_LOOK_MAX, got, 1);
    if (data == nullptr) {
        f.err = errno;
        return f.state;
    }
    f = FileBytes{FILE_READ, data, got, st.st_mode, st.st_gid, WHY_NONE, st.st_uid, 0};
    return f.state;
}

int16_t file_look(const char* path, FileBytes& f) {
    file_bytes_free(f);
    int16_t why = WHY_NONE;
    int fd = disk_open(path, DISK_READ, 0, why);
    if (fd < 0) {
        f.state = errno == ENOENT ? FILE_ABSENT : FILE_UNREADABLE;
        if (f.state == FILE_UNREADABLE) {
            f.why = why;
            f.err = errno;
        }
        return f.state;
    }
    file_look_fd(fd, f);
    close(fd);
    return f.state;
}

void file_bytes_free(FileBytes& f) {
    std::free(f.data);
    f = FileBytes{};
}

int16_t file_bytes_same(const FileBytes& a, const FileBytes& b) {
    if (a.state != b.state) return 0;
    if (a.state != FILE_READ) return 1;
    return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0) ? 1 : 0;
}

int16_t disk_frozen(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    bool frozen = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && disk_frozen_fd(fd) != 0;
    close(fd);
    return frozen ? 1 : 0;
}

int16_t disk_frozen_fd(int fd) {
    int attrs = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &attrs) == 0 && (attrs & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0 ? 1 : 0;
}

int disk_exchange(const char* a, const char* b) {
    if (fault_fires(FILE_STEP_RENAME) != 0) return -1;
    if (fault_no_exchange() != 0) {
        errno = EINVAL;
        return -1;
    }
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

int disk_rename(const char* from, const char* to, int16_t no_replace) {
    if (fault_fires(FILE_STEP_RENAME) != 0) return -1;
    if (no_replace == 0) return rename(from, to);
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int disk_link(const char* from, const char* to) {
    if (fault_fires(FILE_STEP_LINK) != 0) return -1;
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int disk_remove(const char* path) {
    if (fault_fires(FILE_STEP_REMOVE) != 0) return -1;
    return unlink(path) == 0 || errno == ENOENT ? 0 : -1;
}

int16_t disk_look(const char* path, struct stat& st, int16_t follow) {
    if (fault_fires(FILE_STEP_LOOK) != 0) return -1;
    return (follow != 0 ? stat(path, &st) : lstat(path, &st)) == 0 ? 0 : -1;
}

DIR* disk_scan(const char* folder) {
    if (fault_fires(FILE_STEP_LOOK) != 0) return nullptr;
    return opendir(folder);
}

namespace {

// File system types (statfs f_type) whose leases miss openers: the file is
// reached past the kernel that keeps the lease. FUSE (bindfs, sshfs,
// virtiofs, any daemon): through the folder the daemon serves, or through
// the daemon itself; stacked file systems: through their layers (overlayfs's
// upper and lower folders, ecryptfs's and aufs's branches); network and
// cluster file systems: from every other machine, and a lease asked of some
// of them is refused for reasons of their own (NFS without a delegation).
constexpr long BLIND_LEASES[] = {
    0x65735546,  // FUSE
    0x794c7630,  // overlayfs
    0xf15f,      // ecryptfs
    0x61756673,  // aufs
    0x6969,      // NFS
    0x517b,      // SMB
    0xff534d42,  // CIFS
    0xfe534d42,  // SMB2
    0x01021997,  // 9p (v9fs)
    0x00c36400,  // Ceph
    0x5346414f,  // AFS (OpenAFS)
    0x6b414653,  // AFS (kAFS)
    0x73757245,  // Coda
    0x7461636f,  // OCFS2
    0x01161970,  // GFS2
    0x20030528,  // OrangeFS
    0x0bd00bd0,  // Lustre
    0x786f4256,  // VirtualBox shared folders
};

int leases_held = 0;            // leases disk_lease took and disk_unlease has not given up yet
struct sigaction sigio_before;  // how SIGIO was handled before the first of them

// Another process that opens a file while this one holds a lease on it makes
// the kernel signal this one (SIGIO, which would end it): ignored meanwhile.
void sigio_ignore() {
    if (leases_held++ > 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignore, &sigio_before);
}

void sigio_restore() {
    if (leases_held > 0 && --leases_held == 0) sigaction(SIGIO, &sigio_before, nullptr);
}

// 1 when a lease on fd's file sees every opener (errno EINVAL when not).
bool leases_seen(int fd) {
    struct statfs sf {};
    if (fstatfs(fd, &sf) != 0) return false;
    if (disk_leases_seen(static_cast<long>(sf.f_type)) != 0) return true;
    errno = EINVAL;
    return false;
}

}  // namespace

int16_t disk_leases_seen(long f_type) {
    for (long blind : BLIND_LEASES)
        if (static_cast<uint32_t>(f_type) == static_cast<uint32_t>(blind)) return 0;
    return 1;
}

void disk_hold_sigio(int16_t on) {
    if (on != 0) {
        sigio_ignore();
    } else {
        sigio_restore();
    }
}

int16_t disk_lease(int fd) {
    if (fault_fires(FILE_STEP_LEASE) != 0) return errno == EAGAIN || errno == EBUSY ? int16_t{1} : int16_t{-1};
    if (!leases_seen(fd)) return -1;
    sigio_ignore();
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return 0;
    int err = errno;
    sigio_restore();
    errno = err;
    return err == EAGAIN || err == EBUSY ? 1 : -1;
}

void disk_unlease(int fd) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    sigio_restore();
}

int16_t disk_writers(const char* path) {
    if (fault_fires(FILE_STEP_WRITERS) != 0) return errno == EAGAIN || errno == EBUSY ? int16_t{1} : int16_t{-1};
    // A read lease is refused while anyone has the file open for writing, and
    // only on a descriptor open for reading alone. An open that must wait for
    // another's write lease (a writer about to write) is one too.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == EWOULDBLOCK ? 1 : -1;
    struct stat st {};
    int16_t result = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && leases_seen(fd)) {
        sigio_ignore();
        if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            fcntl(fd, F_SETLEASE, F_UNLCK);
            result = 0;
        } else {
            result = errno == EAGAIN ? 1 : -1;
        }
        sigio_restore();
    }
    int err = errno;
    close(fd);
    errno = err;
    return result;
}

int16_t disk_no_such_call(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP ? 1 : 0;
}

int16_t save_why_of(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT: return WHY_DISK_FULL;
        case EACCES:
        case EPERM:
        case EROFS: return WHY_FOLDER_REFUSES;
        case EISDIR:
        case ENOTEMPTY:
        case EEXIST: return WHY_FOLDER_IN_WAY;
        case ELOOP: return WHY_LINK_LOOP;
        case ENOSYS:
        case EOPNOTSUPP: return WHY_UNSUPPORTED;
        default: return WHY_SYSTEM;
    }
}

int16_t write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        size_t chunk = fault_write_cap(size);
        if (fault_fires(FILE_STEP_WRITE) != 0) return -1;
        ssize_t n = write(fd, data, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int16_t split_path(const char* path, char* folder, size_t size, const char** name) {
    const char* slash = std::strrchr(path, '/');
    *name = slash == nullptr ? path : slash + 1;
    int n = slash == nullptr ? std::snprintf(folder, size, ".")
            : slash == path  ? std::snprintf(folder, size, "/")
                             : std::snprintf(folder, size, "%.*s", static_cast<int>(slash - path), path);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

char* read_to_end(int fd, size_t expect, size_t limit, size_t& got, int16_t from_start) {
    size_t cap = expect + 1;  // one byte more shows at once whether the file grew
    char* data = static_cast<char*>(std::malloc(cap));
    got = 0;
    while (data != nullptr) {
        if (got == cap) {
            if (cap > limit) break;
            size_t bigger = cap * 2 > limit + 1 ? limit + 1 : cap * 2;
            char* grown = static_cast<char*>(std::realloc(data, bigger));
            if (grown == nullptr) break;
            data = grown;
            cap = bigger;
        }
        ssize_t n = from_start != 0 ? pread(fd, data + got, cap - got, static_cast<off_t>(got))
                                    : read(fd, data + got, cap - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) return data;
        got += static_cast<size_t>(n);
    }
    std::free(data);
    return nullptr;
}

int16_t flush_folder(const char* folder) {
    if (fault_fires(FILE_STEP_DIR_FSYNC) != 0) return -1;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok ? 0 : -1;
}

int16_t disk_is_own(int fd, const char* data_path, const char* lock_name) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return 1;  // a file that cannot be looked at is not written
    return is_own(st, data_path, lock_name) ? 1 : 0;
}
