// The program's own files, found by device and inode.
#include "storage/kept_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "storage/disk.h"

namespace {

// 1 when st is the file a and b name.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The stem of a book's file name: its name up to and with its first dot ("HRTHOLD.").
size_t stem_length(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot == nullptr ? std::strlen(name) : static_cast<size_t>(dot - name) + 1;
}

// 1 when name is one of the program's names: a stem and anything after it,
// the same after a leading dot, or the lock's name.
bool kept_name(const char* name, const char* stem, const char* stem2, const char* lock_name) {
    if (std::strcmp(name, lock_name) == 0) return true;
    if (name[0] == '.') ++name;
    return std::strncmp(name, stem, stem_length(stem)) == 0 || std::strncmp(name, stem2, stem_length(stem2)) == 0;
}

// 1 when a file with one of the program's names in folder is the file st.
bool kept_in(const char* folder, const struct stat& st, const char* stem, const char* stem2, const char* lock_name) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* e = readdir(dir);
        if (e == nullptr) break;
        if (!kept_name(e->d_name, stem, stem2, lock_name)) continue;
        struct stat other {};
        found = fstatat(dirfd(dir), e->d_name, &other, 0) == 0 && same_file(other, st);
    }
    closedir(dir);
    return found;
}

}  // namespace

int16_t file_is_kept(int fd, const char* data_path, const char* lock_name) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return 1;  // a file that cannot be looked at is not written
    struct stat book {};
    if (stat(data_path, &book) == 0 && same_file(book, st)) return 1;

    char folder[4096], real[4096];
    const char* name = nullptr;
    if (split_path(data_path, folder, sizeof folder, &name) != 0) return 1;
    if (kept_in(".", st, name, name, lock_name)) return 1;
    const char* real_name = nullptr;
    int16_t why = WHY_NONE;
    if (disk_resolve(data_path, real, sizeof real, why) != 0 || split_path(real, folder, sizeof folder, &real_name) != 0)
        return 0;
    return kept_in(folder, st, name, real_name, lock_name) ? 1 : 0;
}
