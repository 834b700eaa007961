// Safe replacement of a file through a temporary file in the same folder.
#include "storage/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "storage/file_io.h"

namespace {

// The name of a helper file beside `final_path`: "." + its name + suffix. The
// names are fixed, so a helper file left behind by a crash is found and
// replaced by the next save instead of piling up.
std::string helper_name(const std::string& final_path, const char* suffix) {
    char folder[4096];
    const char* name = nullptr;
    split_path(final_path.c_str(), folder, sizeof folder, &name);  // a path real_path gave always fits
    return std::string(folder) + "/." + name + suffix;
}

// Removes a helper file left behind by an earlier save: true when none is there now.
bool remove_stale(const std::string& name) { return unlink(name.c_str()) == 0 || errno == ENOENT; }

// Creates the temporary file afresh, readable by its owner alone until it has
// the old file's owner and mode: a stale one is removed first, and the new one
// is never opened through a link or over an existing file.
int create_temp(const std::string& name) {
    if (!remove_stale(name)) return -1;
    return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Fails the replacement: removes the temporary file, records why, gives -1.
int16_t fail(ReplaceOutcome& out, const std::string& temp, int16_t why) {
    int err = errno;
    if (!temp.empty()) unlink(temp.c_str());
    out.why = why;
    out.err = err;
    errno = err;
    return -1;
}

int16_t fail_errno(ReplaceOutcome& out, const std::string& temp) { return fail(out, temp, save_why_of(errno)); }

// Gives the temporary file the old file's owner, group and mode. False when
// the owner or group cannot be given (only a privileged user may give a file
// away, and a group only to its members): the file is then written in place.
bool take_over(int fd, const struct stat& old_st) {
    if (fault_fires(FILE_STEP_OWNER) != 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    if ((st.st_uid != old_st.st_uid || st.st_gid != old_st.st_gid) && fchown(fd, old_st.st_uid, old_st.st_gid) != 0) {
        return false;
    }
    return fchmod(fd, old_st.st_mode & 07777) == 0;
}

// Exchanges the two names atomically: 0, or -1 (EINVAL where the file system has no exchange).
int exchange(const std::string& a, const std::string& b) {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

int rename_no_replace(const std::string& a, const std::string& b) {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE);
}

bool no_such_call(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

// Looks at the version a replacement is about to remove (or has just taken
// off the file's name): when it is not what the caller expected, it is kept as
// a numbered copy. False when it differs and cannot be kept, or is no regular file.
bool keep_if_unexpected(const FileBytes& seen, const FileBytes* expected, ReplaceOutcome& out) {
    if (seen.state == FILE_UNREADABLE) {
        out.late = 1;
        errno = EISDIR;
        out.why = WHY_NOT_A_FILE;
        return false;
    }
    if (expected == nullptr || file_bytes_same(seen, *expected) != 0) return true;
    out.late = 1;
    if (seen.state == FILE_ABSENT) return true;
    if (keep_copy(seen, out.copy_name) != 0) {
        out.why = errno == EEXIST ? int16_t{WHY_NO_COPY_NAME} : save_why_of(errno);
        return false;
    }
    return true;
}

// True when the caller yields to a version it did not expect: a readable file
// that differs from expected stays the file instead of being replaced and kept.
bool yields_to(const FileBytes& seen, const FileBytes* expected, bool yield, ReplaceOutcome& out) {
    if (!yield || expected == nullptr || seen.state != FILE_READ || file_bytes_same(seen, *expected) != 0) return false;
    out.late = 1;
    out.yielded = 1;
    return true;
}

// Rewrites the open file fd in place with data, while the flushed temporary
// file holds the same bytes: 0, or -1 with the old bytes put back.
int16_t write_in_place(const std::string& final_path, const std::string& temp, const char* data, size_t size,
                       const FileBytes* expected, bool yield, ReplaceOutcome& out) {
    out.in_place = 1;
    int fd = open(final_path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int16_t why = errno == EACCES || errno == EPERM || errno == EROFS ? int16_t{WHY_READ_ONLY} : save_why_of(errno);
        return fail(out, temp, why);
    }
    struct stat st {};
    FileBytes now{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= FILE_LOOK_MAX) {
        size_t got = 0;
        char* old = read_to_end(fd, static_cast<size_t>(st.st_size), FILE_LOOK_MAX, got);
        if (old != nullptr) now = FileBytes{FILE_READ, old, got, st.st_mode, st.st_gid, WHY_NONE};
    }
    if (now.state != FILE_READ) now.state = FILE_UNREADABLE;
    // The last comparison, right before the old bytes are overwritten.
    if (yields_to(now, expected, yield, out)) {
        close(fd);
        file_bytes_free(now);
        unlink(temp.c_str());
        return 0;
    }
    if (!keep_if_unexpected(now, expected, out)) {
        int16_t why = out.why;
        close(fd);
        file_bytes_free(now);
        return fail(out, temp, why);
    }
    // The room the new bytes need is taken first, where the file system can:
    // a full disk then refuses before a byte of the book is overwritten.
    if (size > now.size && fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        int err = errno;
        close(fd);
        file_bytes_free(now);
        errno = err;
        return fail_errno(out, temp);
    }
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, data, size) == 0 &&
              ftruncate(fd, static_cast<off_t>(size)) == 0 && fault_fires(FILE_STEP_FSYNC) == 0 && fsync(fd) == 0;
    if (!ok) {
        int err = errno;
        // Put the old bytes back; if even that fails, the temporary file
        // stays: it holds the whole new version.
        bool back = lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, now.data, now.size) == 0 &&
                    ftruncate(fd, static_cast<off_t>(now.size)) == 0 && fsync(fd) == 0;
        close(fd);
        file_bytes_free(now);
        errno = err;
        return fail(out, back ? temp : std::string(), save_why_of(err));
    }
    file_bytes_free(now);
    if (close(fd) != 0) return fail_errno(out, temp);
    unlink(temp.c_str());
    return 0;
}

}  // namespace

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
        default: return WHY_SYSTEM;
    }
}

int16_t replace_temp_name(const char* path, char* name, size_t cap) {
    char final_path[4096];
    if (real_path(path, final_path, sizeof final_path) != 0) return -1;
    std::string temp = helper_name(final_path, ".tmp");
    if (temp.size() + 1 > cap) return -1;
    std::memcpy(name, temp.c_str(), temp.size() + 1);
    return 0;
}

int16_t safe_replace(const char* path, const char* data, size_t size) {
    ReplaceOutcome out{};
    return safe_replace_checked(path, data, size, nullptr, 0, out);
}

int16_t safe_replace_checked(const char* path, const char* data, size_t size, const FileBytes* expected,
                             int16_t yield, ReplaceOutcome& out) {
    out = ReplaceOutcome{};
    char real[4096], folder[4096];
    const char* name = nullptr;
    if (real_path(path, real, sizeof real) != 0) return fail(out, std::string(), WHY_SYSTEM);
    split_path(real, folder, sizeof folder, &name);  // a path real_path gave always fits
    const std::string final_path = real;
    const bool through_link = final_path != path;

    // A second name of the old file that an earlier version of this program
    // kept during a save and left behind at a crash: it is no other name of
    // the user's, and would make the file look hard-linked.
    remove_stale(helper_name(final_path, ".old"));
    struct stat old_st;
    bool had_old = stat(final_path.c_str(), &old_st) == 0;
    if (had_old && !S_ISREG(old_st.st_mode)) {
        errno = EISDIR;
        return fail(out, std::string(), WHY_NOT_A_FILE);
    }
    if (had_old && access(final_path.c_str(), W_OK) != 0) return fail(out, std::string(), WHY_READ_ONLY);

    const std::string temp = helper_name(final_path, ".tmp");
    if (fault_fires(FILE_STEP_OPEN) != 0) return fail_errno(out, std::string());
    int fd = create_temp(temp);
    if (fd < 0) {
        if (errno == ENOENT && through_link) return fail(out, std::string(), WHY_LINK_NOWHERE);
        // A name the temporary file cannot take is not removed: it is not ours.
        return fail_errno(out, std::string());
    }

    // A file with other names, or whose owner or group this user cannot give
    // a new file, is rewritten in place: a new file would lose them.
    bool in_place = had_old && (old_st.st_nlink > 1 || !take_over(fd, old_st));
    bool ok = had_old || fchmod(fd, new_file_mode()) == 0;
    ok = ok && write_all(fd, data, size) == 0;
    ok = ok && fault_fires(FILE_STEP_FSYNC) == 0 && fsync(fd) == 0;
    bool closed = close(fd) == 0;
    ok = ok && fault_fires(FILE_STEP_CLOSE) == 0 && closed;
    if (!ok) return fail_errno(out, temp);
    if (in_place) return write_in_place(final_path, temp, data, size, expected, yield != 0, out);

    if (fault_fires(FILE_STEP_RENAME) != 0) return fail_errno(out, temp);
    // Whatever stands at the file's name at this instant is exchanged with the
    // new file, and is looked at afterwards under the temporary name.
    bool exchanged = false;
    int r = 0;
    if (had_old) {
        r = exchange(temp, final_path);
        exchanged = r == 0;
        if (r != 0 && errno == ENOENT) r = rename_no_replace(temp, final_path);  // removed meanwhile
    } else {
        r = rename_no_replace(temp, final_path);
        if (r != 0 && errno == EEXIST) {  // made meanwhile
            r = exchange(temp, final_path);
            exchanged = r == 0;
        }
    }
    if (r != 0 && no_such_call(errno)) {
        // No exchange here: the last comparison comes right before a plain
        // rename, and a change that lands between the two is lost.
        FileBytes now{};
        file_look(final_path.c_str(), now);
        bool yielded = yields_to(now, expected, yield != 0, out);
        bool keep_ok = yielded || keep_if_unexpected(now, expected, out);
        file_bytes_free(now);
        if (yielded) {
            unlink(temp.c_str());
            return 0;
        }
        if (!keep_ok) return fail(out, temp, out.why);
        r = rename(temp.c_str(), final_path.c_str());
    }
    if (r != 0) return fail_errno(out, temp);

    if (exchanged) {
        FileBytes displaced{};
        struct stat dst {};
        if (lstat(temp.c_str(), &dst) != 0 || !S_ISREG(dst.st_mode)) {
            displaced.state = FILE_UNREADABLE;
        } else if (expected != nullptr) {
            file_look(temp.c_str(), displaced);
        }
        if (yields_to(displaced, expected, yield != 0, out)) {
            // Put back what stood there: it stays the file, and nothing was written.
            if (exchange(temp, final_path) == 0) {
                file_bytes_free(displaced);
                flush_folder(folder);
                unlink(temp.c_str());
                return 0;
            }
            out.yielded = 0;  // it could not go back: it is kept as a copy instead
        }
        bool keep_ok = keep_if_unexpected(displaced, expected, out);
        file_bytes_free(displaced);
        if (!keep_ok) {
            // Put back what stood there: it stays the book.
            int16_t why = out.why;
            exchange(temp, final_path);
            flush_folder(folder);
            return fail(out, temp, why);
        }
    }
    if (flush_folder(folder) != 0) {
        // Put the old state back: the old file under its name, or no file at all.
        int err = errno;
        if (exchanged) {
            exchange(temp, final_path);
        } else {
            unlink(final_path.c_str());
        }
        flush_folder(folder);
        errno = err;
        return fail_errno(out, exchanged ? temp : std::string());
    }
    if (exchanged) unlink(temp.c_str());
    return 0;
}
