// The start-up load of the interactive run. No data file at all is the first
// start: an empty Book, no message. A file that is there but will not load (or
// is no regular file) gets the start-up messages on standard output, a kept
// copy (or saves_refused when none can be made), a key press and an empty Book.
#include <cstdio>

#include "console/console.h"
#include "screens/save.h"
#include "screens/screens.h"
#include "storage/book_file.h"

void start_up_load() {
    book_clear(*the_book);
    // Read without waiting: a named pipe, a device or a socket in the data
    // file's place is unreadable, never opened for a read that could block.
    int16_t state = file_look(DATA_FILE_NAME, book_on_disk);
    // No file at all is the first start.
    if (state == FILE_ABSENT) return;
    if (state == FILE_READ && book_load_buffer(*the_book, book_on_disk.data, book_on_disk.size) == 0) return;
    std::printf("HRTHOLD.DAT is here but I could not read it.\n");
    std::printf("Starting with an empty book - your file was NOT touched.\n");
    char copy_name[COPY_NAME_MAX];
    if (keep_copy(book_on_disk, copy_name) == 0) {
        std::printf("A copy of it is kept as %s.\n", copy_name);
    } else {
        saves_refused = 1;
        std::printf("No copy of it could be made, so this run will not save over it.\n");
    }
    std::printf("Press any key...");
    std::fflush(stdout);
    con_read_key();
    // The second code of an extended key and whatever else was typed are
    // dropped, so they do not reach the splash screen as keys of their own.
    con_drop_typeahead();
    std::printf("\n");
    std::fflush(stdout);
    book_clear(*the_book);
}
