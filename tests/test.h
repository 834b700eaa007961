// The one header a test includes for the helpers every kind of test shares:
// a scoped temporary folder and whole files in and out, the one way to build an
// Item, the program run without a terminal, and the names of a table's cases.
// The screens' fixture (tests/screen_fixture.h) and the terminal emulator
// (tests/vterm_harness.h) build on it and are included only where a test needs them.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "inventory/book.h"

// ---- Files: a scoped temporary folder and current folder, whole files in and out as raw bytes,
// and the names in a folder.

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

// The current folder set to dir for as long as the value lives.
struct ScopedCwd {
    std::filesystem::path old;
    explicit ScopedCwd(const std::string& dir) : old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
};

// Runs fn as uid and gid, with the one extra group given (0: none), in a child
// process (uid 0: in this one): true when it gave true. Root plays other users so.
template <typename Fn>
bool as_user(uid_t uid, gid_t gid, Fn fn, gid_t extra = 0) {
    if (uid == 0) return fn();
    pid_t pid = fork();
    if (pid == 0) {
        gid_t groups[1] = {extra};
        bool ok = setgroups(extra != 0 ? 1 : 0, groups) == 0 && setresgid(gid, gid, gid) == 0 &&
                  setresuid(uid, uid, uid) == 0 && fn();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

// ---- Items: the one way tests build an Item from its fields.

// The cents a test gives for an item that is NOT VALUED.
constexpr Cents NOT_VALUED = -1;

// An item with the fields in the order of the file's ITEM line; cents NOT_VALUED
// makes it NOT VALUED (valued 0, no cents), any other cents a valued item of that
// amount. A text too long for its field leaves that field empty.
inline Item test_item(const char* room, const char* name, const char* category, Cents cents, const char* serial = "",
                      const char* purchased = "", const char* note = "") {
    Item it{};
    copy_bounded(it.room, ROOM_NAME_MAX, room);
    copy_bounded(it.name, ITEM_NAME_MAX, name);
    copy_bounded(it.category, CATEGORY_MAX, category);
    it.valued = cents == NOT_VALUED ? 0 : 1;
    it.value_cents = cents == NOT_VALUED ? 0 : cents;
    copy_bounded(it.serial, SERIAL_MAX, serial);
    copy_bounded(it.purchased, DATE_MAX, purchased);
    copy_bounded(it.note, NOTE_MAX, note);
    return it;
}

// ---- Programs: runs a program without a terminal, the way a script would, and
// gives back what it wrote and how it ended. No shell is involved. Runs on a
// terminal go through tests/vterm_harness.h instead.

struct ProgramCall {
    std::string program;            // the path of the program to run
    std::vector<std::string> args;  // its arguments after its own name
    std::vector<std::string> env;   // "NAME=value" added to (or replacing in) this process's environment
    std::string cwd;                // the folder it runs in; empty: the current folder
    std::string input;              // its standard input, then end of file
};

struct ProgramRun {
    int status = -1;  // the wait status; -1 when the program could not be started
    int code = -1;    // the exit code, or -1 when it did not exit normally
    std::string out;  // everything it wrote to standard output
};

// Runs call.program and waits for it; standard error stays this process's own.
inline ProgramRun run_program(const ProgramCall& call) {
    ProgramRun r;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return r;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return r;
    }
    // Everything the child needs is built before fork: after it, only calls safe there.
    std::vector<std::string> args_copy = call.args;
    std::string prog = call.program;
    std::vector<char*> argv{prog.data()};
    for (std::string& a : args_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& mine : call.env) {
            size_t name_end = mine.find('=');
            if (name_end != std::string::npos && entry.compare(0, name_end + 1, mine, 0, name_end + 1) == 0)
                replaced = true;
        }
        if (!replaced) env_copy.push_back(entry);
    }
    for (const std::string& mine : call.env) env_copy.push_back(mine);
    std::vector<char*> envp;
    for (std::string& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (!call.cwd.empty() && chdir(call.cwd.c_str()) != 0) _exit(127);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return r;
    }
    // The input is small (a pipe holds 64 KiB); a program that stops reading
    // early is no fault, so a closed pipe ends the writing instead of this process.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    size_t sent = 0;
    while (sent < call.input.size()) {
        ssize_t n = write(in[1], call.input.data() + sent, call.input.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(in[1]);
    sigaction(SIGPIPE, &old, nullptr);
    char buf[4096];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
    r.code = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
    return r;
}

// ---- Case names: each case of a parameterised suite named after its `what`, a
// description ("wrap at column 79") made a test name ("WrapAtColumn79"): letters
// and digits kept, each word begun with a capital, everything else dropped. A
// name never carries a case's printed value (the test discovery passes
// NO_PRETTY_VALUES), so it stays the same from run to run.

// The test name of a case description.
inline std::string case_name(const std::string& what) {
    std::string s;
    bool up = true;
    for (char c : what) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            s += up && c >= 'a' && c <= 'z' ? char(c - 32) : c;
            up = false;
        } else {
            up = true;
        }
    }
    return s;
}

// The last argument of INSTANTIATE_TEST_SUITE_P for a table whose cases have a `what`.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& p) const {
        return case_name(p.param.what);
    }
};
