// The terminal layer: presents the cell screen on the user's terminal through
// curses and turns terminal input into PC key codes. terminal.cc is the only
// code that includes curses.
#pragma once

#include <cstdint>

// A key read from the terminal with this bit set is an extended key; the low byte is its scan code.
constexpr int TERM_EXT = 0x100;

// True between a successful con_open and con_close.
bool term_attached();
// Presents con_screen on the terminal (only what changed is sent).
void term_present();
// Presents the screen, then waits for one key: a code 0-255, or TERM_EXT | scan code.
// Without an open terminal, reads one byte from standard input (13 at end of input).
int term_read_key();
// Maps one value from curses input to a key: curses_key tells a KEY_* value from a
// character. Gives a code 0-255, TERM_EXT | scan code, or -1 for a key without a code.
int term_key_from_curses(int value, bool curses_key);
// The Unicode character shown for each code page 437 code in a UTF-8 locale.
extern const char32_t CP437_UNICODE[256];
// The code page 437 code of a Unicode character typed in a UTF-8 locale, or -1.
int term_cp437_from_unicode(char32_t u);
