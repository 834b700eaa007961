// The numbered copies HRTHOLD.001 to HRTHOLD.999 in the current folder, each
// a whole version of the book kept before anything could replace it. A new
// copy takes the number after the highest one there, so a higher number is a
// later copy; after HRTHOLD.999 it takes the lowest free name. A version is
// kept once: when a copy with the same bytes is there, that copy is named
// instead of a new one made. A copy belongs to the version's owner and group
// (as far as this user may give them) and has the access of the file it
// keeps, never more: its ACL and extended attributes, or 0600 where they
// cannot be known.
#pragma once

#include <cstdint>

#include "storage/disk.h"

constexpr int16_t COPY_NAME_MAX = 16;  // buffer for "HRTHOLD.nnn" and its zero
constexpr int16_t COPY_NAMES = 999;    // HRTHOLD.001 to HRTHOLD.999

// The name of a copy holding f's bytes into name: 1 when there is one, else 0 ("").
int16_t find_copy(const FileBytes& f, char name[COPY_NAME_MAX]);
// Keeps f's bytes as a numbered copy, flushed, with the access of the file at like (nullptr, or another file there
// now than f says: 0600) (or names the copy that holds them): 0 and its name, or -1, errno.
int16_t keep_copy(const FileBytes& f, const char* like, char name[COPY_NAME_MAX]);
// Keeps the file at path, whose bytes are f, itself under the next numbered name: moved there (path removed), or
// with link 1 given that second name (path stays); a copy where neither can be. 0 and its name; 1 and the name of
// the copy that holds those bytes already (path removed when it may be, unless link); or -1, errno.
int16_t keep_file(const char* path, const FileBytes& f, int16_t link, char name[COPY_NAME_MAX]);
// Keeps the file at path itself under the next numbered name, whatever copies hold its bytes (a program has it open
// and writes on into it): moved there, or with link 1 given that second name. 0 and its name, or -1, errno.
int16_t keep_file_itself(const char* path, int16_t link, char name[COPY_NAME_MAX]);
// Counts the copy names in the folder: taken (whatever holds each name) and free of the COPY_NAMES: 0, or -1 (and
// both 0) when the folder cannot be read.
int16_t copies_count(int16_t& taken, int16_t& free);
