// The headless console of the tests: keys come from a queue the test fills
// instead of the terminal, and the screen is read back cell by cell. The
// shipped program never links it: the key source is chosen when a program is
// linked (key_source.h).
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "console/cells.h"
#include "console/headless.h"
#include "console/key_source.h"

namespace {

std::deque<Key> key_queue;
// Keys pressed while the program waits on something else: the next such wait takes them.
std::deque<Key> wait_queue;

// The screen as text, for the message of a test that ran out of keys.
std::string screen_text() {
    std::string s;
    for (int r = 0; r < CON_ROWS; ++r) s += con_headless_row(r) + "\n";
    return s;
}

}  // namespace

Key con_source_key(bool) {
    if (key_queue.empty()) {
        std::fprintf(stderr, "headless console: a key was awaited but no key is queued; the screen:\n%s",
                     screen_text().c_str());
        std::abort();
    }
    Key k = key_queue.front();
    key_queue.pop_front();
    return k;
}

bool con_source_key_or(struct pollfd* fds, int count, Key& key) {
    if (!wait_queue.empty()) {
        key = wait_queue.front();
        wait_queue.pop_front();
        return false;
    }
    while (poll(fds, static_cast<nfds_t>(count), -1) < 0 && errno == EINTR) {
    }
    return true;
}

void con_source_drop_typeahead() {}

void con_source_reset() {
    key_queue.clear();
    wait_queue.clear();
}

void con_headless_keys(const char* text) {
    for (; *text; ++text) con_headless_key(static_cast<unsigned char>(*text));
}

void con_headless_key(int code) { key_queue.push_back(Key{KEY_CHAR, static_cast<uint8_t>(code), 0}); }

void con_headless_ctrl_c() { key_queue.push_back(Key{KEY_CHAR, 3, KEY_CTRL}); }

void con_headless_special() { key_queue.push_back(Key{KEY_SPECIAL, KEYS_NEUTRAL, 0}); }

void con_headless_key_in_wait(int code) {
    wait_queue.push_back(Key{KEY_CHAR, static_cast<uint8_t>(code), static_cast<uint8_t>(code == 3 ? KEY_CTRL : 0)});
}

int con_headless_keys_left() { return static_cast<int>(key_queue.size()); }

std::string con_headless_row(int row) {
    std::string s(CON_COLS, ' ');
    for (int c = 0; c < CON_COLS; ++c) s[c] = static_cast<char>(con_screen.cell[row][c].ch);
    return s;
}

std::string con_headless_text() { return screen_text(); }

uint8_t con_headless_char(int row, int col) { return con_screen.cell[row][col].ch; }

uint8_t con_headless_attr(int row, int col) { return con_screen.cell[row][col].attr; }

int con_headless_cursor_row() { return con_screen.cursor_row; }

int con_headless_cursor_col() { return con_screen.cursor_col; }
