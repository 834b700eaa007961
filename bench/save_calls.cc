// One save of the largest book in the current folder, between two marker
// calls, for counting the system calls a save makes: run it under
// `strace -f -o FILE` and count what lies between the write(-1, "save{")
// and write(-1, "}save") lines (bench/save_calls.sh does). The book is
// loaded first as the interactive run loads it, then one item changes and
// the save runs, as after an edit.
#include <unistd.h>

#include <cstdio>

#include "storage/book_names.h"
#include "storage/keeper.h"
#include "tests/largest_book.h"

int main() {
    static Book book;
    fill_largest_book(book);
    BookState state{};
    OutsideChange seen{};
    int16_t why = WHY_NONE;
    LockWhy lock_why = LOCK_HELD;
    if (book_store_open(DATA_FILE_NAME, LOCK_FILE_NAME, why, lock_why) != 0) return 2;
    if (book_save_state(book, DATA_FILE_NAME, state, 1, seen) != 0) return 3;  // the book as it stands
    StartLook look{};
    if (book_store_start(book, DATA_FILE_NAME, state, look) != 0) return 4;
    book.item_records[0].value_cents += 1;
    (void)!write(-1, "save{", 5);
    int16_t rc = book_save_state(book, DATA_FILE_NAME, state, 1, seen);
    (void)!write(-1, "}save", 5);
    book_store_close(state);
    return rc == 0 ? 0 : 5;
}
