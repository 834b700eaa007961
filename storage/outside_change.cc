// The data file against what this run last read or wrote, and the numbered
// copies that keep a version before anything replaces it.
#include "storage/outside_change.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/book_file.h"
#include "storage/file_io.h"
#include "storage/safe_replace.h"

int16_t file_look(const char* path, FileBytes& f) {
    file_bytes_free(f);
    // The name is looked at before anything is opened: opening a device can
    // have effects of its own, and a named pipe would wait for a writer.
    struct stat st {};
    if (stat(path, &st) != 0) {
        f.state = errno == ENOENT ? FILE_ABSENT : FILE_UNREADABLE;
        f.why = WHY_SYSTEM;
        return f.state;
    }
    f.state = FILE_UNREADABLE;
    f.why = WHY_NOT_A_FILE;
    if (!S_ISREG(st.st_mode)) return f.state;
    f.why = static_cast<size_t>(st.st_size) > FILE_LOOK_MAX ? WHY_TOO_LARGE : WHY_NOT_READABLE;
    // O_NONBLOCK still, and a second look at what was opened: the name may have
    // been given to a special file in between.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) f.state = FILE_ABSENT;
        if (errno != EACCES && errno != EPERM) f.why = WHY_SYSTEM;
        return f.state;
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<size_t>(st.st_size) <= FILE_LOOK_MAX) {
        size_t got = 0;
        char* data = read_to_end(fd, static_cast<size_t>(st.st_size), FILE_LOOK_MAX, got);
        if (data != nullptr) f = FileBytes{FILE_READ, data, got, st.st_mode, st.st_gid, WHY_NONE};
    } else {
        f.why = S_ISREG(st.st_mode) ? WHY_TOO_LARGE : WHY_NOT_A_FILE;
    }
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

int16_t keep_copy(const FileBytes& f, char copy_name[COPY_NAME_MAX]) {
    copy_name[0] = '\0';
    if (f.state != FILE_READ) return -1;
    char name[COPY_NAME_MAX];
    for (int n = 1; n <= 999; ++n) {
        std::snprintf(name, sizeof name, "HRTHOLD.%03d", n);
        // O_EXCL claims the name: an existing file is never overwritten.
        int out = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno == EEXIST) continue;
        if (out < 0) return -1;
        // As private as the file: its group may read the copy only when the
        // copy has that group too.
        struct stat st {};
        if (fstat(out, &st) == 0 && st.st_gid != f.gid) (void)!fchown(out, static_cast<uid_t>(-1), f.gid);
        mode_t keep = (f.mode & 0606) | 0600;
        if (fstat(out, &st) == 0 && st.st_gid == f.gid) keep |= f.mode & 0060;
        bool ok = fchmod(out, keep) == 0 && write_all(out, f.data, f.size) == 0 && fsync(out) == 0;
        ok = close(out) == 0 && ok;
        // The copy must survive a crash before the file it keeps may be replaced.
        ok = ok && flush_folder(".") == 0;
        if (!ok) {
            int err = errno;
            unlink(name);
            errno = err;
            return -1;
        }
        std::memcpy(copy_name, name, sizeof name);
        return 0;
    }
    errno = EEXIST;
    return -1;
}

namespace {

// The lines of a book file as the reader sees them, for comparing: each line
// ended by LF alone, without one CR before it, and without the empty lines.
std::string normal_lines(const char* data, size_t size) {
    std::string out;
    out.reserve(size);
    const char* pos = data;
    const char* end = data + size;
    while (pos < end) {
        const char* lf = static_cast<const char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
        const char* stop = lf != nullptr ? lf : end;
        size_t len = static_cast<size_t>(stop - pos);
        if (len >= 1 && pos[len - 1] == '\r') --len;
        if (len > 0) {
            out.append(pos, len);
            out.push_back('\n');
        }
        pos = lf != nullptr ? lf + 1 : end;
    }
    return out;
}

int16_t refuse(OutsideChange& seen, int16_t why, int err) {
    seen.why = why;
    seen.err = err;
    return -1;
}

// Keeps f as a numbered copy into name: 0, or -1 with the reason in seen.
int16_t keep_or_refuse(const FileBytes& f, char name[COPY_NAME_MAX], OutsideChange& seen) {
    if (keep_copy(f, name) == 0) return 0;
    return refuse(seen, errno == EEXIST ? int16_t{WHY_NO_COPY_NAME} : save_why_of(errno), errno);
}

// Another program's version theirs stays the book: this run's text is kept
// as a numbered copy unless theirs holds the same bytes. 0, or -1 with the reason.
int16_t leave_theirs(const FileBytes& theirs, char* text, size_t size, OutsideChange& seen) {
    seen.left_theirs = 1;
    if (theirs.state == FILE_READ && theirs.size == size && std::memcmp(theirs.data, text, size) == 0) return 0;
    FileBytes mine{FILE_READ, text, size, theirs.mode, theirs.gid, WHY_NONE};
    return keep_or_refuse(mine, seen.mine_name, seen);
}

// Replaces the file with text unless it is no longer expected. With nothing
// new in this run (news 0), a version another program wrote during the save
// stays the book and this run's is kept if it is on no disk.
int16_t save_checked(const char* path, char* text, size_t size, const FileBytes& expected, int16_t news,
                     OutsideChange& seen) {
    ReplaceOutcome out{};
    int16_t result = safe_replace_checked(path, text, size, &expected, news == 0 ? 1 : 0, out);
    seen.late = out.late;
    std::memcpy(seen.late_name, out.copy_name, COPY_NAME_MAX);
    if (result != 0) return refuse(seen, out.why, out.err);
    if (out.yielded != 0) {
        FileBytes theirs{};
        file_look(path, theirs);
        result = leave_theirs(theirs, text, size, seen);
        file_bytes_free(theirs);
    }
    return result;
}

}  // namespace

int16_t book_text_differs(const Book& book, const char* data, size_t size) {
    char* text = static_cast<char*>(std::malloc(book_text_max()));
    if (text == nullptr) return 1;
    size_t n = book_text(book, text);
    int16_t differs = normal_lines(data, size) != normal_lines(text, n) ? 1 : 0;
    std::free(text);
    return differs;
}

int16_t book_save_state(const Book& book, const char* path, BookState& state, int16_t news, OutsideChange& seen) {
    seen = OutsideChange{};
    char* text = static_cast<char*>(std::malloc(book_text_max()));
    if (text == nullptr) return refuse(seen, WHY_SYSTEM, ENOMEM);
    const size_t size = book_text(book, text);
    FileBytes disk{};
    file_look(path, disk);
    int16_t result = 0;
    bool disk_is_known = false;  // disk now stands as what this run knows of the file

    if (state.unreadable != 0 && file_bytes_same(disk, state.known) != 0) {
        // The book that could not be read is still there. It is replaced only
        // after a change, and only once a copy of it is kept.
        if (news == 0) {
            seen.nothing_written = 1;
        } else if (disk.state == FILE_UNREADABLE) {
            result = refuse(seen, disk.why, 0);
        } else if (disk.state == FILE_READ && keep_or_refuse(disk, seen.unreadable_name, seen) != 0) {
            result = -1;
        } else {
            state.unreadable = 0;
            disk_is_known = true;
            result = save_checked(path, text, size, disk, news, seen);
        }
    } else if (disk.state == FILE_UNREADABLE) {
        // A file that cannot be read, copied or replaced safely stays.
        seen.changed = file_bytes_same(disk, state.known) == 0 ? int16_t{1} : int16_t{0};
        result = refuse(seen, disk.why, 0);
    } else if (disk.state == FILE_READ && file_bytes_same(disk, state.known) == 0) {
        // Another program wrote the file since this run last left it; the book
        // as loaded is gone, and not by this run.
        seen.changed = 1;
        state.unreadable = 0;
        state.unwritten_text = 0;
        if (news == 0) {
            // Nothing new here: the other program's version is the newest and
            // stays the book. This run's version is kept if it is on no disk.
            result = leave_theirs(disk, text, size, seen);
        } else if (keep_or_refuse(disk, seen.copy_name, seen) != 0) {
            result = -1;
        } else {
            disk_is_known = true;
            result = save_checked(path, text, size, disk, news, seen);
        }
    } else if (disk.state == FILE_READ && state.unwritten_text != 0 &&
               keep_or_refuse(disk, seen.unwritten_name, seen) != 0) {
        // The first save over a file holding text the writer does not write
        // back keeps that file as it was, or does not replace it.
        result = -1;
    } else {
        if (disk.state == FILE_READ) state.unwritten_text = 0;  // kept just above, when it held such text
        result = save_checked(path, text, size, disk, news, seen);
    }

    if (result == 0 && seen.nothing_written == 0 && seen.left_theirs == 0) {
        file_bytes_free(state.known);
        state.known = FileBytes{FILE_READ, text, size, disk.mode, disk.gid, WHY_NONE};
        text = nullptr;
    } else if (disk_is_known) {
        // That version is kept: from now on it is what this run knows of the
        // file, so a save that fails now does not copy it a second time.
        file_bytes_free(state.known);
        state.known = disk;
        disk = FileBytes{};
    }
    std::free(text);
    file_bytes_free(disk);
    return result;
}
