// The terminal layer: presents the cell screen on the user's terminal through
// curses and reads keys through the key decoder (keys.h). Its files
// (terminal.cc and term_*.cc, term_shared.h names them) are the only code that
// reads the terminal; of them terminal.cc, term_draw.cc and term_signals.cc
// include curses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keys.h"

struct pollfd;

// Presents con_screen on the terminal (only what changed is sent).
void term_present();
// Presents the screen, then waits for one key: KEY_CHAR or KEY_SPECIAL (keys.h). A paste gives
// its characters (as KEY_CHAR) while editing is true and is dropped whole otherwise. Without an
// open terminal, reads standard input the same way (Enter at end of input) without showing anything.
Key term_read_key(bool editing);
// As term_read_key (not editing), and also wakes when one of fds (at most four) is ready: true with
// their revents set, else false with the key. Without an open terminal, waits for fds alone.
bool term_read_key_or(struct pollfd* fds, int count, Key& key);
// Whether the key reads that follow take every key in a window too small for the screen too, which then shows
// the screen's words wrapped to fit it (else only Ctrl-C is taken there, and the window asks to be enlarged).
void term_keys_in_any_window(bool on);
// Drops every key already typed (the next key wait then shows the screen and waits afresh).
void term_drop_typeahead();
// Starts terminal mode on standard input and output: 0 (also when already started); -1 when they are not a terminal
// or curses finds no usable description of the terminal TERM names (terminal and signal handlers then untouched).
int16_t term_open();
// Gives the terminal back as it was; also done at exit and on a fatal signal. Safe to repeat.
void term_close();
// 0 when standard output's terminal (TERM) can show the screen; else -1 and a one-line reason in why.
int16_t term_usable(char* why, size_t size);
