// File and descriptor I/O: every call checked, interrupted calls repeated.
#include "storage/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/fault_seam.h"

// Moves bytes between memory, descriptors and folders, repeating reads and writes that a signal
// interrupts. Both copy_bytes and rewrite_whole_fd send their data through write_all, so short
// writes are handled in one place. The path helpers work on text in the caller's buffers, and
// real_path also asks the file system about each link. Failures come back as -1, or as null from
// read_to_end.
int16_t write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        size_t chunk = size;
        if (file_fault.max_write > 0 && chunk > file_fault.max_write) {
            chunk = file_fault.max_write;
        }
        if (fault_fires(FILE_STEP_WRITE) != 0) return -1;
        ssize_t n = write(fd, data, chunk);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 counts as an error, since repeating it might never end.
        if (n <= 0) return -1;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int16_t copy_bytes(int in, int out) {
    char buf[8192];
    for (;;) {
        ssize_t r = read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        if (write_all(out, buf, static_cast<size_t>(r)) != 0) return -1;
    }
}

// Without O_TRUNC the old bytes survive the open; they go only when rewrite_whole_fd cuts the
// file.
int open_to_rewrite(const char* path) { return open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666); }

int16_t rewrite_whole_fd(int fd, const char* data, size_t size) {
    // ftruncate does not move the file offset, so fd must stand at 0 or the new text starts after
    // a gap of zeros.
    bool ok = ftruncate(fd, 0) == 0 && write_all(fd, data, size) == 0;
    return close(fd) == 0 && ok ? 0 : -1;
}

// name points into path and lives only as long as it; "/a" gives "/" and "a", "d/a" gives "d" and
// "a".
int16_t split_path(const char* path, char* folder, size_t size, const char** name) {
    const char* slash = std::strrchr(path, '/');
    *name = slash == nullptr ? path : slash + 1;
    int n = slash == nullptr ? std::snprintf(folder, size, ".")
            : slash == path  ? std::snprintf(folder, size, "/")
                             : std::snprintf(folder, size, "%.*s", static_cast<int>(slash - path), path);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int16_t real_path(const char* path, char* out, size_t size) {
    char at[4096];
    if (std::snprintf(at, sizeof at, "%s", path) >= static_cast<int>(sizeof at)) return -1;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A failed lstat also ends the walk, which lets a missing file resolve to its own name.
        if (lstat(at, &st) != 0 || !S_ISLNK(st.st_mode)) {
            int n = std::snprintf(out, size, "%s", at);
            return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
        }
        char target[4096];
        ssize_t got = readlink(at, target, sizeof target - 1);
        // A target that fills the buffer may have been cut short, so it is refused.
        if (got <= 0 || static_cast<size_t>(got) >= sizeof target - 1) return -1;
        target[got] = '\0';
        // A relative target is read from the folder the link stands in.
        const char* slash = std::strrchr(at, '/');
        char next[4096];
        // With at "/d/a", target "b" gives "/d/b", while "/b" replaces the whole path.
        int n = target[0] == '/' || slash == nullptr
                    ? std::snprintf(next, sizeof next, "%s", target)
                    : std::snprintf(next, sizeof next, "%.*s/%s", static_cast<int>(slash - at), at, target);
        if (n < 0 || static_cast<size_t>(n) >= sizeof next) return -1;
        std::memcpy(at, next, static_cast<size_t>(n) + 1);
    }
    errno = ELOOP;
    return -1;
}

char* read_to_end(int fd, size_t expect, size_t limit, size_t& got) {
    size_t cap = expect + 1;  // one byte more shows at once whether the file grew
    char* data = static_cast<char*>(std::malloc(cap));
    got = 0;
    while (data != nullptr) {
        if (got == cap) {
            if (cap > limit) break;
            // With expect 40 and limit 100 the buffer grows 41, 82, 101; a 101st byte read means
            // the file is past the limit.
            size_t bigger = cap * 2 > limit + 1 ? limit + 1 : cap * 2;
            char* grown = static_cast<char*>(std::realloc(data, bigger));
            if (grown == nullptr) break;
            data = grown;
            cap = bigger;
        }
        ssize_t n = read(fd, data + got, cap - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // Here got is below cap, which leaves the caller room for a closing zero.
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
    // EINVAL means this file system cannot flush a folder, which counts as success.
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok ? 0 : -1;
}
