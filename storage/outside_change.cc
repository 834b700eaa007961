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

#include "storage/book_file.h"
#include "storage/file_io.h"

int16_t file_look(const char* path, FileBytes& f) {
    file_bytes_free(f);
    // The name is looked at before anything is opened: opening a device can
    // have effects of its own, and a named pipe would wait for a writer.
    struct stat st {};
    if (stat(path, &st) != 0) {
        f.state = errno == ENOENT ? FILE_ABSENT : FILE_UNREADABLE;
        return f.state;
    }
    f.state = FILE_UNREADABLE;
    if (!S_ISREG(st.st_mode)) return f.state;
    // O_NONBLOCK still, and a second look at what was opened: the name may have
    // been given to a special file in between.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) f.state = FILE_ABSENT;
        return f.state;
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<size_t>(st.st_size) <= FILE_LOOK_MAX) {
        size_t got = 0;
        char* data = read_to_end(fd, static_cast<size_t>(st.st_size), FILE_LOOK_MAX, got);
        if (data != nullptr) f = FileBytes{FILE_READ, data, got, st.st_mode};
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
        int out = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (f.mode & 0666) | 0600);
        if (out < 0 && errno == EEXIST) continue;
        if (out < 0) return -1;
        bool ok = write_all(out, f.data, f.size) == 0 && fsync(out) == 0;
        ok = close(out) == 0 && ok;
        // The copy must survive a crash before the file it keeps may be replaced.
        ok = ok && flush_folder(".") == 0;
        if (!ok) {
            unlink(name);
            return -1;
        }
        std::memcpy(copy_name, name, sizeof name);
        return 0;
    }
    return -1;
}

int16_t book_save_guarded(const Book& book, const char* path, FileBytes& known, OutsideChange& seen) {
    seen = OutsideChange{};
    FileBytes disk{};
    int16_t state = file_look(path, disk);
    // A file removed outside is simply written again; one that differs from
    // what this run left is kept first, and one that cannot be kept stays.
    if (state == FILE_UNREADABLE) {
        seen.changed = file_bytes_same(disk, known) == 0 ? int16_t{1} : int16_t{0};
        return -1;
    }
    if (state == FILE_READ && file_bytes_same(disk, known) == 0) {
        seen.changed = 1;
        if (keep_copy(disk, seen.copy_name) != 0) {
            file_bytes_free(disk);
            return -1;
        }
        // That version is kept: from now on it is what this run knows of the
        // file, so a save that fails now does not copy it a second time.
        file_bytes_free(known);
        known = disk;
        disk = FileBytes{};
    }
    file_bytes_free(disk);

    char* written = static_cast<char*>(std::malloc(BOOK_FILE_MAX));
    size_t size = 0;
    if (written == nullptr || book_save_bytes(book, path, written, &size) != 0) {
        std::free(written);
        return -1;
    }
    file_bytes_free(known);
    known = FileBytes{FILE_READ, written, size, 0};
    return 0;
}
