// The printer copy: the report's bytes and one form feed to the print spooler.
// The printer is the `lp` command, started directly (no shell) with the bytes
// on its standard input and its own output kept off the screen. Success means
// lp read the whole job and exited with status 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "screens/printer.h"
#include "storage/disk.h"

extern char** environ;

namespace {

// Sends every byte of in and then one form feed to out: 0, or -1.
int send_job(int in, int out) {
    if (copy_bytes(in, out) != 0) return -1;
    const char form_feed = 12;
    return write_all(out, &form_feed, 1);
}

}  // namespace

int16_t printer_copy(const char* path) {
    int16_t why = WHY_NONE;
    int in = disk_open(path, DISK_READ, 0, why);
    if (in < 0) return -1;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        close(in);
        return -1;
    }

    // A spooler that quits early must not end this program through SIGPIPE:
    // the signal is ignored here while writing, and set back to its default in lp.
    struct sigaction ignore {}, old_pipe {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_pipe);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char name[] = "lp";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "lp", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(pipe_fds[0]);

    int sent = -1;
    int status = 0;
    if (spawned == 0) {
        sent = send_job(in, pipe_fds[1]);
        close(pipe_fds[1]);
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
    } else {
        close(pipe_fds[1]);
    }
    close(in);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    if (spawned != 0 || sent != 0 || status == -1) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}
