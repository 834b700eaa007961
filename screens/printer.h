// The printer job: a file's bytes and one form feed handed to the print
// spooler, the `lp` command, started directly (no shell) with a title, its
// output discarded and its error output read for the reason of a failure.
// The report screen is its one caller.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// One printer job under way: the job's file, lp, and the two pipes between them.
struct PrintJob {
    int file = -1;          // the job's file, read a chunk at a time
    int to_lp = -1;         // lp's standard input, non-blocking; -1 once closed
    int from_lp = -1;       // lp's error output; -1 once it ended
    pid_t pid = -1;         // lp, leader of a process group of its own; -1 when it was not started
    int spawned = 0;        // posix_spawnp's error number, 0 once lp started
    char chunk[8192] = {};  // bytes read from the file, written up to done
    size_t have = 0;
    size_t done = 0;
    bool file_ended = false;  // the file was read to its end: chunk holds the form feed
    bool taken = false;       // every byte and the form feed went into the pipe
    bool broken = false;      // reading the file or writing to lp failed
    int read_error = 0;       // errno of a failed read of the file, else 0
    char* line = nullptr;     // lp's first non-empty line of error output, as far as it fits
    size_t line_cap = 0;
    size_t line_len = 0;
    bool line_ended = false;
    struct sigaction old_pipe {};  // SIGPIPE as it was before the job
};

// Starts `lp -t title` on path's bytes and one form feed: 0 when lp runs (or it ended already: see printer_end);
// -1 when the file cannot be read or lp not started, the reason in why (size bytes), nothing left open.
int16_t printer_start(PrintJob& job, const char* path, const char* title, char* why, size_t size);
// Fills fds with what the job waits for next: their count (at most 2); 0 when lp has both pipes closed.
int16_t printer_fds(PrintJob& job, struct pollfd* fds);
// Goes on with the job as far as the ready fds (as printer_fds gave them, revents set) allow.
void printer_step(PrintJob& job, const struct pollfd* fds, int16_t count);
// Ends the job (stop: lp and its group are ended first) and closes all: 0 when lp took all and exited 0; else -1,
// the reason in why as printer_copy gives it (nothing when stopped).
int16_t printer_end(PrintJob& job, bool stop, const char* path, char* why, size_t size);

// Sends path's bytes and one form feed to `lp -t title`: 0 when lp took all and exited 0; else -1, the reason in why.
// The reason (one line, no line end, cut to size - 1 bytes) is lp's first non-empty line of error output, else our own.
int16_t printer_copy(const char* path, const char* title, char* why, size_t size);
