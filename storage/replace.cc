// The steps of a replacement: the temporary file, the exchange, the rewrite in place.
#include "storage/replace.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/access.h"

namespace {

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int16_t fail(Replacement& r, int16_t why, int err) {
    r.why = why;
    r.err = err;
    errno = err;
    return -1;
}

// 1 when the open file fd carries extended attributes (ACLs included).
bool has_attributes(int fd) {
    ssize_t n = flistxattr(fd, nullptr, 0);
    return n > 0;
}

// Gives the new file fd the old file's owner, group, mode, ACL and extended
// attributes, with the system's own copying of them. False when any cannot be
// given (only a privileged user may give a file away, a group only to its
// members, and a file system may take no ACL): the old file is then rewritten
// in place, so nobody gains or loses access.
// The old file is read through old_fd when the caller holds it open (a
// second open of this process would break the caller's lease on it).
bool take_over(int fd, const char* temp, const char* path, const struct stat& old_st, int old_fd,
               struct stat* made = nullptr) {
    if (fault_fires(FILE_STEP_OWNER) != 0) return false;
    int16_t why = WHY_NONE;
    int old = old_fd >= 0 ? old_fd : disk_open(path, DISK_READ, 0, why);
    if (old < 0) return false;
    struct stat st {};
    bool ok = old_fd >= 0 || (fstat(old, &st) == 0 && st.st_dev == old_st.st_dev && st.st_ino == old_st.st_ino);
    if (ok && fstat(fd, &st) == 0 && (st.st_uid != old_st.st_uid || st.st_gid != old_st.st_gid))
        ok = fchown(fd, old_st.st_uid, old_st.st_gid) == 0;
    if (made != nullptr) *made = st;
    if (ok && flistxattr(old, nullptr, 0) == 0) {
        // No ACL and no other attributes: the mode is the whole of its access.
        ok = fchmod(fd, old_st.st_mode & 07777) == 0;
        if (old != old_fd) close(old);
        return ok;
    }
    ok = ok && perm_copy_fd(path, old, temp, fd, nullptr) == 0;
    if (ok && attr_copy_fd(path, old, temp, fd, nullptr, nullptr) != 0) {
        // No attributes to give is no loss, whatever the new file's file system takes.
        ok = !has_attributes(old);
    }
    if (old != old_fd) close(old);
    return ok;
}

// Gives the new file fd (named temp) the access of the book at like, as the
// numbered copies have it: the book's owner and group as far as this user may
// give them, its ACL moved to the file's owner and group (so the book's owner
// and group become named entries where the file cannot have them), and its
// extended attributes. Where there is no book yet, the mode a new book gets;
// where the book's access cannot be known, 0600. False when even that fails.
bool take_books_access(int fd, const char* temp, const char* like) {
    int16_t why = WHY_NONE;
    int src = fault_fires(FILE_STEP_OWNER) != 0 ? -1 : disk_open(like, DISK_READ, 0, why);
    if (src < 0) return fchmod(fd, errno == ENOENT && why == WHY_SYSTEM ? new_file_mode() : 0600) == 0;
    struct stat book {
    }, st{};
    bool ok = fstat(src, &book) == 0 && fstat(fd, &st) == 0;
    if (ok && (st.st_uid != book.st_uid || st.st_gid != book.st_gid)) {
        if (fchown(fd, book.st_uid, book.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), book.st_gid);
    }
    if (!ok || access_like(fd, src, ACCESS_SAME) < 0) ok = fchmod(fd, 0600) == 0;
    // Attributes the file system does not take are no widening: the file stays.
    if (ok) (void)attr_copy_fd(like, src, temp, fd, nullptr, nullptr);
    close(src);
    return ok;
}

// The steps of replace_prepare, the new file given like's access when like is set (and then never a rewrite in
// place: the old file is replaced by name); old_fd as replace_prepare takes it.
int16_t prepare(const char* path, const char* data, size_t size, int16_t how, const char* like, int old_fd,
                Replacement& r) {
    r = Replacement{};
    r.fd = -1;
    int16_t why = WHY_NONE;
    // A file the caller holds open is named by its own path already, its links followed.
    if (old_fd >= 0 && std::strlen(path) < sizeof r.path) {
        std::snprintf(r.path, sizeof r.path, "%s", path);
    } else if (disk_resolve(path, r.path, sizeof r.path, why) != 0) {
        return fail(r, why, errno);
    }
    const char* name = nullptr;
    if (split_path(r.path, r.folder, sizeof r.folder, &name) != 0) return fail(r, WHY_SYSTEM, ENAMETOOLONG);
    const bool through_link = std::strcmp(r.path, path) != 0;

    struct stat old_st {};
    if (old_fd >= 0 ? fstat(old_fd, &old_st) == 0 : disk_look(r.path, old_st, 0) == 0) {
        r.had_old = 1;
    } else if (errno != ENOENT) {
        return fail(r, save_why_of(errno), errno);  // a file not looked at is neither replaced nor taken for none
    }
    if (r.had_old != 0 && !S_ISREG(old_st.st_mode)) return fail(r, WHY_NOT_A_FILE, EISDIR);
    if (like != nullptr) how = static_cast<int16_t>(how | DISK_BOOKS_ACCESS);
    if (r.had_old != 0 && disk_judge_written(r.path, old_st, how, why) != 0) return fail(r, why, EACCES);
    if (r.had_old != 0 && (old_fd >= 0 ? disk_frozen_fd(old_fd) : disk_frozen(r.path)) != 0)
        return fail(r, WHY_FROZEN, EPERM);
    if (r.had_old != 0 && access(r.path, W_OK) != 0) return fail(r, WHY_READ_ONLY, errno);

    int fd = disk_make_temp(r.folder, name, r.temp, sizeof r.temp, why);
    if (fd < 0) {
        int err = errno;
        r.temp[0] = '\0';
        if (err == ENOENT && through_link) return fail(r, WHY_LINK_NOWHERE, err);
        return fail(r, why, err);
    }
    bool ok = true;
    if (like != nullptr) {
        // The book's data with the book's access, in a file of its own: the
        // old file's access and other names are no part of it.
        ok = take_books_access(fd, r.temp, like);
    } else {
        // A file with other names, or whose owner, group or access this user
        // cannot give a new file, is rewritten in place: a new file would lose them.
        r.in_place = r.had_old != 0 && (old_st.st_nlink > 1 || !take_over(fd, r.temp, r.path, old_st, old_fd, &r.made)) ? 1 : 0;
        ok = r.had_old != 0 || fchmod(fd, new_file_mode()) == 0;
    }
    ok = ok && write_all(fd, data, size) == 0;
    ok = ok && fault_fires(FILE_STEP_FSYNC) == 0 && fsync(fd) == 0;
    int err = ok ? 0 : errno;
    // Flushed whole: the descriptor stays open for whoever takes the new
    // file on (the lock, once it is the book), and a close now would only
    // repeat what the flush said.
    if (ok && fault_fires(FILE_STEP_CLOSE) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        close(fd);
        replace_discard(r);
        return fail(r, save_why_of(err), err);
    }
    r.fd = fd;
    return 0;
}

}  // namespace

int16_t replace_prepare(const char* path, const char* data, size_t size, int16_t how, int old_fd, Replacement& r) {
    return prepare(path, data, size, how, nullptr, old_fd, r);
}

int16_t replace_swap(Replacement& r) {
    int rc = -1;
    bool exchanged = false;
    if (r.had_old != 0) {
        rc = disk_exchange(r.temp, r.path);
        exchanged = rc == 0;
        if (rc != 0 && errno == ENOENT) rc = disk_rename(r.temp, r.path, 1);  // removed meanwhile
    } else {
        rc = disk_rename(r.temp, r.path, 1);
        if (rc != 0 && errno == EEXIST) {  // made meanwhile
            rc = disk_exchange(r.temp, r.path);
            exchanged = rc == 0;
        }
    }
    if (rc != 0) {
        int err = errno;
        r.no_exchange = disk_no_such_call(err);
        return fail(r, save_why_of(err), err);
    }
    if (!exchanged) r.temp[0] = '\0';  // the new version has the file's name; no temporary file is left
    return exchanged ? 1 : 0;
}

int16_t replace_undo(Replacement& r) {
    if (disk_exchange(r.temp, r.path) != 0) return fail(r, save_why_of(errno), errno);
    flush_folder(r.folder);
    return 0;
}

int16_t replace_rename_over(Replacement& r) {
    if (disk_rename(r.temp, r.path, 0) != 0) return fail(r, save_why_of(errno), errno);
    r.temp[0] = '\0';
    r.over = r.had_old;  // where no file stood, undoing is removing it again
    return 0;
}

int16_t replace_flush(Replacement& r, int16_t exchanged) {
    if (flush_folder(r.folder) == 0) return 0;
    // Puts the old state back: the old file under its name, or no file at
    // all. A rename over the old file took that file away: the new version,
    // whole and flushed, stays the book (removing it would leave none).
    int err = errno;
    if (exchanged != 0) {
        disk_exchange(r.temp, r.path);
    } else if (r.over == 0) {
        disk_remove(r.path);
    }
    flush_folder(r.folder);
    return fail(r, save_why_of(err), err);
}

int replace_open_old(Replacement& r) {
    int16_t why = WHY_NONE;
    int fd = disk_open(r.path, DISK_RDWR | DISK_NO_LINK, 0, why);
    if (fd < 0) {
        int err = errno;
        fail(r, why, err);
    }
    return fd;
}

int16_t replace_in_place(Replacement& r, int fd, const FileBytes& old, const char* data, size_t size) {
    // The room the new bytes need is taken first, where the file system can:
    // a full disk then refuses before a byte of the book is overwritten.
    if (size > old.size && fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        int err = errno;
        close(fd);
        replace_discard(r);
        return fail(r, save_why_of(err), err);
    }
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, data, size) == 0 &&
              ftruncate(fd, static_cast<off_t>(size)) == 0 && fault_fires(FILE_STEP_FSYNC) == 0 && fsync(fd) == 0;
    if (!ok) {
        int err = errno;
        // Put the old bytes back; if even that fails, the temporary file
        // stays: it holds the whole new version, and the next start keeps it.
        bool back = lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, old.data, old.size) == 0 &&
                    ftruncate(fd, static_cast<off_t>(old.size)) == 0 && fsync(fd) == 0;
        close(fd);
        if (back) replace_discard(r);
        return fail(r, save_why_of(err), err);
    }
    // The new bytes are flushed: a close that reports an error after that
    // loses nothing, so the rewrite stands (saying it failed would be false).
    close(fd);
    replace_discard(r);
    return 0;
}

void replace_discard(Replacement& r) {
    if (r.temp[0] != '\0') disk_remove(r.temp);
    r.temp[0] = '\0';
}

void replace_close(Replacement& r) {
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
}

namespace {

// The steps of safe_replace: 0, or -1 with r.why and r.err.
int16_t replace_whole(Replacement& r, const char* path, const char* data, size_t size, const char* like) {
    if (prepare(path, data, size, DISK_OTHER, like, -1, r) != 0) return -1;
    replace_close(r);
    if (r.in_place != 0) {
        int fd = replace_open_old(r);
        FileBytes old{};
        if (fd < 0 || file_look_fd(fd, old) != FILE_READ) {
            if (fd >= 0) {
                close(fd);
                fail(r, WHY_NOT_READABLE, EIO);
            }
            file_bytes_free(old);
            replace_discard(r);
            return -1;
        }
        int16_t result = replace_in_place(r, fd, old, data, size);
        file_bytes_free(old);
        return result;
    }
    int16_t swapped = replace_swap(r);
    if (swapped < 0 && r.no_exchange != 0) swapped = replace_rename_over(r);
    if (swapped < 0 || replace_flush(r, swapped) != 0) {
        replace_discard(r);
        return -1;
    }
    replace_discard(r);  // after an exchange: the old version, which nobody else writes
    return 0;
}

}  // namespace

int16_t safe_replace_like(const char* path, const char* data, size_t size, const char* like, int16_t& why) {
    Replacement r{};
    int16_t result = replace_whole(r, path, data, size, like);
    why = result == 0 ? int16_t{WHY_NONE} : r.why != WHY_NONE ? r.why : int16_t{WHY_SYSTEM};
    errno = r.err;
    return result;
}

int16_t safe_replace(const char* path, const char* data, size_t size, int16_t& why) {
    return safe_replace_like(path, data, size, nullptr, why);
}
