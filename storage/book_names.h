// The fixed names of the book and of the lock beside it, in the current
// folder. The door to the disk knows them too: a file opened as any other
// file is never one of these, whatever name it was reached through.
#pragma once

#define DATA_FILE_NAME "HRTHOLD.DAT"
#define LOCK_FILE_NAME ".hrthold.lock"
