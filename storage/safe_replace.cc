// Safe replacement of a file through a temporary file in the same folder.
#include "storage/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "storage/file_io.h"

namespace {

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from path to the file that really holds the data (which
// may not exist yet). False on a loop of links or an unreadable link.
bool resolve_links(const char* path, std::string& out) {
    out = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[4096];
        ssize_t n = readlink(out.c_str(), target, sizeof target - 1);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target - 1) return false;
        target[n] = '\0';
        if (target[0] == '/' || out.find('/') == std::string::npos) {
            out = target;
        } else {
            out = folder_of(out) + "/" + target;
        }
    }
    errno = ELOOP;
    return false;
}

// The name of a helper file beside `final_path`: "." + its name + suffix. The
// names are fixed, so a helper file left behind by a crash is found and
// replaced by the next save instead of piling up.
std::string helper_name(const std::string& final_path, const char* suffix) {
    return folder_of(final_path) + "/." + name_of(final_path) + suffix;
}

// Removes a helper file left behind by an earlier save: true when none is there now.
bool remove_stale(const std::string& name) { return unlink(name.c_str()) == 0 || errno == ENOENT; }

// Creates the temporary file afresh: a stale one is removed first, and the new
// one is never opened through a link or over an existing file.
int create_temp(const std::string& name) {
    if (!remove_stale(name)) return -1;
    return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

int16_t safe_replace(const char* path, const char* data, size_t size) {
    std::string final_path;
    if (!resolve_links(path, final_path)) return -1;
    std::string folder = folder_of(final_path);

    struct stat old_st;
    bool had_old = stat(final_path.c_str(), &old_st) == 0;
    if (had_old && access(final_path.c_str(), W_OK) != 0) return -1;

    const std::string temp = helper_name(final_path, ".tmp");
    if (fault_fires(SR_STEP_OPEN) != 0) return -1;
    int fd = create_temp(temp);
    if (fd < 0) return -1;

    bool ok = true;
    if (had_old) {
        ok = fchmod(fd, old_st.st_mode & 07777) == 0;
        // Keep the owner too when it differs (only possible for a privileged user).
        if (ok && (old_st.st_uid != geteuid() || old_st.st_gid != getegid())) {
            (void)!fchown(fd, old_st.st_uid, old_st.st_gid);
        }
    }
    ok = ok && write_all(fd, data, size) == 0;
    ok = ok && fault_fires(SR_STEP_FSYNC) == 0 && fsync(fd) == 0;
    bool closed = close(fd) == 0;
    ok = ok && fault_fires(SR_STEP_CLOSE) == 0 && closed;
    if (!ok) {
        unlink(temp.c_str());
        return -1;
    }

    // A second name for the old file, so that it can be put back if the folder
    // cannot be flushed after the rename. A file system without hard links
    // saves without that safety net.
    std::string backup;
    if (had_old) {
        backup = helper_name(final_path, ".old");
        bool linked = remove_stale(backup) && fault_fires(SR_STEP_LINK) == 0 &&
                      link(final_path.c_str(), backup.c_str()) == 0;
        if (!linked) {
            if (errno == EPERM || errno == ENOTSUP || errno == EMLINK || errno == EXDEV) {
                backup.clear();
            } else {
                unlink(temp.c_str());
                return -1;
            }
        }
    }

    if (fault_fires(SR_STEP_RENAME) != 0 || rename(temp.c_str(), final_path.c_str()) != 0) {
        unlink(temp.c_str());
        if (!backup.empty()) unlink(backup.c_str());
        return -1;
    }

    if (flush_folder(folder.c_str()) != 0) {
        // Put the old state back: the old file under its name, or no file at all.
        if (!backup.empty()) {
            rename(backup.c_str(), final_path.c_str());
        } else if (!had_old) {
            unlink(final_path.c_str());
        }
        flush_folder(folder.c_str());
        return -1;
    }
    if (!backup.empty()) unlink(backup.c_str());
    return 0;
}
