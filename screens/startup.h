// The start-up load of the data file, before the first screen.
#pragma once

// Loads DATA_FILE_NAME into the_book, its bytes into book_state; one that will not load: its reason, empty Book.
void start_up_load();
