// The start-up load of the interactive run. No data file at all is the first
// start: an empty Book, no message. A file that is there but will not load (or
// is no regular file) gets the start-up messages on standard output with the
// line and the rule the reader refused, a key press and an empty Book; the file
// stays as it is until the user changes something. A data file that is a link
// to nothing says so. A version left by a save cut short is kept and named,
// and any other file at such a name is named and left alone. The look itself
// is storage's (book_store_start): this file chooses the words.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "screens/save.h"
#include "screens/startup.h"
#include "screens/the_book.h"
#include "storage/book_file.h"
#include "storage/keeper.h"

namespace {

// A name from the file, shown on the terminal: control and 8-bit bytes as '?'.
void print_name(const char* name) {
    for (const char* p = name; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        std::putchar(c < 32 || c >= 127 ? '?' : c);
    }
}

const char* const ITEM_FIELD_NAMES[BOOK_FIELDS] = {"room name",     "item name",     "category", "value",
                                                   "serial number", "purchase date", "note"};
const int ITEM_FIELD_LIMITS[BOOK_FIELDS] = {ROOM_NAME_MAX, ITEM_NAME_MAX, CATEGORY_MAX, 0,
                                            SERIAL_MAX,    DATE_MAX,      NOTE_MAX};

void print_load_refusal(const LoadRefusal& why) {
    long n = why.line;
    switch (why.rule) {
        case LOAD_TOO_LARGE:
            std::printf("It is %zu bytes; a book file holds at most %ld.\n", why.size, BOOK_FILE_MAX);
            return;
        case LOAD_NO_MEMORY: std::printf("There was not enough memory to read it.\n"); return;
        case LOAD_LINE_TOO_LONG: std::printf("Line %ld is longer than %d characters.\n", n, BOOK_LINE_MAX); return;
        case LOAD_NO_HEADER: std::printf("Line 1 is not %s, so this is not a book file.\n", BOOK_FILE_HEADER); return;
        case LOAD_ROOM_TWICE:
            std::printf("Line %ld: the room ", n);
            print_name(why.name);
            std::printf(" is named twice.\n");
            return;
        case LOAD_ROOM_TOO_MANY: std::printf("Line %ld: a book holds at most %d rooms.\n", n, MAX_ROOMS); return;
        case LOAD_ROOM_NAME_LONG:
            std::printf("Line %ld: the room name is longer than %d characters.\n", n, ROOM_NAME_MAX);
            return;
        case LOAD_ITEM_FIELDS:
            std::printf("Line %ld: an item needs 7 fields split by |, this one has %d.\n", n, why.field);
            return;
        case LOAD_ITEM_TEXT_LONG: {
            int f = why.field >= 1 && why.field <= BOOK_FIELDS ? why.field - 1 : 0;
            std::printf("Line %ld: the %s is longer than %d characters.\n", n, ITEM_FIELD_NAMES[f],
                        ITEM_FIELD_LIMITS[f]);
            return;
        }
        case LOAD_ITEM_NO_ROOM:
            std::printf("Line %ld: the room ", n);
            print_name(why.name);
            std::printf(" has no ROOM line above it.\n");
            return;
        case LOAD_ITEM_NO_NAME: std::printf("Line %ld: the item has no name.\n", n); return;
        case LOAD_ITEM_NEGATIVE: std::printf("Line %ld: the value is below zero.\n", n); return;
        case LOAD_ITEM_VALUE_HUGE: std::printf("Line %ld: the value is too large.\n", n); return;
        case LOAD_ITEM_TOO_MANY: std::printf("Line %ld: a book holds at most %d items.\n", n, MAX_ITEMS); return;
        case LOAD_UNKNOWN_LINE: std::printf("Line %ld is not a ROOM, ITEM or END line.\n", n); return;
        case LOAD_NO_END:
            if (why.zero_byte != 0) {
                std::printf("Line %ld holds a zero byte, where reading stops before any END line.\n", n);
            } else {
                std::printf("The file ends before its END line.\n");
            }
            return;
        default: return;
    }
}

// The reason a file that is there could not even be read (why, a SaveWhy; err, the system's error number).
void print_unreadable(int16_t why, int err) {
    if (why == WHY_TOO_LARGE) {
        std::printf("It is larger than %zu bytes; a book file holds at most %ld.\n", FILE_LOOK_MAX, BOOK_FILE_MAX);
        return;
    }
    if (why == WHY_NOT_READABLE) {
        std::printf("You may not read it.\n");
        return;
    }
    if (why == WHY_NOT_A_FILE) {
        std::printf("It is not a plain file (a folder, pipe or device).\n");
        return;
    }
    if (why == WHY_LINK_LOOP) {
        std::printf("It is a loop of links that leads to no file.\n");
        return;
    }
    if (why == WHY_PLANTED_LINK) {
        std::printf("It is a link another user put in this shared folder, and it is never followed.\n");
        return;
    }
    if (err != 0) {
        std::printf("It could not be opened: %s.\n", std::strerror(err));
        return;
    }
    std::printf("It could not be opened.\n");
}

void wait_key() {
    std::printf("Press any key...");
    std::fflush(stdout);
    con_read_key();
    // The second code of an extended key and whatever else was typed are
    // dropped, so they do not reach the splash screen as keys of their own.
    con_drop_typeahead();
    std::printf("\n");
    std::fflush(stdout);
}

constexpr int16_t COPY_NAMES_LOW = 50;  // fewer free copy names than this are named at start

// The versions that saves left in their temporary files (cut short, or
// newer than the book: one a program wrote into while a save could not keep
// it, or one a restored backup caught), each kept under a numbered name,
// named for what it is, and the files at such names that this program did
// not leave, each left alone: 1 when any was named.
bool name_left_overs(const StartLook& look) {
    for (int16_t i = 0; i < look.kept; ++i) {
        if (look.kept_newer[i] != 0) {
            std::printf("A version newer than HRTHOLD.DAT, left beside it, is kept as %s.\n",
                        look.kept_names[i]);
        } else {
            std::printf("A save was cut short; the version it left is kept as %s.\n", look.kept_names[i]);
        }
    }
    for (int16_t i = 0; i < look.left_alone; ++i) {
        print_name(look.left_names[i]);
        std::printf(" is no file a save of yours left - it is left alone.\n");
    }
    return look.kept > 0 || look.left_alone > 0;
}

}  // namespace

// Says so when fewer than COPY_NAMES_LOW numbered copy names are free: a
// save that must keep a version needs one. true when said.
bool warn_of_copies() {
    int16_t taken = 0, free = 0;
    if (copies_count(taken, free) != 0 || free >= COPY_NAMES_LOW) return false;
    std::printf("%d copies HRTHOLD.nnn are beside HRTHOLD.DAT: only %d copy names are free.\n", taken, free);
    std::printf("Move old copies elsewhere - a save that must keep a version needs a free name.\n");
    return true;
}

void start_up_load() {
    StartLook look{};
    int16_t loaded = book_store_start(*the_book, DATA_FILE_NAME, book_state, look);
    bool named = name_left_overs(look);
    named = warn_of_copies() || named;
    if (look.state == FILE_ABSENT) {
        // No file at all is the first start; a link to nothing is named.
        if (look.dangling == 0) {
            if (named) wait_key();
            return;
        }
        std::printf("HRTHOLD.DAT is a link that points nowhere - there is no file where it leads.\n");
        std::printf("Starting with an empty book; a save writes it where the link leads.\n");
        wait_key();
        return;
    }
    if (loaded == 0) {
        if (named) wait_key();
        return;
    }
    std::printf("HRTHOLD.DAT is here but I could not read it.\n");
    if (look.state == FILE_READ) {
        print_load_refusal(look.refusal);
    } else {
        print_unreadable(look.why, look.err);
    }
    std::printf("Starting with an empty book - your file was NOT touched.\n");
    if (look.state == FILE_READ) std::printf("It stays as it is until you change something; a copy is kept first.\n");
    wait_key();
}
