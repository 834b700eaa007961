// Whole-buffer writes and file-to-file copies for the printer job.
#include <unistd.h>

#include <cerrno>

#include "screens/screens.h"

// One write may take only part of the data, so the loop moves on by what was taken. A result of
// zero counts as failure, which keeps the loop from spinning.
int16_t write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

// On -1 the output may already hold part of the data.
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
