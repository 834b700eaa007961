// Start-up steps of the interactive run: loading the data file, keeping a
// copy of a data file that will not load, and the one-window lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/console.h"
#include "screens/screens.h"
#include "storage/book_file.h"

namespace {

int lock_fd = -1;

// Makes the folder's new entries durable.
void sync_folder() {
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir);
    close(dir);
}

}  // namespace

int16_t keep_copy(const char* path, char copy_name[COPY_NAME_MAX]) {
    // O_NONBLOCK: a FIFO in the data file's place must not hang the start.
    int in = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return -1;
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return -1;
    }
    for (int n = 1; n <= 999; ++n) {
        std::snprintf(copy_name, COPY_NAME_MAX, "HRTHOLD.%03d", n);
        // O_EXCL claims the name: an existing file is never overwritten.
        int out = open(copy_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 0666) | 0600);
        if (out < 0 && errno == EEXIST) continue;
        if (out < 0) break;
        int ok = copy_bytes(in, out) == 0 && fsync(out) == 0;
        if (close(out) != 0) ok = 0;
        if (ok) {
            close(in);
            sync_folder();
            return 0;
        }
        unlink(copy_name);
        break;
    }
    close(in);
    copy_name[0] = '\0';
    return -1;
}

void start_up_load() {
    book_clear(*the_book);
    std::FILE* probe = std::fopen(DATA_FILE_NAME, "rb");
    if (probe == nullptr) {
        // No file at all is the first start. A file that is there but cannot
        // even be opened is unreadable like a malformed one.
        if (errno == ENOENT) return;
    } else {
        std::fclose(probe);
        if (book_load(*the_book, DATA_FILE_NAME) == 0) return;
    }
    std::printf("HRTHOLD.DAT is here but I could not read it.\n");
    std::printf("Starting with an empty book - your file was NOT touched.\n");
    char copy_name[COPY_NAME_MAX];
    if (keep_copy(DATA_FILE_NAME, copy_name) == 0) {
        std::printf("A copy of it is kept as %s.\n", copy_name);
    } else {
        saves_refused = 1;
        std::printf("No copy of it could be made, so this run will not save over it.\n");
    }
    std::printf("Press any key...");
    std::fflush(stdout);
    con_read_key();
    // The rest of a key that sends several bytes (a cursor key) is dropped, so
    // it does not reach the splash screen as keys of its own.
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
    std::printf("\n");
    std::fflush(stdout);
    book_clear(*the_book);
}

int16_t lock_take(const char* path) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;  // no lock file can be made here: run without one
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? int16_t{-1} : int16_t{0};
    }
    lock_fd = fd;
    return 0;
}

void lock_release() {
    if (lock_fd < 0) return;
    close(lock_fd);  // closing the only descriptor drops the lock
    lock_fd = -1;
}
