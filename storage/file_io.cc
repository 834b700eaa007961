// File and descriptor I/O: every call checked, interrupted calls repeated.
#include "storage/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "storage/fault_seam.h"

int16_t write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        size_t chunk = size;
        if (safe_replace_fault.max_write > 0 && chunk > safe_replace_fault.max_write) {
            chunk = safe_replace_fault.max_write;
        }
        if (fault_fires(SR_STEP_WRITE) != 0) return -1;
        ssize_t n = write(fd, data, chunk);
        if (n < 0 && errno == EINTR) continue;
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

int16_t write_whole_file(const char* path, const char* data, size_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    bool ok = write_all(fd, data, size) == 0;
    return close(fd) == 0 && ok ? 0 : -1;
}

char* read_to_end(int fd, size_t expect, size_t limit, size_t& got) {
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
        ssize_t n = read(fd, data + got, cap - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) return data;
        got += static_cast<size_t>(n);
    }
    std::free(data);
    return nullptr;
}

int16_t flush_folder(const char* folder) {
    if (fault_fires(SR_STEP_DIR_FSYNC) != 0) return -1;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok ? 0 : -1;
}
