// The terminal layer's opening and closing: starts curses on standard input
// and output with the modes the screen needs, and always gives the terminal
// back as it found it. The other jobs of the layer have files of their own
// (term_shared.h names them); only these files include curses.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "console/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cells.h"
#include "console/term_shared.h"

// Last: curses and terminfo define many short macro names.
#include <curses.h>
#include <term.h>

TermShared term_shared = [] {
    TermShared s{};
    s.need_full = true;
    s.suspend_key = -1;
    return s;
}();

namespace {

SCREEN* term_screen = nullptr;
bool exit_hook = false;

// Sent after curses lets the terminal go on a terminal without an alternate
// screen: the cursor to the top left of the blank screen left behind.
char home_seq[64];
size_t home_len = 0;

void append_restore(const char* s, size_t n) {
    if (term_shared.restore_len + n >= sizeof term_shared.restore_seq) return;
    std::memcpy(term_shared.restore_seq + term_shared.restore_len, s, n);
    term_shared.restore_len += n;
}

// A terminfo string, or nullptr when the terminal has none.
const char* cap(const char* name) {
    char* s = tigetstr(name);
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void append_cap(const char* name) {
    if (const char* s = cap(name)) append_restore(s, std::strlen(s));
}

// What shows the cursor: only the showing part of cnorm (ESC [ ? 25 h where it
// has one), so that the user's cursor shape and blink stay as they were.
char show_cursor[32];
size_t show_cursor_len = 0;

void find_show_cursor() {
    static constexpr char SHOW[] = "\033[?25h";
    const char* cnorm = cap("cnorm");
    const char* s = cnorm == nullptr ? nullptr : std::strstr(cnorm, SHOW);
    size_t n = s != nullptr ? sizeof SHOW - 1 : cnorm != nullptr ? std::strlen(cnorm) : 0;
    if (s == nullptr) s = cnorm;
    show_cursor_len = n < sizeof show_cursor ? n : 0;
    if (show_cursor_len > 0) std::memcpy(show_cursor, s, show_cursor_len);
}

// A TERM value as it may be shown: printable ASCII, the rest as '?'.
void shown_term(const char* term, char* out, size_t size) {
    size_t i = 0;
    for (; term[i] != '\0' && i + 1 < size; ++i) out[i] = term[i] > 32 && term[i] < 127 ? term[i] : '?';
    out[i] = '\0';
}

// Input that is gone for good (the terminal closed) ends the program as a hangup would.
[[noreturn]] void input_gone() {
    term_close();
    if (term_shared.plain_raw) term_restore_from_signal();
    raise(SIGHUP);
    std::_Exit(1);
}

}  // namespace

Key term_read_key(bool editing) {
    Key k{KEY_CHAR, 13, 0};
    int16_t r = term_shared.attached ? term_next_key(editing, k) : term_read_plain_key(k);
    if (r != 0) input_gone();
    return k;
}

bool term_read_key_or(struct pollfd* fds, int count, Key& key) {
    if (!term_shared.attached) {
        // No screen to read keys from: only the descriptors are waited for.
        while (poll(fds, static_cast<nfds_t>(count), -1) < 0 && errno == EINTR) {
        }
        return true;
    }
    int16_t r = term_next_key_or(fds, count, key);
    if (r < 0) input_gone();
    return r == 1;
}

void term_keys_in_any_window(bool on) { term_shared.any_window_keys = on; }

void term_drop_typeahead() {
    bool plain = !term_shared.attached && term_plain_begin();
    term_drop_keys();
    if (plain) term_plain_end();
}

int16_t term_usable(char* why, size_t size) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') {
        std::snprintf(why, size, "Hearthold cannot draw its screen: TERM is not set.");
        return -1;
    }
    char name[64];
    shown_term(term, name, sizeof name);
    int err = 0;
    if (setupterm(term, 1, &err) != OK) {
        std::snprintf(why, size, "Hearthold cannot draw its screen: TERM=%s is not known here.", name);
        return -1;
    }
    char* cup = tigetstr("cup");
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1) && tigetflag("hc") <= 0 &&
                       tigetflag("gn") <= 0;
    del_curterm(cur_term);
    if (!addressable) {
        std::snprintf(why, size, "Hearthold cannot draw its screen: TERM=%s has no cursor addressing.", name);
        return -1;
    }
    return 0;
}

int16_t term_open() {
    if (term_shared.attached) return 0;
    if (!isatty(0) || !isatty(1)) return -1;
    term_shared.utf8 = term_locale_is_utf8();
    for (int fd = 0; fd < 2; ++fd) term_shared.have_modes[fd] = tcgetattr(fd, &term_shared.saved_modes[fd]) == 0;
    // Our handlers go in first, so that curses keeps its own (which exit without
    // our cleanup, notice a resize only when a read starts, or stop the program
    // from inside a signal handler) out of the way.
    term_install_handlers();
    term_catch_wait_signals();

    // The window's own size, whatever LINES and COLUMNS say (they are used only
    // where the system knows no size for the terminal).
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        use_env(FALSE);
        use_tioctl(TRUE);
    }
    term_screen = newterm(nullptr, stdout, stdin);
    if (term_screen == nullptr) {
        term_release_wait_signals();
        term_remove_handlers();
        return -1;
    }
    set_term(term_screen);
    // The program defines no colours, so it never resets the terminal's palette:
    // curses sends "original colours" when it takes the screen back after a
    // suspension, which would undo a palette the user's theme set. The string
    // is emptied where curses itself reads it (its own copy of the description).
    if (char* oc = tigetstr("oc"); oc != nullptr && oc != reinterpret_cast<char*>(-1)) oc[0] = '\0';
    // No line editing, no echo and no signal keys: Ctrl-C and Ctrl-\ are keys,
    // a pasted control byte is only a byte, and the key wait stops the program
    // itself for the suspend key.
    raw();
    noecho();
    nonl();
    // Every update is drawn whole before the key wait: curses would otherwise
    // stop halfway when a key is already waiting.
    typeahead(-1);
    // Ctrl-S and Ctrl-Q are keys, not flow control, while the screen is open.
    struct termios modes {};
    if (tcgetattr(0, &modes) == 0) {
        modes.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
        modes.c_lflag &= static_cast<tcflag_t>(~(ISIG | IEXTEN));
        tcsetattr(0, TCSANOW, &modes);
        def_prog_mode();
    }
    // The cursor is shown by its showing part alone (curses' own cursor call
    // would send all of cnorm, which resets the user's shape and blink).
    find_show_cursor();
    term_write_raw(show_cursor, show_cursor_len);
    term_setup_colours();
    home_len = 0;
    const char* smcup = cap("smcup");
    term_shared.alternate = smcup != nullptr && smcup[0] != '\0';
    term_shared.enter_alternate_len = 0;
    if (term_shared.alternate && std::strlen(smcup) < sizeof term_shared.enter_alternate) {
        term_shared.enter_alternate_len = std::strlen(smcup);
        std::memcpy(term_shared.enter_alternate, smcup, term_shared.enter_alternate_len);
    }
    // Every cell of a new screen is written as it is: never slid along its row
    // by inserting or deleting characters (a screen reader that speaks what is
    // written would miss what was slid).
    idcok(stdscr, FALSE);
    if (!term_shared.alternate) {
        char* home = tigetstr("home");
        if (home == nullptr || home == reinterpret_cast<char*>(-1)) home = nullptr;
        if (home != nullptr && std::strlen(home) < sizeof home_seq) {
            home_len = std::strlen(home);
            std::memcpy(home_seq, home, home_len);
        }
    }
    term_shared.attached = true;
    // The input modes go to the screen where keys are read: curses may switch
    // to the alternate screen only at its first update, so switch now (again).
    if (term_shared.alternate) term_write_raw(term_shared.enter_alternate, term_shared.enter_alternate_len);
    term_input_modes_on();
    term_shared.restore_len = term_input_modes_off_seq(term_shared.restore_seq, sizeof term_shared.restore_seq);
    append_cap("sgr0");
    append_restore(show_cursor, show_cursor_len);
    append_cap("rmcup");
    term_ready_decoder();
    term_shared.too_small = false;
    term_shared.need_full = true;
    if (!exit_hook) {
        std::atexit(term_close);
        exit_hook = true;
    }
    return 0;
}

void term_close() {
    if (!term_shared.attached) return;
    // Without an alternate screen, what the program last drew stays on the
    // terminal: show it (after the quit pause, the blank screen) before leaving.
    bool no_alternate = !term_shared.alternate;
    if (no_alternate && (LINES < CON_ROWS || COLS < CON_COLS)) {
        // A window too small for the screen is left blank, not asking to be enlarged.
        erase();
        refresh();
    } else if (no_alternate) {
        term_present();
    }
    term_shared.attached = false;
    endwin();
    delscreen(term_screen);
    term_screen = nullptr;
    term_input_modes_off();
    term_write_raw(show_cursor, show_cursor_len);
    // curses leaves the cursor on the bottom row; the blank screen has it at the top left.
    if (no_alternate) term_write_raw(home_seq, home_len);
    for (int fd = 0; fd < 2; ++fd)
        if (term_shared.have_modes[fd]) tcsetattr(fd, TCSANOW, &term_shared.saved_modes[fd]);
    term_release_wait_signals();
    term_remove_handlers();
}
