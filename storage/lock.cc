// The one-window lock, an flock on a lock file that is never removed.
#include "storage/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

int lock_fd = -1;

}  // namespace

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
