// The files the program keeps beside the book (the book, its numbered copies,
// the helper files of a save, the lock), told apart from any other file by
// what they are on disk, not by the name they were reached through: a link to
// one of them is one of them.
#pragma once

#include <cstdint>

// 1 when fd's file is data_path's book, or is named like the book's files (its name up to the dot, also after a dot) or
// lock_name, in the current folder or beside the file data_path's links lead to (named like that file, too); else 0.
int16_t file_is_kept(int fd, const char* data_path, const char* lock_name);
