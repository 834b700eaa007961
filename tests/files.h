// Test support for files: a scoped temporary folder, whole files in and out
// as raw bytes, and the names in a folder.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

// The names in a folder, without "." and ".."; none when it cannot be read.
inline std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// A fresh empty folder (under /tmp unless told) for as long as the value lives;
// it goes with everything in it (read-only parts too) when the value goes.
struct ScopedTempDir {
    std::string dir;  // the folder's path, without a trailing '/'

    // Makes the folder; a machine that cannot make one cannot run the tests, so that aborts.
    explicit ScopedTempDir(const char* prefix = "hh-test", const char* parent = "/tmp") {
        std::string templ = std::string(parent) + "/" + prefix + "-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = templ;
    }
    // Removes the folder with everything in it; a test that left parts read-only
    // or unreadable gets them back writable first.
    ~ScopedTempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    // The path of name inside the folder.
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The names in the folder now.
    std::set<std::string> names() const { return names_in(dir); }
};

// The whole file, or "<missing>" when it cannot be opened.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or empties the file and writes bytes into it.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
