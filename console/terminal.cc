// The terminal layer: the only code that includes curses. It shows the cell
// screen at the top left of the user's terminal before every key wait (curses
// sends only the cells that changed), decodes keys into PC key codes, maps code
// page 437 to Unicode or to line-drawing and ASCII, and always gives the
// terminal back as it found it.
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
#include <cstring>

#include "console/cells.h"
#include "console/console.h"

// Last: curses and terminfo define many short macro names.
#include <curses.h>
#include <term.h>

const char32_t CP437_UNICODE[256] = {
    // 0-31: the glyphs of the control codes (0 shows as a blank)
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 32-127: ASCII, and the house glyph for 127
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 128-255
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

int term_cp437_from_unicode(char32_t u) {
    if (u >= 32 && u <= 126) return static_cast<int>(u);
    for (int c = 128; c < 256; ++c)
        if (CP437_UNICODE[c] == u) return c;
    return -1;
}

int term_key_from_curses(int value, bool curses_key) {
    if (!curses_key) {
        if (value == 13 || value == 10) return 13;
        if (value == 8 || value == 127) return 8;
        // A NUL from the terminal (Ctrl-@) is the PC's extended key 3, so that
        // a lone 0 never stands for the first half of another key.
        if (value == 0) return TERM_EXT | 3;
        if (value > 0 && value < 256) return value;
        return -1;
    }
    switch (value) {
        case KEY_ENTER: return 13;
        case KEY_BACKSPACE: return 8;
        case KEY_UP: return TERM_EXT | 72;
        case KEY_DOWN: return TERM_EXT | 80;
        case KEY_LEFT: return TERM_EXT | 75;
        case KEY_RIGHT: return TERM_EXT | 77;
        case KEY_HOME: case KEY_A1: return TERM_EXT | 71;
        case KEY_END: case KEY_C1: return TERM_EXT | 79;
        case KEY_PPAGE: case KEY_A3: return TERM_EXT | 73;
        case KEY_NPAGE: case KEY_C3: return TERM_EXT | 81;
        case KEY_B2: return TERM_EXT | 76;
        case KEY_IC: return TERM_EXT | 82;
        case KEY_DC: return TERM_EXT | 83;
        case KEY_BTAB: return TERM_EXT | 15;
        case KEY_F(11): return TERM_EXT | 133;
        case KEY_F(12): return TERM_EXT | 134;
        default: break;
    }
    if (value >= KEY_F(1) && value <= KEY_F(10)) return TERM_EXT | (59 + value - KEY_F(1));
    return -1;
}

namespace {

enum class Colours { none, eight, sixteen };

constexpr int RESIZE_CHECK_MS = 200;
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

void restore_from_signal() {
    for (int fd = 0; fd < 2; ++fd)
        if (have_modes[fd]) tcsetattr(fd, TCSANOW, &saved_modes[fd]);
    size_t done = 0;
    while (done < restore_len) {
        ssize_t n = write(1, restore_seq + done, restore_len - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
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

chtype acs_glyph(uint8_t ch) {
    switch (ch) {
        case 179: case 186: return ACS_VLINE;
        case 196: case 205: return ACS_HLINE;
        case 218: case 201: case 213: case 214: return ACS_ULCORNER;
        case 191: case 187: case 184: case 183: return ACS_URCORNER;
        case 192: case 200: case 212: case 211: return ACS_LLCORNER;
        case 217: case 188: case 190: case 189: return ACS_LRCORNER;
        case 195: case 204: case 198: case 199: return ACS_LTEE;
        case 180: case 185: case 181: case 182: return ACS_RTEE;
        case 193: case 202: case 207: case 208: return ACS_BTEE;
        case 194: case 203: case 209: case 210: return ACS_TTEE;
        case 197: case 206: case 216: case 215: return ACS_PLUS;
        case 176: case 177: case 178: return ACS_CKBOARD;
        case 219: case 220: case 221: case 222: case 223: return ACS_BLOCK;
        case 248: return ACS_DEGREE;
        case 241: return ACS_PLMINUS;
        case 242: return ACS_GEQUAL;
        case 243: return ACS_LEQUAL;
        case 227: return ACS_PI;
        case 156: return ACS_STERLING;
        case 7: case 249: case 250: return ACS_BULLET;
        case 4: return ACS_DIAMOND;
        case 24: case 30: return ACS_UARROW;
        case 25: case 31: return ACS_DARROW;
        case 26: case 16: return ACS_RARROW;
        case 27: case 17: return ACS_LARROW;
        default: return 0;
    }
}

// Plain ASCII stand-ins for every code outside 32-126, where line drawing has none.
constexpr char ASCII_LOW[] = " oo***.o#o#mf!!*><|!PS-|^v><L-^v";
constexpr char ASCII_HIGH[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|+++++|++++++"
    "+++++++++++++=++"
    "++++++++++######"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";
static_assert(sizeof ASCII_LOW == 33 && sizeof ASCII_HIGH == 129, "one stand-in per code");

chtype narrow_glyph(uint8_t ch) {
    if (ch >= 32 && ch <= 126) return ch;
    if (chtype acs = acs_glyph(ch)) return acs;
    if (ch < 32) return static_cast<unsigned char>(ASCII_LOW[ch]);
    if (ch == 127) return '^';
    return static_cast<unsigned char>(ASCII_HIGH[ch - 128]);
}

// Follows the window's real size when curses missed its change: a resize
// signal that lands between two of curses' own checks, or a terminal that sends
// it before the new size is readable, would otherwise leave the screen wrong
// until the next resize. Sizes forced through LINES or COLUMNS are curses' own
// to keep.
void follow_window_size() {
    if (std::getenv("LINES") != nullptr || std::getenv("COLUMNS") != nullptr) return;
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    if (ws.ws_row == LINES && ws.ws_col == COLS) return;
    resize_term(ws.ws_row, ws.ws_col);
    need_full = true;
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

// Cursor, editing and function key sequences that terminals send whether or not
// their keypad is in application mode, added where the terminal's description
// leaves them out (a sequence the description already has is kept as it is).
void add_other_key_sequences() {
    static const struct {
        const char* seq;
        int key;
    } OTHERS[] = {
        {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},   {"\033[D", KEY_LEFT},
        {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},    {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},
        {"\033[H", KEY_HOME},   {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
        {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},   {"\033[8~", KEY_END},
        {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
        {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
        {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
        {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
        {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
        {"\033[Z", KEY_BTAB},   {"\033OM", KEY_ENTER},
    };
    for (const auto& o : OTHERS)
        if (key_defined(o.seq) == 0) define_key(o.seq, o.key);
}

// Keys from standard input without curses: one byte, without waiting for a whole line.
int read_plain_key() {
    struct termios old {};
    bool tty = tcgetattr(0, &old) == 0;
    if (tty) {
        // A signal during the wait must not leave the terminal without echo.
        saved_modes[0] = old;
        have_modes[0] = true;
        have_modes[1] = false;
        restore_len = 0;
        plain_raw = true;
        install_handlers();
        struct termios raw = old;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_iflag &= static_cast<tcflag_t>(~ICRNL);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    }
    unsigned char b = 0;
    ssize_t n;
    do {
        n = read(0, &b, 1);
    } while (n < 0 && errno == EINTR);
    if (tty) {
        tcsetattr(0, TCSANOW, &old);
        plain_raw = false;
        have_modes[0] = false;
        remove_handlers();
    }
    if (n != 1) return 13;
    int k = term_key_from_curses(b, false);
    return k < 0 ? 13 : k;
}

}  // namespace

bool term_attached() { return attached; }

void term_present() {
    if (!attached) return;
    if (LINES < CON_ROWS || COLS < CON_COLS) {
        present_too_small();
        need_full = true;
        return;
    }
    if (need_full || too_small) {
        // After a resize or the enlarge request: repaint everything.
        erase();
        clearok(curscr, TRUE);
        too_small = false;
        need_full = false;
    }
    for (int r = 0; r < CON_ROWS; ++r) present_row(r);
    move(con_screen.cursor_row, con_screen.cursor_col);
    refresh();
}

int term_read_key() {
    if (!attached) return read_plain_key();
    for (;;) {
        term_present();
        wint_t wch = 0;
        int r = get_wch(&wch);
        if (r == ERR) {
            // A timeout or an interrupted wait: look again (a resize that came just
            // before the wait shows up on the next round). Input that is gone for
            // good ends the program as a hangup would.
            struct pollfd p {0, POLLIN, 0};
            bool gone = poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (gone) {
                con_close();
                raise(SIGHUP);
                std::_Exit(1);
            }
            follow_window_size();
            continue;
        }
        int k;
        if (r == KEY_CODE_YES) {
            if (wch == KEY_RESIZE) {
                need_full = true;
                continue;
            }
            k = term_key_from_curses(static_cast<int>(wch), true);
        } else if (wch < 128 || !utf8) {
            k = term_key_from_curses(static_cast<int>(wch), false);
        } else {
            k = term_cp437_from_unicode(static_cast<char32_t>(wch));
        }
        // Keys typed while the window is too small to show the screen are dropped.
        if (k < 0 || too_small) continue;
        return k;
    }
}

int16_t con_open() {
    if (attached) return 0;
    if (!isatty(0) || !isatty(1)) return -1;
    setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (int fd = 0; fd < 2; ++fd) have_modes[fd] = tcgetattr(fd, &saved_modes[fd]) == 0;
    // Our handlers go in first, so that curses keeps its own (which exit without
    // our cleanup) out of the way.
    install_handlers();
    term_screen = newterm(nullptr, stdout, stdin);
    if (term_screen == nullptr) {
        remove_handlers();
        return -1;
    }
    set_term(term_screen);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(25);
    // Key waits wake up now and then: curses notices a window resize only when a
    // read starts, so one that arrives just before the wait would otherwise wait
    // for the next key.
    timeout(RESIZE_CHECK_MS);
    curs_set(1);
    setup_colours();
    add_other_key_sequences();
    restore_len = 0;
    append_cap("sgr0");
    append_cap("cnorm");
    append_cap("rmkx");
    append_cap("rmcup");
    too_small = false;
    need_full = true;
    attached = true;
    if (!exit_hook) {
        std::atexit(con_close);
        exit_hook = true;
    }
    return 0;
}

void con_close() {
    if (!attached) return;
    attached = false;
    endwin();
    delscreen(term_screen);
    term_screen = nullptr;
    for (int fd = 0; fd < 2; ++fd)
        if (have_modes[fd]) tcsetattr(fd, TCSANOW, &saved_modes[fd]);
    remove_handlers();
}
