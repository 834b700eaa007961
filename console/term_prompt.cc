// The terminal layer's one-key reads without curses (the start-up prompt):
// standard input in one-key mode, read the way the screen reads it (no echo,
// no signal keys, bracketed paste on and mouse reports off), and given back
// as it was found after each key.
#include <unistd.h>

#include <cstring>

#include "console/term_shared.h"

// Standard input in one-key mode without curses, read the way the screen
// reads it. False when standard input is no terminal.
bool term_plain_begin() {
    struct termios old {};
    if (tcgetattr(0, &old) != 0) return false;
    // A signal during the wait must not leave the terminal without echo.
    term_shared.saved_modes[0] = old;
    term_shared.have_modes[0] = true;
    term_shared.have_modes[1] = false;
    term_shared.plain_raw = true;
    term_install_handlers();
    term_catch_wait_signals();
    struct termios& plain = term_shared.plain_modes;
    plain = old;
    plain.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    plain.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
    plain.c_cc[VMIN] = 1;
    plain.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &plain);
    term_input_modes_on();
    term_shared.restore_len = isatty(1)
                                  ? term_input_modes_off_seq(term_shared.restore_seq, sizeof term_shared.restore_seq)
                                  : 0;
    return true;
}

void term_plain_end() {
    term_input_modes_off();
    tcsetattr(0, TCSANOW, &term_shared.saved_modes[0]);
    term_shared.plain_raw = false;
    term_shared.have_modes[0] = false;
    term_release_wait_signals();
    term_remove_handlers();
}

// Keys from standard input without curses: one key press, without waiting for a whole line.
int16_t term_read_plain_key(Key& k) {
    bool tty = term_plain_begin();
    int16_t r = term_next_key(false, k);
    if (tty) term_plain_end();
    return r;
}
