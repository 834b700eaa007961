// The printer copy: the report's bytes and one form feed to the print spooler.
// The printer is the `lp` command, started directly (no shell) with the job's
// title as its one option, the bytes on its standard input, its standard
// output discarded and its error output on a pipe. The job goes in while the
// error output is read, so neither pipe can stall lp or this program, whatever
// lp writes. Success means the whole job went into lp's input (a pipe, which
// holds a short job whether lp reads it or not) and lp exited with status 0. A
// failure is told by lp's own first line of error output, or, where lp said
// nothing or could not be started, by a line of ours. The job can be stopped
// while it runs: lp and whatever it started are ended before its input closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "screens/printer.h"
#include "storage/disk.h"

extern char** environ;

namespace {

// Formats one line into why (size bytes, at least 1).
void say(char* why, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(char* why, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, size, format, args);
    va_end(args);
}

void stop_sending(PrintJob& x) {
    close(x.to_lp);
    x.to_lp = -1;
}

// Once the chunk is written: reads the next one, the form feed after the file's
// last byte, and closes lp's input after the form feed.
void refill(PrintJob& x) {
    if (x.done < x.have) return;
    if (x.file_ended) {
        x.taken = true;
        stop_sending(x);
        return;
    }
    ssize_t r;
    do {
        r = read(x.file, x.chunk, sizeof x.chunk);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        x.read_error = errno;
        x.broken = true;
        stop_sending(x);
        return;
    }
    if (r == 0) {
        x.chunk[0] = 12;
        x.have = 1;
        x.file_ended = true;
    } else {
        x.have = static_cast<size_t>(r);
    }
    x.done = 0;
}

// Writes what the pipe takes now; lp having closed its input (EPIPE) ends the sending.
void write_some(PrintJob& x) {
    ssize_t w = write(x.to_lp, x.chunk + x.done, x.have - x.done);
    if (w >= 0) {
        x.done += static_cast<size_t>(w);
    } else if (errno != EAGAIN && errno != EINTR) {
        x.broken = true;
        stop_sending(x);
    }
}

// Reads what lp wrote to its error output, keeping its first non-empty line.
void read_some(PrintJob& x) {
    char buf[512];
    ssize_t r = read(x.from_lp, buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (r <= 0) {
        close(x.from_lp);
        x.from_lp = -1;
        return;
    }
    for (ssize_t i = 0; i < r && !x.line_ended; ++i) {
        char c = buf[i];
        if (c == '\n' || c == '\r') {
            x.line_ended = x.line_len > 0;
        } else if (x.line_len + 1 < x.line_cap) {
            x.line[x.line_len++] = c == 0 ? ' ' : c;
        }
    }
}

// Starts `lp -t title` with input as its standard input, errors as its error
// output and its standard output discarded, SIGPIPE at its default, no signal
// blocked and in a process group of its own (so that stopping the job ends
// whatever lp started too): 0 with its pid, or posix_spawnp's error number.
int spawn_lp(int input, int errors, const char* title, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    char name[] = "lp";
    char title_option[] = "-t";
    char* argv[] = {name, title_option, const_cast<char*>(title), nullptr};
    int spawned = posix_spawnp(&pid, "lp", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return spawned;
}

// Ends lp's process group: asked first (SIGTERM), then, once lp has gone or
// after a second, killed. Returns once lp is gone, its status in status.
void end_group(pid_t pid, int& status) {
    kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (poll(&p, 1, 1000) < 0 && errno == EINTR) {
        }
        close(pidfd);
    }
    // What is left of the group (lp itself when it did not go, or a child
    // that ignored the request) is killed: lp, not yet waited for, keeps the
    // group's number from being taken by another.
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
}

}  // namespace

int16_t printer_start(PrintJob& x, const char* path, const char* title, char* why, size_t size) {
    why[0] = 0;
    x = PrintJob{};
    x.line = why;
    x.line_cap = size;
    // Through the door: never a named pipe waited on, never a planted link followed.
    int16_t door = WHY_NONE;
    int in = disk_open(path, DISK_READ, 0, door);
    if (in < 0) {
        say(why, size, "Could not read %s: %s.", path, std::strerror(errno));
        return -1;
    }
    int job[2];
    int err[2];
    if (pipe2(job, O_CLOEXEC) != 0) {
        say(why, size, "Could not start lp: %s.", std::strerror(errno));
        close(in);
        return -1;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        say(why, size, "Could not start lp: %s.", std::strerror(errno));
        close(job[0]);
        close(job[1]);
        close(in);
        return -1;
    }
    fcntl(job[1], F_SETFL, O_NONBLOCK);

    // A spooler that quits early must not end this program through SIGPIPE:
    // the signal is ignored here while writing, and set back to its default in lp.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &x.old_pipe);

    x.spawned = spawn_lp(job[0], err[1], title, x.pid);
    close(job[0]);
    close(err[1]);
    x.file = in;
    if (x.spawned != 0) {
        close(job[1]);
        close(err[0]);
        x.pid = -1;
        printer_end(x, false, path, why, size);
        return -1;
    }
    x.to_lp = job[1];
    x.from_lp = err[0];
    return 0;
}

int16_t printer_fds(PrintJob& x, struct pollfd* fds) {
    if (x.to_lp >= 0) refill(x);
    int16_t count = 0;
    if (x.to_lp >= 0) fds[count++] = {x.to_lp, POLLOUT, 0};
    if (x.from_lp >= 0) fds[count++] = {x.from_lp, POLLIN, 0};
    return count;
}

void printer_step(PrintJob& x, const struct pollfd* fds, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == x.to_lp) {
            write_some(x);
        } else if (fds[i].fd == x.from_lp) {
            read_some(x);
        }
    }
}

int16_t printer_end(PrintJob& x, bool stop, const char* path, char* why, size_t size) {
    int status = 0;
    if (x.pid > 0) {
        // lp goes before its input closes: a job cut short is never handed in as whole.
        if (stop) end_group(x.pid, status);
        if (x.to_lp >= 0) stop_sending(x);
        if (x.from_lp >= 0) close(x.from_lp);
        x.from_lp = -1;
        why[x.line_len] = 0;
        while (!stop && waitpid(x.pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
        x.pid = -1;
    }
    if (x.file >= 0) close(x.file);
    x.file = -1;
    sigaction(SIGPIPE, &x.old_pipe, nullptr);

    if (stop) {
        why[0] = 0;
        return -1;
    }
    if (x.spawned == ENOENT) {
        say(why, size, "No lp command was found: printing needs the cups-client package.");
        return -1;
    }
    if (x.spawned != 0) {
        say(why, size, "Could not start lp: %s.", std::strerror(x.spawned));
        return -1;
    }
    bool exited_ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (x.taken && !x.broken && exited_ok) {
        why[0] = 0;
        return 0;
    }
    if (x.read_error != 0) {
        say(why, size, "Could not read %s: %s.", path, std::strerror(x.read_error));
    } else if (x.line_len > 0) {
        // lp's own words stand as they are.
    } else if (status == -1) {
        say(why, size, "lp could not be waited for.");
    } else if (WIFSIGNALED(status)) {
        say(why, size, "lp was ended by signal %d.", WTERMSIG(status));
    } else if (!exited_ok) {
        say(why, size, "lp failed with exit status %d and said nothing.", WEXITSTATUS(status));
    } else {
        say(why, size, "lp quit before it took the whole job.");
    }
    return -1;
}

int16_t printer_copy(const char* path, const char* title, char* why, size_t size) {
    PrintJob x;
    if (printer_start(x, path, title, why, size) != 0) return -1;
    pollfd fds[2];
    for (int16_t count; (count = printer_fds(x, fds)) > 0;) {
        if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) continue;
            x.broken = true;
            break;
        }
        printer_step(x, fds, count);
    }
    return printer_end(x, false, path, why, size);
}
