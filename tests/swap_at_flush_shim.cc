// Test-only preload library for the real program: at the first flush of the
// save's temporary file it renames the file named by HH_TEST_SWAP_FROM onto
// HH_TEST_SWAP_TO, as an editor saving while the program's save flushes to a
// slow disk would. Nothing waits on a clock: the edit lands exactly there.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int fsync(int fd) {
    using FsyncFn = int (*)(int);
    static FsyncFn real = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"));
    static bool done = false;
    const char* from = std::getenv("HH_TEST_SWAP_FROM");
    const char* to = std::getenv("HH_TEST_SWAP_TO");
    if (!done && from != nullptr && to != nullptr) {
        char link[64];
        char path[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, path, sizeof path - 1);
        // The save's temporary file: "/.HRTHOLD.DAT.tmp-" and six characters of its own.
        const char* const TEMP = "/.HRTHOLD.DAT.tmp-";
        size_t temp_len = std::strlen(TEMP) + 6;
        if (n > 0 && static_cast<size_t>(n) >= temp_len &&
            std::memcmp(path + n - static_cast<ssize_t>(temp_len), TEMP, temp_len - 6) == 0) {
            done = true;
            std::rename(from, to);
        }
    }
    return real(fd);
}
