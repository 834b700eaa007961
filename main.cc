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

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/T") == 0 || std::strcmp(argv[i], "/t") == 0) return selftest_run();
    }

    Book* book = static_cast<Book*>(std::malloc(sizeof(Book)));
    if (book == nullptr) {
        std::printf("Out of memory.\n");
        return 1;
    }
    // One book, one window: a second run on this book (in this folder, through
    // a link, or as another user) stops before it reads, writes or draws
    // anything. A lock that cannot be taken for another reason stops the run
    // too: another window may hold it. A book that is a link another user
    // planted in a shared folder stops it before anything is made.
    int16_t store_why = WHY_NONE;
    LockWhy lock_why = LOCK_HELD;
    if (book_store_open(DATA_FILE_NAME, LOCK_FILE_NAME, store_why, lock_why) != 0) {
        if (store_why == WHY_PLANTED_LINK) {
            std::printf("HRTHOLD.DAT is a link that another user put in this shared folder.\n"
                        "Hearthold never follows such a link: remove it, or start Hearthold in a\n"
                        "folder of your own.\n");
        } else if (lock_why == LOCK_BUSY) {
            std::printf("HRTHOLD.DAT is open in another window - close that one first.\n");
        } else if (lock_why == LOCK_STRANGE) {
            std::printf("HRTHOLD.DAT cannot be locked: %s is not a plain file - remove it, then start again.\n",
                        lock_path());
        } else if (lock_why == LOCK_NO_LOCKS) {
            std::printf("HRTHOLD.DAT cannot be locked: the disk that holds %s takes no locks.\n"
                        "Keep the book on a disk that does (a local disk): copy HRTHOLD.DAT\n"
                        "there and start Hearthold in that folder.\n",
                        lock_path());
        } else {
            std::printf(
                "HRTHOLD.DAT cannot be locked: %s cannot be opened, so another window may have the book open.\n",
                lock_path());
        }
        std::free(book);
        return 1;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::printf("Hearthold runs in a terminal window (or use /T for the self-test).\n");
        lock_release();
        std::free(book);
        return 1;
    }

    // A terminal that cannot show the screen is named before anything is read or drawn.
    char why[160];
    if (con_usable(why, static_cast<int16_t>(sizeof why)) != 0) {
        std::printf("%s\n", why);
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
