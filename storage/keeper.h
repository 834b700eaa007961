// The book on disk for the interactive run: its lock, the start-up recovery
// and every save, in one place.
//
// The invariant: a version of the book that anyone wrote is never lost by
// this program, and nothing is written without the one-window lock (a window
// that may not write the book never holds it).
//
// How a save is applied, one way for all:
// 1. Look once: the file at the book's name, read through the lock's own
//    open file under a write lease where one can be had. While it is held
//    no other program has the file open, and one that opens it waits, so
//    the look stays true until the lease goes; where it cannot be had, the
//    other openers are told apart: writers, or readers only.
// 2. Judge: one pure function of the look (bytes, never time stamps) says
//    write, keep-then-write, yield, or refuse (judge); one pure function of
//    the verdict says what is kept and how (a copy of its bytes, or the file
//    itself, which a writer goes on writing into).
// 3. Put the new version in: an exchange of names; a rewrite in place where
//    a new file would lose the book's owner, access or other names; a plain
//    rename where the file system has no exchange.
// 4. What the exchange displaced is the file looked at when the lease held,
//    else it is read and judged again (a change that came meanwhile); what
//    was to be kept is kept before anything is dropped, or the save is
//    undone and refused. Without an exchange the look's lease goes first
//    (an opener waiting on it would get the file the rename unnames), and
//    the book is read again and leased over the rename alone.
// No copy holds nothing new: none identical to the book or to a kept copy,
// none of a version this window loaded and never changed, none for a
// program that only reads the book.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inventory/book.h"
#include "inventory/book_merge.h"
#include "storage/book_file.h"
#include "storage/copies.h"
#include "storage/disk.h"
#include "storage/lock.h"

// What this run knows of the data file, kept from the start-up to the last save.
struct BookState {
    FileBytes known;         // the file as this run last read or wrote it
    FileBytes base;          // the last version this run took in from the disk (at start-up, or merged or taken in
                             // since): what another program's version is merged against (FILE_ABSENT: an empty book)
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
    int16_t kept_newer[RECOVER_MAX];               // 1: that version was written after the book was (by mtime)
    int16_t left_alone;                            // files at the names of a save's helper files that this
    char left_names[RECOVER_MAX][LEFT_NAME_MAX];   // program did not leave: never touched, named once here
    int16_t state;                                 // what stands at the book's name: a FileState
    int16_t loaded;                                // 1: the file was read into the Book
    int16_t dangling;                              // 1: there is no file, but the name is a link to nothing
    int16_t why;                                   // when the file is there but could not be read: a SaveWhy
    int err;                                       // and the system's error number, if any
    LoadRefusal refusal;                           // when it was read but did not load: the line and the rule
};

// What a save kept: one entry per version it kept, or had to leave.
enum KeptWhat : int16_t {
    KEPT_UNREADABLE = 0,  // the book that could not be read at start-up, kept before it was replaced
    KEPT_UNWRITTEN,       // the book as loaded, holding text the writer does not write back
    KEPT_CHANGED,         // another program's version, found at the save's look
    KEPT_LATE,            // another program's version that came while the save was under way
    KEPT_MINE,            // this run's last version, on no disk once another program's stays the book
    KEPT_HELD,            // this run's last version, which another program holds open for writing
    KEPT_BESIDE,          // a displaced version that could be neither kept nor put back
};

// Where a kept version is now.
enum KeptWhere : int16_t {
    KEPT_AS_COPY = 0,  // a numbered copy of its bytes (name)
    KEPT_ITSELF,       // the file itself under a numbered name (name): what its holder writes goes there
    KEPT_NOWHERE,      // no copy could be made: the save was refused
    KEPT_STAYS,        // it stays the book
    KEPT_TEMP_NAME,    // beside the book under the save's temporary name (name)
};

constexpr int16_t KEPT_MAX = 8;     // entries in one report (at most one of each KeptWhat)
constexpr int KEPT_NAME_MAX = 40;   // a copy's or a temporary file's name and its zero

struct Kept {
    int16_t what;                // a KeptWhat
    int16_t where;               // a KeptWhere
    char name[KEPT_NAME_MAX];    // where it is, when it has a name of its own
};

// What a save did.
enum SaveDone : int16_t {
    SAVE_WRITTEN = 0,  // this run's version is the book (written now, or there already)
    SAVE_NOTHING,      // nothing new over a book this run must not drop: nothing was written
    SAVE_THEIRS,       // nothing new here, so another program's newer version stays the book
    SAVE_REFUSED,      // nothing was written: why says why
};

constexpr int16_t CONFLICT_NAMES = 4;  // items in conflict named in one report

// What a save found, kept and did: the outcome, the kept versions, what came
// in from another program's version, the refusal.
struct OutsideChange {
    int16_t done;           // a SaveDone
    int16_t count;          // entries in kept, in the order they happened
    Kept kept[KEPT_MAX];
    int16_t merged;         // 1: another program's version was merged into this window's Book
    int16_t items_in;       // items it added, changed or deleted that the merge took
    int16_t rooms_in;       // rooms it added that the merge took
    int16_t conflicts;      // items changed (or deleted) differently on both sides: this window's side was taken
    int16_t conflict_kind[CONFLICT_NAMES];                 // a MERGE_ kind for each of the first ones
    char conflict_names[CONFLICT_NAMES][ITEM_NAME_MAX + 1];  // and the item's name
    int16_t over_limit;     // 1: a merge would pass the Book's limits, so none was made
    int16_t why;            // a SaveWhy when refused
    int err;                // the system's error number when refused
    int16_t lock_why;       // a LockWhy when why is WHY_LOCKED_OUT
};

// The entry for what in seen, or null when there is none.
const Kept* kept_entry(const OutsideChange& seen, int16_t what);
// The name under which what was kept ("" when there is no entry or it has no name).
const char* kept_name(const OutsideChange& seen, int16_t what);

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

// Who else has the book open, as a save's look found out.
enum Openers : int16_t {
    OPENERS_NONE = 0,  // nobody (or no lease here to tell: only another program's changed version is kept)
    OPENERS_READ,      // programs that only read it
    OPENERS_WRITE,     // a program that has it open for writing (also when readers and writers cannot be told apart)
};

// What a save does with one version that stands, or stood, at the book's name.
struct Plan {
    int16_t writes;  // 1: the new version goes in
    int16_t keep;    // the KeptWhat it is kept as, or -1: not kept (KEPT_MINE: this run's version is kept instead)
    int16_t itself;  // 1: the file itself is kept, since a program writes on into it; 0: its bytes
};

// The one decision of every way of a save: from the judgement of a version, whether it came after the look (late),
// and who else has it open.
Plan plan_of(const Judgement& j, int16_t late, int16_t openers);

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
// Where the file on disk is another program's version that loads, it is first merged with this window's Book item by
// item (inventory/book_merge.h): book becomes the merged Book, which is what the save writes.
int16_t book_save_state(Book& book, const char* path, BookState& state, int16_t news, OutsideChange& seen);
// Before the Book is shown or reported: with no news, another program's version on disk that loads becomes book and
// what this run knows (1, with what came in said in seen); else 0, nothing changed. The lock is kept as before a save.
int16_t book_store_refresh(Book& book, const char* path, BookState& state, OutsideChange& seen);
// Frees what state holds and gives up the lock.
void book_store_close(BookState& state);
// 1 when data (a file the reader took into book) holds text the writer would not write back for book; else 0.
int16_t book_text_differs(const Book& book, const char* data, size_t size);
