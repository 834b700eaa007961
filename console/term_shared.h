// What the files of the terminal layer share, and nothing outside them
// includes: the state more than one of them reads, and the steps each offers
// the others. One file per job, each calling only the ones below it:
//   terminal.cc    opening and closing the screen, and the layer's key reads
//   term_prompt.cc one-key reads without curses (the start-up prompt)
//   term_read.cc   the key wait: gives the key, or says the terminal is gone
//   term_signals.cc signal handlers and the suspension
//   term_draw.cc   presenting the cells through curses
//   term_modes.cc  the input modes on and off, and the raw write
#pragma once

struct pollfd;

#include <termios.h>

#include <csignal>
#include <cstddef>

#include "console/keys.h"

// The terminal as the layer found and holds it.
struct TermShared {
    bool attached;                  // the screen is open: curses has the terminal
    bool plain_raw;                 // standard input is in one-key mode for a read without curses
    bool utf8;                      // the locale is UTF-8: cells are shown as Unicode
    bool need_full;                 // the next present repaints every cell
    bool too_small;                 // the enlarge request stands where the screen would
    bool any_window_keys;           // keys answer in a window too small for the screen too (the quit screen)
    struct termios saved_modes[2];  // standard input's and output's modes as found
    bool have_modes[2];
    struct termios plain_modes;  // standard input's one-key mode for a read without curses
    char restore_seq[512];       // what gives the terminal back, written from a signal handler too
    size_t restore_len;
    bool alternate;            // the screen is drawn on the terminal's alternate screen
    bool keys_on_main;         // the input modes are on the main screen: the kitty flags were pushed there
    bool wait_signals_caught;  // the resize, continue and suspend signals are ours
    sigset_t wait_mask;        // the signal mask while the key wait sleeps
    int suspend_key;           // the key that suspends the program, or -1
    char enter_alternate[64];  // what switches to the alternate screen (empty without one)
    size_t enter_alternate_len;
};
extern TermShared term_shared;

// Writes all n bytes to the terminal; only write(), so a signal handler may call it.
void term_write_raw(const char* data, size_t n);
// Gives the terminal its modes and restore sequence back; async-signal-safe.
void term_restore_from_signal();
// Installs the handlers of the fatal signals, which give the terminal back first.
void term_install_handlers();
// Puts back the fatal signals' handlers found before.
void term_remove_handlers();
// Catches the resize, continue and suspend signals and blocks them outside the key wait.
void term_catch_wait_signals();
// Gives the resize, continue and suspend signals back as they were.
void term_release_wait_signals();
// Stops the job as the suspend key would, the terminal given back first; returns once continued.
void term_suspend_now();
// Acts on a suspension, a return from one, or a resize before the screen is shown again.
void term_follow_signals();
// Writes the input modes (bracketed paste on, reports and keyboard protocols off), only to a terminal; on the
// main screen (the start-up prompt, or a terminal without an alternate screen) the kitty flags are pushed.
void term_input_modes_on();
// Puts what gives the keyboard back into out (at most size bytes, written whole or not at all); its length.
size_t term_input_modes_off_seq(char* out, size_t size);
// Writes what gives the keyboard back, only to a terminal: the input modes off, the kitty flags popped if pushed.
void term_input_modes_off();
// Takes the window's size after a resize; the next present repaints everything.
void term_follow_window_size();
// Sets up the colour pairs the terminal can show.
void term_setup_colours();
// Starts the key decoder with the locale's encoding, once.
void term_ready_decoder();
// Whether the user's locale is UTF-8.
bool term_locale_is_utf8();
// The next key of the key wait (see term_read_key) into k: 0; -1 when the terminal is gone for good.
int16_t term_next_key(bool editing, Key& k);
// As term_next_key (not editing), and also wakes when one of fds (at most four) is ready: 1 with their revents set.
int16_t term_next_key_or(struct pollfd* fds, int count, Key& k);
// Drops every key already typed: the bytes already here go through the decoder, their keys are dropped.
void term_drop_keys();
// Standard input in one-key mode without curses; false when it is no terminal.
bool term_plain_begin();
// Gives standard input back as term_plain_begin found it.
void term_plain_end();
// One key from standard input without curses into k: 0; -1 when the terminal is gone for good.
int16_t term_read_plain_key(Key& k);
