// The terminal layer: presents the cell screen on the user's terminal through
// curses and reads keys through the key decoder (keys.h). terminal.cc is the
// only code that includes curses or reads the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keys.h"

struct pollfd;

// Presents con_screen on the terminal (only what changed is sent).
void term_present();
// Presents the screen, then waits for one key: a code 0-255, or TERM_EXT | scan code. A paste
// gives its characters while editing is true and is dropped whole otherwise. Without an open
// terminal, reads standard input the same way (13 at end of input) without showing anything.
int term_read_key(bool editing);
// term_read_key_or's result when one of the descriptors is ready before a key comes.
constexpr int TERM_ALSO_READY = -2;
// As term_read_key (not editing), and also wakes when one of fds (at most four) is ready:
// TERM_ALSO_READY with their revents set. Without an open terminal, waits for fds alone.
int term_read_key_or(struct pollfd* fds, int count);
// Drops every key already typed (the next key wait then shows the screen and waits afresh).
void term_drop_typeahead();
// Starts terminal mode on standard input and output: 0 (also when already started); -1 when they are not a terminal
// or curses finds no usable description of the terminal TERM names (terminal and signal handlers then untouched).
int16_t term_open();
// Gives the terminal back as it was; also done at exit and on a fatal signal. Safe to repeat.
void term_close();
// 0 when standard output's terminal (TERM) can show the screen; else -1 and a one-line reason in why.
int16_t term_usable(char* why, size_t size);
