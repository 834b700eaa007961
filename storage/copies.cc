// Numbered copies: found by their bytes, made afresh with O_EXCL, or taken
// over by renaming the file that holds the version. A new copy is numbered
// after the highest one in the folder, so the numbers tell the copies' age;
// after 999 the lowest free name is taken.
#include "storage/copies.h"

#include <attr/libattr.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/access.h"

namespace {

constexpr int COPY_FIRST = 1;  // COPY_NAMES numbers from here

void copy_name_of(int n, char name[COPY_NAME_MAX]) { std::snprintf(name, COPY_NAME_MAX, "HRTHOLD.%03d", n); }

// 1 when name is "HRTHOLD." and three digits.
bool is_copy_name(const char* name) {
    if (std::strncmp(name, "HRTHOLD.", 8) != 0 || std::strlen(name) != 11) return false;
    for (int i = 8; i < 11; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// The copy number a name holds, 1 to 999; 0 for any other name (HRTHOLD.000 included).
int copy_number_of(const char* name) {
    if (!is_copy_name(name)) return 0;
    return (name[8] - '0') * 100 + (name[9] - '0') * 10 + (name[10] - '0');
}

// The names from HRTHOLD.001 to HRTHOLD.999 in the folder, whatever each is: how many, and the highest number
// (0 when none). -1 when the folder cannot be read.
int16_t scan_copy_names(int16_t& taken, int& highest) {
    taken = 0;
    highest = 0;
    DIR* dir = disk_scan(".");
    if (dir == nullptr) return -1;
    for (const dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
        int n = copy_number_of(e->d_name);
        if (n == 0) continue;
        ++taken;
        if (n > highest) highest = n;
    }
    closedir(dir);
    return 0;
}

// The number to try k-th (from 0) for a new copy: from the one after the highest there up to 999, then from 1 up.
// A folder that cannot be read is tried from 1.
int copy_number_to_try(int highest, int k) { return COPY_FIRST + (highest - COPY_FIRST + 1 + k) % COPY_NAMES; }

int highest_copy_number() {
    int16_t taken = 0;
    int highest = 0;
    return scan_copy_names(taken, highest) == 0 ? highest : 0;
}

// Gives the new copy on fd (named at) the version's owner and group, as far
// as this user may, and the access of the file like (whose bytes it keeps):
// its ACL moved to the copy's owner and group, and its extended attributes.
// Where like's access cannot be known (no like, or another file stands there
// now) the copy is 0600: the mode of a file with an ACL shows the ACL's mask
// as its group bits, so it never stands for who may read it.
void give_to_owner(int fd, const char* at, const FileBytes& f, const char* like) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    if (st.st_uid != f.uid || st.st_gid != f.gid) {
        if (fchown(fd, f.uid, f.gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), f.gid);
    }
    int16_t why = WHY_NONE;
    int src = like != nullptr ? disk_open(like, DISK_READ, 0, why) : -1;
    struct stat from {};
    bool same = src >= 0 && fstat(src, &from) == 0 && from.st_uid == f.uid && from.st_gid == f.gid &&
                (from.st_mode & 07777) == (f.mode & 07777);
    if (!same || access_like(fd, src, ACCESS_SAME) < 0) (void)!fchmod(fd, 0600);
    // Attributes the copy's file system does not take are no widening: the copy stays.
    if (same) (void)attr_copy_fd(like, src, at, fd, nullptr, nullptr);
    if (src >= 0) close(src);
}

}  // namespace

int16_t find_copy(const FileBytes& f, char name[COPY_NAME_MAX]) {
    name[0] = '\0';
    if (f.state != FILE_READ) return 0;
    DIR* dir = disk_scan(".");
    if (dir == nullptr) return 0;
    bool found = false;
    while (!found) {
        const dirent* e = readdir(dir);
        if (e == nullptr) break;
        if (!is_copy_name(e->d_name)) continue;
        struct stat st {};
        // Only a file of the same size is read.
        if (disk_look(e->d_name, st, 0) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != f.size) continue;
        FileBytes copy{};
        found = file_look(e->d_name, copy) == FILE_READ && file_bytes_same(copy, f) != 0;
        if (found) std::memcpy(name, e->d_name, 12);  // a copy name is 11 characters
        file_bytes_free(copy);
    }
    closedir(dir);
    return found ? 1 : 0;
}

int16_t keep_copy(const FileBytes& f, const char* like, char name[COPY_NAME_MAX]) {
    name[0] = '\0';
    if (f.state != FILE_READ) {
        errno = EINVAL;
        return -1;
    }
    if (find_copy(f, name) != 0) return 0;
    char at[COPY_NAME_MAX];
    int highest = highest_copy_number();
    for (int k = 0; k < COPY_NAMES; ++k) {
        copy_name_of(copy_number_to_try(highest, k), at);
        int16_t why = WHY_NONE;
        // DISK_NEW claims the name: an existing file is never overwritten.
        int out = disk_open(at, DISK_WRITE | DISK_NEW, 0600, why);
        if (out < 0 && errno == EEXIST) continue;
        if (out < 0) return -1;
        give_to_owner(out, at, f, like);
        bool ok = write_all(out, f.data, f.size) == 0 && fault_fires(FILE_STEP_FSYNC) == 0 && fsync(out) == 0;
        ok = close(out) == 0 && ok;
        // The copy must survive a crash before the file it keeps may be replaced.
        ok = ok && flush_folder(".") == 0;
        if (!ok) {
            int err = errno;
            disk_remove(at);
            errno = err;
            return -1;
        }
        std::memcpy(name, at, COPY_NAME_MAX);
        return 0;
    }
    errno = EEXIST;
    return -1;
}

int16_t keep_file_itself(const char* path, int16_t link, char name[COPY_NAME_MAX]) {
    name[0] = '\0';
    char at[COPY_NAME_MAX];
    int highest = highest_copy_number();
    for (int k = 0; k < COPY_NAMES; ++k) {
        copy_name_of(copy_number_to_try(highest, k), at);
        // The file itself moves: a program that still holds it open keeps
        // writing into the copy, and its owner, mode, ACL and attributes stay.
        if ((link != 0 ? disk_link(path, at) : disk_rename(path, at, 1)) == 0) {
            if (flush_folder(".") != 0) {
                int err = errno;
                if (link != 0) {
                    disk_remove(at);
                } else {
                    disk_rename(at, path, 1);
                }
                errno = err;
                return -1;
            }
            std::memcpy(name, at, COPY_NAME_MAX);
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int16_t keep_file(const char* path, const FileBytes& f, int16_t link, char name[COPY_NAME_MAX]) {
    name[0] = '\0';
    if (find_copy(f, name) != 0) {
        if (link == 0) disk_remove(path);  // kept already; one this user may not remove stays
        return 1;
    }
    if (keep_file_itself(path, link, name) == 0) return 0;
    if (errno != EXDEV && errno != EPERM && errno != EACCES && disk_no_such_call(errno) == 0) return -1;
    // Another file system, or a file this user may not move (another user's,
    // in a sticky folder): its bytes are copied, and it goes when it may.
    if (keep_copy(f, path, name) != 0) return -1;
    if (link == 0) disk_remove(path);
    return 0;
}

int16_t copies_count(int16_t& taken, int16_t& free) {
    int highest = 0;
    int16_t result = scan_copy_names(taken, highest);
    free = result == 0 ? static_cast<int16_t>(COPY_NAMES - taken) : 0;
    return result;
}
