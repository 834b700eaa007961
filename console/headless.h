// Headless console for tests: keys come from a queue the test fills, and the
// screen is read back as rows of code page 437 text and attributes. Reading a
// key from an empty queue prints the screen to stderr and aborts.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

// Starts headless mode afresh: blank grid in 0x07, cursors at 0,0, con_attr 0x07, no keys queued.
inline void con_headless_start() { con_reset(); }
// Queues every byte of text as one key code.
void con_headless_keys(const char* text);
// Queues one key with its own code 0-255 (a 0 and the code after it read as the two codes of a special key).
void con_headless_key(int code);
// Queues Ctrl-C as a terminal gives it (from then on every key read gives ESC until the quit screen).
void con_headless_ctrl_c();
// Queues a special key (a cursor or function key): read as 0, then the neutral second code.
void con_headless_special();
// Queues a key pressed while the program waits on something other than keys (a printer job): the
// next such wait takes it; 3 is Ctrl-C there. Other key reads never take it.
void con_headless_key_in_wait(int code);
// The number of keys still queued.
int con_headless_keys_left();
// The 80 characters of a row, as code page 437 bytes.
std::string con_headless_row(int row);
// The whole screen, 25 rows of 80 characters each ended by '\n' (for failure messages).
std::string con_headless_text();
// The character code of one cell.
uint8_t con_headless_char(int row, int col);
// The attribute byte of one cell.
uint8_t con_headless_attr(int row, int col);
// The visible cursor's row and column.
int con_headless_cursor_row();
int con_headless_cursor_col();
