// Program entry: the self-test with /T, otherwise the interactive run on the
// terminal with the one Book of the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "screens/menu.h"
#include "screens/save.h"
#include "screens/startup.h"
#include "screens/the_book.h"
#include "selftest/selftest.h"
#include "storage/keeper.h"

namespace {

constexpr size_t SCREEN_WIDTH = 80;

// Prints text on lines of at most 80 columns, broken only at spaces (a word
// longer than a line, such as a long path, stands on a line of its own).
void say(const char* text) {
    const char* at = text;
    while (*at != '\0') {
        while (*at == ' ') ++at;
        size_t len = std::strlen(at);
        size_t take = len;
        if (len > SCREEN_WIDTH) {
            take = 0;
            for (size_t i = 1; i <= SCREEN_WIDTH; ++i)
                if (at[i] == ' ') take = i;
            if (take == 0) take = std::strcspn(at, " ");  // one word wider than the line
        }
        std::printf("%.*s\n", static_cast<int>(take), at);
        at += take;
    }
}

// Says why the lock of the book was refused.
void lock_refused(LockWhy why) {
    char text[DISK_PATH_MAX + 256];
    const char* lock = lock_path();
    switch (why) {
        case LOCK_BUSY:
            std::snprintf(text, sizeof text, "HRTHOLD.DAT is open in another window - close that one first.");
            break;
        case LOCK_OTHER_PROGRAM:
            std::snprintf(text, sizeof text,
                          "HRTHOLD.DAT is locked by another program, not by a Hearthold window - close that program, "
                          "then start again.");
            break;
        case LOCK_STRANGE:
            std::snprintf(text, sizeof text,
                          "HRTHOLD.DAT cannot be locked: %s is not a plain file - remove it, then "
                          "start again.",
                          lock);
            break;
        case LOCK_NO_LOCKS:
            std::snprintf(text, sizeof text,
                          "HRTHOLD.DAT cannot be locked: the disk that holds %s takes no locks. Keep "
                          "the book on a disk that does (a local disk): copy HRTHOLD.DAT there and start Hearthold in "
                          "that folder.",
                          lock);
            break;
        case LOCK_PLANTED:
            std::snprintf(text, sizeof text,
                          "HRTHOLD.DAT cannot be locked: %s has other names, belongs to a user who "
                          "may not write the book, or holds something else, so Hearthold never writes to it. Remove "
                          "it, or start Hearthold in a folder of your own.",
                          lock);
            break;
        case LOCK_OTHER_HOST: {
            char host[LOCK_HOST_MAX];
            long pid = 0;
            lock_holder(host, pid);
            std::snprintf(text, sizeof text,
                          "HRTHOLD.DAT may be open in a window on the machine %s (process %ld). If "
                          "that window is closed, start Hearthold in a terminal and answer Y, or empty %s, then start "
                          "again.",
                          host, pid, lock);
            break;
        }
        default:
            std::snprintf(text, sizeof text,
                          "HRTHOLD.DAT cannot be locked: you may not write to %s, so another window "
                          "may have the book open.",
                          lock);
            break;
    }
    say(text);
}

// The lock file names a window on another machine: asks whether that window
// is gone, and takes the lock over when the user says so. True when taken;
// else why is what is left to say (LOCK_HELD: nothing, the user said no).
bool take_over_asked(LockWhy& why) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    char host[LOCK_HOST_MAX], text[LOCK_HOST_MAX + 400];
    long pid = 0;
    lock_holder(host, pid);
    std::snprintf(text, sizeof text,
                  "HRTHOLD.DAT may be open in a window on the machine %s (process %ld). Two "
                  "windows on one book lose each other's changes. If that window is still open, answer N and "
                  "close it there first. If it is gone (that machine was switched off or lost its power, or the "
                  "window was killed), answer Y.",
                  host, pid);
    // Keys typed before the question is shown are no answer to it.
    con_drop_typeahead();
    say(text);
    std::printf("Is that window closed, so Hearthold may open the book here? (Y/N) ");
    std::fflush(stdout);
    int16_t key = con_read_key();
    bool yes = key == 'y' || key == 'Y';
    std::printf("%s\n", yes ? "Y" : "N");
    why = LOCK_HELD;
    if (!yes) {
        std::printf("Close the book in that window first (8 - SAVE & QUIT there), then start\n"
                    "Hearthold here again.\n");
    }
    return yes && lock_take_over(why) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/T") == 0 || std::strcmp(argv[i], "/t") == 0) return selftest_run();
    }

    Book* book = static_cast<Book*>(std::malloc(sizeof(Book)));
    if (book == nullptr) {
        std::printf("Out of memory.\n");
        return 1;
    }
    // A run that cannot show its screen (no terminal, or one TERM cannot draw
    // on) is refused before anything is made, read or drawn: not even the lock.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::printf("Hearthold runs in a terminal window (or use /T for the self-test).\n");
        std::free(book);
        return 1;
    }
    char why[160];
    if (con_usable(why, static_cast<int16_t>(sizeof why)) != 0) {
        std::printf("%s\n", why);
        std::free(book);
        return 1;
    }

    // One book, one window: a second run on this book (in this folder, through
    // a link, or as another user) stops before it reads, writes or draws
    // anything. A lock that cannot be taken for another reason stops the run
    // too: another window may hold it. A book that is a link another user
    // planted in a shared folder stops it before anything is made.
    int16_t store_why = WHY_NONE;
    LockWhy lock_why = LOCK_HELD;
    // A record of a window on another machine is asked about (on a terminal).
    if (book_store_open(DATA_FILE_NAME, LOCK_FILE_NAME, store_why, lock_why) != 0 &&
        (store_why != WHY_LOCKED_OUT || lock_why != LOCK_OTHER_HOST || !take_over_asked(lock_why))) {
        if (store_why == WHY_PLANTED_LINK) {
            std::printf("HRTHOLD.DAT is a link that another user put in this shared folder.\n"
                        "Hearthold never follows such a link: remove it, or start Hearthold in a\n"
                        "folder of your own.\n");
        } else if (lock_why != LOCK_HELD) {
            lock_refused(lock_why);
        }
        lock_release();
        std::free(book);
        return 1;
    }

    the_book = book;
    start_up_load();
    if (con_open() != 0) {
        std::printf("Hearthold could not start the terminal screen (TERM=%s).\n", getenv("TERM") ? getenv("TERM") : "");
        the_book = nullptr;
        lock_release();
        std::free(book);
        return 1;
    }
    // 0: the run ended with nothing it changed left unsaved; 1: the user chose
    // to leave changes that could not be saved.
    int code = screen_main_menu();
    con_close();

    the_book = nullptr;
    std::free(book);
    book_store_close(book_state);
    return code;
}
