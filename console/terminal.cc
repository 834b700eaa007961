// Terminal layer (first cut): no curses yet; keys from standard input.
#include "console/terminal.h"

#include "console/console.h"

#include <unistd.h>

bool term_attached() { return false; }

void term_present() {}

int term_read_key() {
    unsigned char b = 0;
    if (read(0, &b, 1) != 1) return 13;
    return b;
}

int term_key_from_curses(int value, bool curses_key) { return curses_key ? -1 : value & 0xFF; }

const char32_t CP437_UNICODE[256] = {};

int term_cp437_from_unicode(char32_t) { return -1; }

int16_t con_open() { return -1; }

void con_close() {}
