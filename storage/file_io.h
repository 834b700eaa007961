// File and descriptor I/O for the whole program, in one place: whole writes
// through short and interrupted write() calls, a copy from one descriptor to
// another, a file written whole, a descriptor read to its end, and the folder
// flush that makes new names survive a crash. Each write() and folder flush is
// a step of the fault seam (storage/fault_seam.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all size bytes to fd through short and interrupted writes: 0, or -1 on any error.
int16_t write_all(int fd, const char* data, size_t size);
// Copies every byte of in to out, every write checked: 0, or -1 on any read or write error.
int16_t copy_bytes(int in, int out);
// Opens path for writing as it is, not emptied yet (a new file: 0666 less the umask): the descriptor, or -1.
int open_to_rewrite(const char* path);
// Empties the file of fd, writes all size bytes and closes fd (also on failure): 0, or -1.
int16_t rewrite_whole_fd(int fd, const char* data, size_t size);
// The file path leads to, links followed (it may be missing), into out: 0, or -1 on a loop, a bad link or a long path.
int16_t real_path(const char* path, char* out, size_t size);
// Splits a path into its folder ("." when it has none) and its last name: 0, or -1 when folder is too small.
int16_t split_path(const char* path, char* folder, size_t size, const char** name);
// Reads fd to its end (expect bytes foreseen) into a malloc'd buffer, a byte spare: it, count in got; null past limit.
char* read_to_end(int fd, size_t expect, size_t limit, size_t& got);
// Flushes the folder so that new names and renames in it survive a crash: 0, or -1 (no folder flush at all: 0).
int16_t flush_folder(const char* folder);
