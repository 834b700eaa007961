// Start-up steps of the interactive run: loading the data file, keeping a
// copy of a data file that will not load, and the one-window lock.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/console.h"
#include "screens/screens.h"
#include "storage/book_file.h"

namespace {

int lock_fd = -1;

}  // namespace

void start_up_load() {
    book_clear(*the_book);
    // Read without waiting: a named pipe, a device or a socket in the data
    // file's place is unreadable, never opened for a read that could block.
    int16_t state = file_look(DATA_FILE_NAME, book_on_disk);
    // No file at all is the first start.
    if (state == FILE_ABSENT) return;
    if (state == FILE_READ && book_load_buffer(*the_book, book_on_disk.data, book_on_disk.size) == 0) return;
    std::printf("HRTHOLD.DAT is here but I could not read it.\n");
    std::printf("Starting with an empty book - your file was NOT touched.\n");
    char copy_name[COPY_NAME_MAX];
    if (keep_copy(book_on_disk, copy_name) == 0) {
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
