// Test support: runs a program without a terminal, the way a script would,
// and gives back what it wrote and how it ended. No shell is involved. Runs on
// a terminal go through tests/vterm_harness.h instead.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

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
