// The terminal layer: the only code that includes curses. It shows the cell
// screen at the top left of the user's terminal before every key wait (curses
// sends only the cells that changed), feeds the bytes the terminal sends to the
// key decoder, shows code page 437 as Unicode or as line drawing and ASCII, and
// always gives the terminal back as it found it.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "console/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/cells.h"
#include "console/cp437.h"

// Last: curses and terminfo define many short macro names.
#include <curses.h>
#include <term.h>

namespace {

enum class Colours { none, eight, sixteen };

constexpr const char* ENLARGE = "Please enlarge the window to 80 x 25.";
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int N_SIGNALS = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];

SCREEN* term_screen = nullptr;
bool attached = false;
bool utf8 = false;
Colours colours = Colours::none;
bool too_small = false;
bool need_full = true;
bool exit_hook = false;
bool plain_raw = false;  // standard input is in one-key mode for a read without curses

// Bracketed paste: the terminal marks pasted text, so a paste is never taken
// for typed keys. Off again whenever the terminal is given back.
constexpr char PASTE_OFF[] = "\033[?2004l";
// Input modes while keys are read: bracketed paste on, and every mouse and
// focus report a program before this one may have left on switched off (X10
// clicks, normal, highlight, button-event and any-event tracking, focus events,
// and the UTF-8, SGR, urxvt and SGR-pixel report forms), so that a click sends
// nothing. Written when the screen opens and again after every suspension.
constexpr char INPUT_ON[] =
    "\033[?2004h"
    "\033[?9l\033[?1000l\033[?1001l\033[?1002l\033[?1003l\033[?1004l"
    "\033[?1005l\033[?1006l\033[?1015l\033[?1016l";

// Key input: the decoder, the bytes read but not yet fed to it, and when they came.
KeyDecoder decoder;
bool decoder_ready = false;
uint8_t in_bytes[256];
size_t in_len = 0;
size_t in_pos = 0;
long long in_time_ms = 0;

// Set by the signal handlers, acted on by the key wait. The resize, continue
// and suspend signals are blocked except while the key wait sleeps (ppoll
// unblocks them atomically), so one that arrives while the program draws is
// never missed, and the program never stops halfway through a drawing.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t suspend_asked = 0;
constexpr int WAIT_SIGNALS[] = {SIGWINCH, SIGCONT, SIGTSTP};
constexpr int N_WAIT_SIGNALS = sizeof WAIT_SIGNALS / sizeof WAIT_SIGNALS[0];
struct sigaction old_wait_actions[N_WAIT_SIGNALS];
bool wait_signals_caught = false;
sigset_t wait_mask;
sigset_t saved_mask;

// The terminal's signal keys are plain bytes while keys are read (no ISIG), so
// that a pasted control byte never acts and Ctrl-C and Ctrl-\ are keys. The
// terminal's own suspend key (Ctrl-Z) still suspends: the key wait stops the
// job itself. -1 when there is none, or when suspension is ignored here.
int suspend_key = -1;
// Standard input's one-key mode for a read without curses (the start-up prompt).
struct termios plain_modes;
// Sent after curses lets the terminal go on a terminal without an alternate
// screen: the cursor to the top left of the blank screen left behind.
bool alternate_screen = true;
char home_seq[64];
size_t home_len = 0;

// Saved for the restore from a signal handler, which may use only async-signal-safe calls.
struct termios saved_modes[2];
bool have_modes[2] = {false, false};
char restore_seq[512];
size_t restore_len = 0;
struct sigaction old_actions[N_SIGNALS];

// PC colour numbers order blue and red the other way round from curses.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void append_cap(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    size_t n = std::strlen(s);
    if (restore_len + n >= sizeof restore_seq) return;
    std::memcpy(restore_seq + restore_len, s, n);
    restore_len += n;
}

// Writes all n bytes to the terminal; only write(), so a signal handler may call it.
void write_raw(const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(1, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void restore_from_signal() {
    for (int fd = 0; fd < 2; ++fd)
        if (have_modes[fd]) tcsetattr(fd, TCSANOW, &saved_modes[fd]);
    write_raw(restore_seq, restore_len);
}

void on_fatal_signal(int sig) {
    if (attached || plain_raw) restore_from_signal();
    attached = false;
    plain_raw = false;
    // Die of the same signal, as the program would have without this handler.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void install_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int i = 0; i < N_SIGNALS; ++i) sigaction(FATAL_SIGNALS[i], &sa, &old_actions[i]);
}

void remove_handlers() {
    for (int i = 0; i < N_SIGNALS; ++i) sigaction(FATAL_SIGNALS[i], &old_actions[i], nullptr);
}

void on_wait_signal(int sig) {
    if (sig == SIGWINCH) {
        resized = 1;
    } else if (sig == SIGCONT) {
        resumed = 1;
    } else {
        suspend_asked = 1;
    }
}

// The suspend key of the modes the terminal was found in, when the decoder gives it as a key of its own.
int terminal_suspend_key() {
    if (!have_modes[0]) return -1;
    int c = saved_modes[0].c_cc[VSUSP];
    if (c == _POSIX_VDISABLE || c < 1 || c > 31) return -1;
    if (c == 8 || c == 10 || c == 12 || c == 13 || c == 27) return -1;  // those bytes are other keys
    return c;
}

// Catches the resize, continue and suspend signals and blocks them outside the
// key wait. A suspend signal that was ignored when the program started stays
// ignored, and the suspend key then does nothing.
void catch_wait_signals() {
    if (wait_signals_caught) return;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_wait_signal;
    sigset_t block;
    sigemptyset(&block);
    bool suspend_ignored = false;
    for (int i = 0; i < N_WAIT_SIGNALS; ++i) {
        sigaction(WAIT_SIGNALS[i], nullptr, &old_wait_actions[i]);
        if (WAIT_SIGNALS[i] == SIGTSTP && old_wait_actions[i].sa_handler == SIG_IGN) {
            suspend_ignored = true;
            continue;
        }
        sigaction(WAIT_SIGNALS[i], &sa, nullptr);
        sigaddset(&block, WAIT_SIGNALS[i]);
    }
    sigprocmask(SIG_BLOCK, &block, &saved_mask);
    wait_mask = saved_mask;
    for (int s : WAIT_SIGNALS) sigdelset(&wait_mask, s);
    resized = 0;
    resumed = 0;
    suspend_asked = 0;
    suspend_key = suspend_ignored ? -1 : terminal_suspend_key();
    wait_signals_caught = true;
}

void release_wait_signals() {
    if (!wait_signals_caught) return;
    wait_signals_caught = false;
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    for (int i = 0; i < N_WAIT_SIGNALS; ++i) sigaction(WAIT_SIGNALS[i], &old_wait_actions[i], nullptr);
}

// The colour pair and extra attributes for a cell attribute byte.
void cell_style(uint8_t attr, short* pair, attr_t* extra) {
    int fg = attr & 15;
    int bg = (attr >> 4) & 7;
    *pair = 0;
    *extra = A_NORMAL;
    switch (colours) {
        case Colours::sixteen:
            *pair = static_cast<short>(1 + bg * 16 + fg);
            break;
        case Colours::eight:
            // Bright foregrounds through bold. Pair 0 cannot be set, so black
            // and dark grey on black borrow the light grey pair.
            *pair = static_cast<short>(bg * 8 + (fg & 7));
            if (*pair == 0) {
                *pair = 7;  // dark grey on black as light grey; black on black is blanked
            } else if (fg >= 8) {
                *extra |= A_BOLD;
            }
            break;
        case Colours::none:
            if (fg >= 8) *extra |= A_BOLD;
            if (bg != 0) *extra |= A_REVERSE;
            break;
    }
}

// Black on black shows nothing on an 8-colour terminal; dark grey on black shows light grey.
bool invisible_on_eight(uint8_t attr) { return colours == Colours::eight && (attr & 0x7F) == 0x00; }

chtype acs_glyph(Cp437Shape shape) {
    switch (shape) {
        case SHAPE_VLINE: return ACS_VLINE;
        case SHAPE_HLINE: return ACS_HLINE;
        case SHAPE_ULCORNER: return ACS_ULCORNER;
        case SHAPE_URCORNER: return ACS_URCORNER;
        case SHAPE_LLCORNER: return ACS_LLCORNER;
        case SHAPE_LRCORNER: return ACS_LRCORNER;
        case SHAPE_LTEE: return ACS_LTEE;
        case SHAPE_RTEE: return ACS_RTEE;
        case SHAPE_BTEE: return ACS_BTEE;
        case SHAPE_TTEE: return ACS_TTEE;
        case SHAPE_PLUS: return ACS_PLUS;
        case SHAPE_CHECKERBOARD: return ACS_CKBOARD;
        case SHAPE_BLOCK: return ACS_BLOCK;
        case SHAPE_DEGREE: return ACS_DEGREE;
        case SHAPE_PLMINUS: return ACS_PLMINUS;
        case SHAPE_GEQUAL: return ACS_GEQUAL;
        case SHAPE_LEQUAL: return ACS_LEQUAL;
        case SHAPE_PI: return ACS_PI;
        case SHAPE_STERLING: return ACS_STERLING;
        case SHAPE_BULLET: return ACS_BULLET;
        case SHAPE_DIAMOND: return ACS_DIAMOND;
        case SHAPE_UARROW: return ACS_UARROW;
        case SHAPE_DARROW: return ACS_DARROW;
        case SHAPE_RARROW: return ACS_RARROW;
        case SHAPE_LARROW: return ACS_LARROW;
        case SHAPE_NONE: return 0;
    }
    return 0;
}

chtype narrow_glyph(uint8_t ch) {
    if (ch >= 32 && ch <= 126) return ch;
    if (chtype acs = acs_glyph(cp437_shape(ch))) return acs;
    return static_cast<unsigned char>(cp437_ascii(ch));
}

// Takes the window's size after a resize signal; the next present repaints
// everything. Sizes forced through LINES or COLUMNS are curses' own to keep.
void follow_window_size() {
    need_full = true;
    if (std::getenv("LINES") != nullptr || std::getenv("COLUMNS") != nullptr) return;
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    if (ws.ws_row == LINES && ws.ws_col == COLS) return;
    resize_term(ws.ws_row, ws.ws_col);
}

void present_too_small() {
    if (!too_small) {
        erase();
        mvaddnstr(0, 0, ENLARGE, COLS);
        too_small = true;
    }
    int col = static_cast<int>(std::strlen(ENLARGE));
    move(0, col < COLS ? col : COLS - 1);
    refresh();
}

void present_row(int r) {
    const ConCell* row = con_screen.cell[r];
    if (utf8) {
        cchar_t line[CON_COLS];
        for (int c = 0; c < CON_COLS; ++c) {
            short pair;
            attr_t extra;
            cell_style(row[c].attr, &pair, &extra);
            wchar_t wc[2] = {static_cast<wchar_t>(CP437_UNICODE[row[c].ch]), 0};
            if (invisible_on_eight(row[c].attr)) wc[0] = L' ';
            setcchar(&line[c], wc, extra, pair, nullptr);
        }
        mvadd_wchnstr(r, 0, line, CON_COLS);
    } else {
        chtype line[CON_COLS + 1];
        for (int c = 0; c < CON_COLS; ++c) {
            short pair;
            attr_t extra;
            cell_style(row[c].attr, &pair, &extra);
            chtype g = invisible_on_eight(row[c].attr) ? ' ' : narrow_glyph(row[c].ch);
            line[c] = g | extra | COLOR_PAIR(pair);
        }
        line[CON_COLS] = 0;
        mvaddchnstr(r, 0, line, CON_COLS);
    }
}

void setup_colours() {
    colours = Colours::none;
    if (!has_colors() || start_color() == ERR) return;
    // Every cell of the screen has a pair of its own colours; pair 0 stays the
    // terminal's own default, which is what curses returns to after each update
    // (cheaper than setting light grey on black again every time).
    use_default_colors();
    if (COLORS >= 16 && COLOR_PAIRS >= 1 + 16 * 8) {
        colours = Colours::sixteen;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg) {
                short cfg = static_cast<short>(PC_TO_CURSES[fg & 7] + (fg >= 8 ? 8 : 0));
                init_pair(static_cast<short>(1 + bg * 16 + fg), cfg, PC_TO_CURSES[bg]);
            }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        colours = Colours::eight;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (bg * 8 + fg != 0) init_pair(static_cast<short>(bg * 8 + fg), PC_TO_CURSES[fg], PC_TO_CURSES[bg]);
    }
}

long long now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Input that is gone for good (the terminal closed) ends the program as a hangup would.
[[noreturn]] void input_gone() {
    term_close();
    if (plain_raw) restore_from_signal();
    raise(SIGHUP);
    std::_Exit(1);
}

enum Fill { FILLED, TIMED_OUT, INTERRUPTED, END_OF_INPUT };

// Sleeps until input, a signal or timeout_ms (-1: no limit), and reads what is there.
Fill fill_input(int timeout_ms) {
    struct pollfd p {0, POLLIN, 0};
    struct timespec ts {};
    struct timespec* limit = nullptr;
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
        limit = &ts;
    }
    int r = ppoll(&p, 1, limit, wait_signals_caught ? &wait_mask : nullptr);
    if (r < 0) {
        if (errno == EINTR) return INTERRUPTED;
        input_gone();
    }
    if (r == 0) return TIMED_OUT;
    ssize_t n = read(0, in_bytes, sizeof in_bytes);
    if (n > 0) {
        in_len = static_cast<size_t>(n);
        in_pos = 0;
        in_time_ms = now_ms();
        return FILLED;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return INTERRUPTED;
    if (!attached) return END_OF_INPUT;
    input_gone();
}

// Whether the user's locale is UTF-8 (its characters are read and shown as such).
bool locale_is_utf8() {
    setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The decoder starts once, with the locale's encoding, at the first key read,
// whether the screen is open by then or not.
void ready_decoder() {
    if (!decoder_ready) {
        keys_start(decoder, locale_is_utf8());
        decoder_ready = true;
    }
}

// Writes the input modes, only to a terminal.
void input_modes_on() {
    if (isatty(1)) write_raw(INPUT_ON, sizeof INPUT_ON - 1);
}

// Stops the whole job as the terminal's suspend key would, with the terminal
// given back as it was found first; returns once the job is continued.
void suspend_now() {
    if (attached) endwin();  // the next refresh brings the program's modes and screen back
    if (isatty(1)) write_raw(PASTE_OFF, sizeof PASTE_OFF - 1);
    for (int fd = 0; fd < 2; ++fd)
        if (have_modes[fd]) tcsetattr(fd, TCSANOW, &saved_modes[fd]);
    struct sigaction dfl {};
    struct sigaction ours {};
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t tstp, before;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &before);
    // The signal goes to the whole process group, as the terminal sends it:
    // a shell script that started the program stops with it. A group that no
    // shell controls (orphaned) is not stopped, and the screen simply comes back.
    kill(0, SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    // The continue signal is still pending (blocked): take it here, the return is handled now.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    struct timespec none {};
    while (sigtimedwait(&cont, nullptr, &none) > 0) {
    }
    resumed = 1;
}

// Acts on a suspension, a return from one, or a resize before the screen is shown again.
void follow_signals() {
    if (suspend_asked) {
        suspend_asked = 0;
        suspend_now();
    }
    if (resumed) {
        resumed = 0;
        // The shell, or a program run while this one was stopped, may have
        // changed the modes, turned bracketed paste off or mouse reports on.
        if (attached) {
            reset_prog_mode();
            follow_window_size();
        } else if (plain_raw) {
            tcsetattr(0, TCSANOW, &plain_modes);
        }
        input_modes_on();
    }
    if (resized) {
        resized = 0;
        if (attached) follow_window_size();
    }
}

// The next key: feeds the decoder the bytes that are there, sleeps for more
// only as long as an unfinished code needs, and otherwise until input or a signal.
int next_key(bool editing) {
    ready_decoder();
    for (;;) {
        int k = keys_next(decoder);
        if (k >= 0) {
            if (k == suspend_key) {
                suspend_now();
                continue;
            }
            if (k == TERM_REPAINT) {
                need_full = true;
                continue;
            }
            if (k & TERM_PASTED) {
                if (!editing) continue;
                k &= 0xFF;
            }
            // Keys typed while the window is too small to show the screen are dropped.
            if (attached && too_small) continue;
            return k;
        }
        if (in_pos < in_len) {
            keys_feed(decoder, in_bytes[in_pos++]);
            continue;
        }
        follow_signals();
        if (attached) term_present();
        int wait = keys_wait_ms(decoder);
        if (wait >= 0) {
            long long left = wait - (now_ms() - in_time_ms);
            wait = left < 0 ? 0 : static_cast<int>(left);
        }
        switch (fill_input(wait)) {
            case TIMED_OUT: keys_settle(decoder); break;
            case END_OF_INPUT: return 13;
            default: break;
        }
    }
}

// Standard input in one-key mode without curses, read the way the screen
// reads it: no echo, no signal keys, bracketed paste on and mouse reports off.
// False when standard input is no terminal.
bool plain_begin() {
    struct termios old {};
    if (tcgetattr(0, &old) != 0) return false;
    // A signal during the wait must not leave the terminal without echo.
    saved_modes[0] = old;
    have_modes[0] = true;
    have_modes[1] = false;
    std::memcpy(restore_seq, PASTE_OFF, sizeof PASTE_OFF - 1);
    restore_len = isatty(1) ? sizeof PASTE_OFF - 1 : 0;
    plain_raw = true;
    install_handlers();
    catch_wait_signals();
    plain_modes = old;
    plain_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    plain_modes.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
    plain_modes.c_cc[VMIN] = 1;
    plain_modes.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &plain_modes);
    input_modes_on();
    return true;
}

// Gives standard input back as plain_begin found it.
void plain_end() {
    if (restore_len > 0) write_raw(PASTE_OFF, sizeof PASTE_OFF - 1);
    tcsetattr(0, TCSANOW, &saved_modes[0]);
    plain_raw = false;
    have_modes[0] = false;
    release_wait_signals();
    remove_handlers();
}

// Keys from standard input without curses: one key press, without waiting for a whole line.
int read_plain_key() {
    bool tty = plain_begin();
    int k = next_key(false);
    if (tty) plain_end();
    return k;
}

// A TERM value as it may be shown: printable ASCII, the rest as '?'.
void shown_term(const char* term, char* out, size_t size) {
    size_t i = 0;
    for (; term[i] != '\0' && i + 1 < size; ++i) out[i] = term[i] > 32 && term[i] < 127 ? term[i] : '?';
    out[i] = '\0';
}

}  // namespace

void term_present() {
    if (!attached) return;
    if (LINES < CON_ROWS || COLS < CON_COLS) {
        present_too_small();
        need_full = true;
        return;
    }
    if (need_full || too_small) {
        // After a resize, the enlarge request or Ctrl-L: repaint everything.
        erase();
        clearok(curscr, TRUE);
        too_small = false;
        need_full = false;
    }
    for (int r = 0; r < CON_ROWS; ++r) present_row(r);
    move(con_screen.cursor_row, con_screen.cursor_col);
    refresh();
}

int term_read_key(bool editing) {
    if (!attached) return read_plain_key();
    return next_key(editing);
}

void term_drop_typeahead() {
    ready_decoder();
    bool plain = !attached && plain_begin();
    // Nothing is shown here: a key that comes once the question is on the
    // screen must not be taken for one typed before it. Every byte already
    // here goes through the decoder, so that a code half read is still known
    // as one when its rest comes; the keys are dropped.
    for (;;) {
        while (keys_next(decoder) >= 0) {
        }
        if (in_pos < in_len) {
            keys_feed(decoder, in_bytes[in_pos++]);
            continue;
        }
        if (fill_input(0) != FILLED) break;
    }
    if (plain) plain_end();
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
    if (attached) return 0;
    if (!isatty(0) || !isatty(1)) return -1;
    utf8 = locale_is_utf8();
    for (int fd = 0; fd < 2; ++fd) have_modes[fd] = tcgetattr(fd, &saved_modes[fd]) == 0;
    // Our handlers go in first, so that curses keeps its own (which exit without
    // our cleanup, notice a resize only when a read starts, or stop the program
    // from inside a signal handler) out of the way.
    install_handlers();
    catch_wait_signals();

    term_screen = newterm(nullptr, stdout, stdin);
    if (term_screen == nullptr) {
        release_wait_signals();
        remove_handlers();
        return -1;
    }
    set_term(term_screen);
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
    curs_set(1);
    setup_colours();
    restore_len = 0;
    std::memcpy(restore_seq, PASTE_OFF, sizeof PASTE_OFF - 1);
    restore_len = sizeof PASTE_OFF - 1;
    append_cap("sgr0");
    append_cap("cnorm");
    append_cap("rmcup");
    home_len = 0;
    char* smcup = tigetstr("smcup");
    alternate_screen = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && smcup[0] != '\0';
    if (!alternate_screen) {
        char* home = tigetstr("home");
        if (home == nullptr || home == reinterpret_cast<char*>(-1)) home = nullptr;
        if (home != nullptr && std::strlen(home) < sizeof home_seq) {
            home_len = std::strlen(home);
            std::memcpy(home_seq, home, home_len);
        }
    }
    input_modes_on();
    ready_decoder();
    too_small = false;
    need_full = true;
    attached = true;
    if (!exit_hook) {
        std::atexit(term_close);
        exit_hook = true;
    }
    return 0;
}

void term_close() {
    if (!attached) return;
    // Without an alternate screen, what the program last drew stays on the
    // terminal: show it (after the quit pause, the blank screen) before leaving.
    bool no_alternate = !alternate_screen;
    if (no_alternate) term_present();
    attached = false;
    endwin();
    delscreen(term_screen);
    term_screen = nullptr;
    write_raw(PASTE_OFF, sizeof PASTE_OFF - 1);
    // curses leaves the cursor on the bottom row; the blank screen has it at the top left.
    if (no_alternate) write_raw(home_seq, home_len);
    for (int fd = 0; fd < 2; ++fd)
        if (have_modes[fd]) tcsetattr(fd, TCSANOW, &saved_modes[fd]);
    release_wait_signals();
    remove_handlers();
}
