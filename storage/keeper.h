// The book on disk for the interactive run: its lock, the start-up recovery
// and every save, in one place.
//
// The invariant: a version of the book that anyone wrote is never lost by
// this program. Every save goes the same three steps:
// - look: what stands at the book's name, against what this run last read
//   or wrote there (bytes, never time stamps: an editor can keep both);
// - judge: one pure function of that look and of whether this run has news
//   says write, keep-then-write, yield, or refuse, and the same function
//   judges again whatever the write displaced at the last instant;
// - apply: an exchange of names (the displaced file itself is then kept
//   under a numbered name or exchanged back, never copied, so a program that
//   still holds it open keeps writing into it), or a rewrite in place where
//   a new file would lose the book's owner, access or other names, or a plain
//   rename where the file system has no exchange.
// No copy holds nothing new: none identical to the book or to a kept copy,
// none of a version this window loaded and never changed. Nothing is written
// without the one-window lock, and a window that may not write the book never
// holds that lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inventory/book.h"
#include "storage/book_file.h"
#include "storage/copies.h"
#include "storage/disk.h"
#include "storage/lock.h"

// What this run knows of the data file, kept from the start-up to the last save.
struct BookState {
    FileBytes known;         // the file as this run last read or wrote it
    int16_t unreadable;      // 1: the file at start-up could not be read; it stays until the user changes something
    int16_t unwritten_text;  // 1: the file as loaded holds text the writer does not write back
    int16_t known_ours;      // 1: this run wrote known (0: it only read it)
    int16_t news;            // 1: the Book holds a change that no save has put on disk
};

constexpr int16_t RECOVER_MAX = 8;  // left-over files named at start, of each kind
constexpr int LEFT_NAME_MAX = 64;   // buffer for the name of a left-over file and its zero

// What the start-up found beside the book and in it.
struct StartLook {
    int16_t kept;                                  // versions that saves cut short left, kept as numbered copies
    char kept_names[RECOVER_MAX][COPY_NAME_MAX];   // their names (the first RECOVER_MAX)
    int16_t left_alone;                            // files at the names of a save's helper files that this
    char left_names[RECOVER_MAX][LEFT_NAME_MAX];   // program did not leave: never touched, named once here
    int16_t state;                                 // what stands at the book's name: a FileState
    int16_t loaded;                                // 1: the file was read into the Book
    int16_t dangling;                              // 1: there is no file, but the name is a link to nothing
    int16_t why;                                   // when the file is there but could not be read: a SaveWhy
    int err;                                       // and the system's error number, if any
    LoadRefusal refusal;                           // when it was read but did not load: the line and the rule
};

// What a save found, kept and did.
struct OutsideChange {
    int16_t changed;                      // 1 when the file on disk was not as the run last left it
    char copy_name[COPY_NAME_MAX];        // where that version was kept; "" when none was made
    int16_t left_theirs;                  // 1: nothing new here, so that version stays the book
    char mine_name[COPY_NAME_MAX];        // where this run's version was kept then; "" when on disk already
    int16_t late;                         // 1 when the file changed again while the save was under way
    char late_name[COPY_NAME_MAX];        // where that version was kept; "" when none was made
    char unwritten_name[COPY_NAME_MAX];   // the file as loaded, kept for text the writer does not write back
    char unreadable_name[COPY_NAME_MAX];  // the book that could not be read, kept before it was replaced
    int16_t nothing_written;              // 1: nothing new over a book this run must not drop, so nothing was written
    int16_t why;                          // a SaveWhy when refused
    int err;                              // the system's error number when refused
    int16_t lock_why;                     // a LockWhy when why is WHY_LOCKED_OUT
    char held_name[COPY_NAME_MAX];        // this run's last version, which another program held open, kept here
    int16_t held_in_place;                // 1: another program held the book open while it was rewritten in place
    int16_t left_beside;                  // 1: a displaced version could be neither kept nor put back: it stays
                                          //    beside the book under the save's temporary name
};

// What the judge is told of one moment of a save.
struct SaveFacts {
    int16_t disk;            // what stands at the book's name: FILE_ABSENT, FILE_READ or FILE_UNREADABLE
    int16_t disk_known;      // 1: it is what this run last read or wrote there
    int16_t disk_mine;       // 1: it holds the bytes this save writes
    int16_t known_ours;      // 1: this run wrote what it last knew there (0: it only read it)
    int16_t unreadable;      // 1: the book at start-up did not load
    int16_t unwritten_text;  // 1: the book as loaded holds text the writer does not write back
    int16_t news;            // 1: this run has a change that no save has put on disk
};

// What to do with what stands at the book's name.
enum Verdict : int16_t {
    VERDICT_WRITE = 0,   // write; what stands there is this run's own version, or nothing
    VERDICT_KEEP_WRITE,  // keep what stands there as a numbered copy, then write
    VERDICT_YIELD,       // what stands there stays the book; nothing is written
    VERDICT_YIELD_KEEP,  // as VERDICT_YIELD, and this run's version, on no disk now, is kept as a copy
    VERDICT_NOTHING,     // nothing new over a book this run must not drop: nothing is written
    VERDICT_SAME,        // the book holds these bytes already: nothing is written
    VERDICT_REFUSE,      // what stands there can be neither read nor replaced safely
};

// Why a version is kept before a write.
enum KeepFor : int16_t {
    KEEP_NONE = 0,
    KEEP_CHANGED,     // another program wrote it
    KEEP_UNREADABLE,  // the book that did not load at start-up
    KEEP_UNWRITTEN,   // the book as loaded, holding text the writer drops
};

struct Judgement {
    int16_t verdict;  // a Verdict
    int16_t keep;     // a KeepFor, with VERDICT_KEEP_WRITE
};

// The judge: what a save does with what stands at the book's name, from facts alone.
Judgement judge(const SaveFacts& facts);

// Before anything is read: refuses a book reached through a planted link (why), then takes the
// one-window lock when this user may write the book (lock_why). 0, or -1 with why (WHY_LOCKED_OUT: see lock_why).
int16_t book_store_open(const char* path, const char* lock_name, int16_t& why, LockWhy& lock_why);
// The left-over temporary files of saves cut short beside path's book: this user's own, no larger than a book and
// beginning as one, each kept first when it holds a version found nowhere else, then removed; any other file at
// such a name left alone. Counts and names into found (its other fields untouched): how many were kept.
int16_t book_store_recover(const char* path, StartLook& found);
// The start of the run: recovers (book_store_recover), then reads path's file into book (emptied first), and state
// from it (news 0). What was found goes to look: 0 when the book loaded or there is none, -1 when it will not load.
int16_t book_store_start(Book& book, const char* path, BookState& state, StartLook& look);
// The save of the interactive run (news 1: a change just made; state.news says whether one waits from before):
// 0 (state.news then 0), or -1 (state.news 1 when there was news); state follows the disk.
int16_t book_save_state(const Book& book, const char* path, BookState& state, int16_t news, OutsideChange& seen);
// Frees what state holds and gives up the lock.
void book_store_close(BookState& state);
// 1 when data (a file the reader took into book) holds text the writer would not write back for book; else 0.
int16_t book_text_differs(const Book& book, const char* data, size_t size);
