// Test-only preload library for the real program, to put it where a real
// disk and real neighbours put it, exactly at the moment that matters
// (nothing waits on a clock):
// - HH_TEST_SWAP_FROM / HH_TEST_SWAP_TO: at the first flush of a save's
//   temporary file, renames the first onto the second, as an editor saving
//   while the program's save flushes to a slow disk would;
// - HH_TEST_NO_EXCHANGE=1: an exchange of names fails with EINVAL, as on a
//   file system that has none;
// - HH_TEST_KILL_AFTER_EXCHANGE=1: the process is killed the moment its first
//   exchange of names is done, as a power cut or SIGKILL then would;
// - HH_TEST_NETWORK_DISK=1: every folder is on a network disk (NFS), as
//   statfs tells it.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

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

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    using RenameFn = int (*)(int, const char*, int, const char*, unsigned int);
    static RenameFn real = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "renameat2"));
    if ((flags & RENAME_EXCHANGE) != 0 && env_on("HH_TEST_NO_EXCHANGE")) {
        errno = EINVAL;
        return -1;
    }
    int r = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (r == 0 && (flags & RENAME_EXCHANGE) != 0 && env_on("HH_TEST_KILL_AFTER_EXCHANGE")) raise(SIGKILL);
    return r;
}

extern "C" int statfs(const char* path, struct statfs* buf) {
    using StatfsFn = int (*)(const char*, struct statfs*);
    static StatfsFn real = reinterpret_cast<StatfsFn>(dlsym(RTLD_NEXT, "statfs"));
    int r = real(path, buf);
    if (r == 0 && env_on("HH_TEST_NETWORK_DISK")) buf->f_type = NFS_SUPER_MAGIC;
    return r;
}
