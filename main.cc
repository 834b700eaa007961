// Program entry: the self-test with /T, otherwise the interactive run on the
// terminal with the one Book of the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "screens/save.h"
#include "screens/screens.h"
#include "selftest/selftest.h"
#include "storage/lock.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/T") == 0 || std::strcmp(argv[i], "/t") == 0) return selftest_run();
    }

    Book* book = static_cast<Book*>(std::malloc(sizeof(Book)));
    if (book == nullptr) {
        std::printf("Out of memory.\n");
        return 1;
    }
    // One book, one window: a second run in this folder stops before it reads,
    // writes or draws anything.
    if (lock_take(LOCK_FILE_NAME) != 0) {
        std::printf("HRTHOLD.DAT is open in another window - close that one first.\n");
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
    file_bytes_free(book_state.known);
    lock_release();
    return code;
}
