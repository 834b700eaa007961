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
#include <cstdio>
#include <cstring>
#include <ctime>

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

// Key decoding. A key press arrives as one byte, a UTF-8 character, or an
// escape code: ESC [ (CSI) or ESC O (SS3), parameter bytes 0x30-0x3F,
// intermediate bytes 0x20-0x2F and one final byte 0x40-0x7E, optionally after
// an extra ESC when Alt is held. The grammar finds where every code ends, so a
// code the program does not know is dropped whole, whatever the terminal type.

namespace {

enum DecoderState : uint8_t {
    GROUND,   // between keys
    ESCAPE,   // after ESC (and after ESC ESC when alt is set)
    CSI,      // after ESC [
    SS3,      // after ESC O
    LINUX_F,  // after ESC [ [ (the Linux console's F1-F5)
    UTF8,     // inside a UTF-8 character
};

// Named keys before the PC code is chosen.
enum NamedKey { K_NONE, K_UP, K_DOWN, K_LEFT, K_RIGHT, K_HOME, K_END, K_PGUP, K_PGDN, K_INS, K_DEL, K_BEGIN, K_BTAB,
                K_F1 };  // K_F1 + n - 1 is Fn, up to F12

constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;

// PC codes of the cursor and editing keys: plain (and with Shift), with Ctrl, with Alt.
struct PcCodes {
    int plain, ctrl, alt;
};
constexpr PcCodes NAV_CODES[] = {
    {0, 0, 0},        // K_NONE
    {72, 141, 152},   // K_UP
    {80, 145, 160},   // K_DOWN
    {75, 115, 155},   // K_LEFT
    {77, 116, 157},   // K_RIGHT
    {71, 119, 151},   // K_HOME
    {79, 117, 159},   // K_END
    {73, 132, 153},   // K_PGUP
    {81, 118, 161},   // K_PGDN
    {82, 146, 162},   // K_INS
    {83, 147, 163},   // K_DEL
    {76, 143, 0},     // K_BEGIN (the keypad's middle key)
    {15, 0, 0},       // K_BTAB (Shift-Tab)
};

// PC codes of Alt with a letter a-z, and with 1-9, 0, '-' and '='.
constexpr uint8_t ALT_LETTER[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Second codes that are also answers somewhere in the program: a digit the
// main menu picks, or B, D, E, Y in either case. A menu takes the second code of
// an extended key as its next pick, so a key with such a code would answer for
// the user (F10 is 68, 'D'); such keys give nothing.
bool answers_for_user(int scan) {
    return (scan >= '0' && scan <= '9') || std::strchr("BbDdEeYy", scan) != nullptr;
}

void emit(KeyDecoder& d, int key) {
    if (d.out_count < sizeof d.out / sizeof d.out[0]) d.out[d.out_count++] = key;
}

void emit_ext(KeyDecoder& d, int scan) {
    if (scan > 0 && scan < 256 && !answers_for_user(scan)) emit(d, TERM_EXT | scan);
}

// One byte outside any code, typed or pasted.
void emit_byte(KeyDecoder& d, uint8_t b) {
    if (d.paste) {
        if (b >= 32 && b != 127) emit(d, TERM_PASTED | b);  // line ends and controls are dropped
        return;
    }
    switch (b) {
        case 13: case 10: emit(d, 13); return;
        case 8: case 127: emit(d, 8); return;
        case 12: emit(d, TERM_REPAINT); return;
        // A NUL (Ctrl-@) is the PC's extended key 3, so that a lone 0 never
        // stands for the first half of another key.
        case 0: emit(d, TERM_EXT | 3); return;
        default: emit(d, b); return;
    }
}

// A named key with its modifiers, as a PC key or nothing.
void emit_named(KeyDecoder& d, int key, int mods) {
    if (d.paste || key == K_NONE) return;
    if (key >= K_F1) {
        int n = key - K_F1;  // 0-11
        static constexpr int BASE[4][2] = {{59, 133}, {84, 135}, {94, 137}, {104, 139}};
        int row;
        switch (mods) {
            case 0: row = 0; break;
            case MOD_SHIFT: row = 1; break;
            case MOD_CTRL: row = 2; break;
            case MOD_ALT: row = 3; break;
            default: return;  // the PC has no code for two modifiers at once
        }
        emit_ext(d, n < 10 ? BASE[row][0] + n : BASE[row][1] + (n - 10));
        return;
    }
    const PcCodes& c = NAV_CODES[key];
    switch (mods) {
        case 0: case MOD_SHIFT: emit_ext(d, c.plain); return;
        case MOD_CTRL: emit_ext(d, c.ctrl); return;
        case MOD_ALT: emit_ext(d, c.alt); return;
        default: return;
    }
}

// ESC and one more byte (Alt with that key), as a PC key or nothing.
void emit_alt(KeyDecoder& d, uint8_t b) {
    if (d.paste) return;
    if (b >= 'a' && b <= 'z') return emit_ext(d, ALT_LETTER[b - 'a']);
    if (b >= 'A' && b <= 'Z') return emit_ext(d, ALT_LETTER[b - 'A']);
    if (b >= '1' && b <= '9') return emit_ext(d, 120 + (b - '1'));
    if (b == '0') return emit_ext(d, 129);
    if (b == '-') return emit_ext(d, 130);
    if (b == '=') return emit_ext(d, 131);
}

// The numbers of a code's parameters ("1;5" gives 1 and 5); missing ones are 0.
void read_params(const KeyDecoder& d, int* first, int* second) {
    *first = 0;
    *second = 0;
    int* at = first;
    for (int i = 1; i + 1 < d.len; ++i) {  // seq[0] is '[' or 'O', the last byte the final
        uint8_t b = d.seq[i];
        if (b >= '0' && b <= '9') {
            if (*at < 10000) *at = *at * 10 + (b - '0');
        } else if (b == ';' && at == first) {
            at = second;
        } else {
            *first = -1;  // other parameter bytes (private codes, sub-parameters): unknown
            return;
        }
    }
}

// Modifier bits from a code's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...).
int mods_from_param(int p) { return p >= 2 && p <= 16 ? (p - 1) & 7 : (p <= 1 ? 0 : -1); }

int key_from_final(uint8_t f) {
    switch (f) {
        case 'A': return K_UP;
        case 'B': return K_DOWN;
        case 'C': return K_RIGHT;
        case 'D': return K_LEFT;
        case 'H': return K_HOME;
        case 'F': return K_END;
        case 'E': return K_BEGIN;
        case 'P': return K_F1;
        case 'Q': return K_F1 + 1;
        case 'R': return K_F1 + 2;
        case 'S': return K_F1 + 3;
        default: return K_NONE;
    }
}

int key_from_tilde(int n) {
    switch (n) {
        case 1: case 7: return K_HOME;
        case 2: return K_INS;
        case 3: return K_DEL;
        case 4: case 8: return K_END;
        case 5: return K_PGUP;
        case 6: return K_PGDN;
        case 11: case 12: case 13: case 14: case 15: return K_F1 + (n - 11);
        case 17: case 18: case 19: case 20: case 21: return K_F1 + 5 + (n - 17);
        case 23: case 24: return K_F1 + 10 + (n - 23);
        default: return K_NONE;
    }
}

// A whole CSI code: ESC [ params final.
void finish_csi(KeyDecoder& d, int extra_mods) {
    uint8_t f = d.seq[d.len - 1];
    int a, b;
    read_params(d, &a, &b);
    if (a < 0) return;
    if (f == '~' || f == '^' || f == '@') {
        // Editing and function keys by number; xterm gives the modifiers as a
        // second parameter, rxvt in the final byte (^ Ctrl, @ Ctrl and Shift).
        if (a == 200 && f == '~' && b == 0) { d.paste = true; return; }
        if (a == 201 && f == '~' && b == 0) { d.paste = false; return; }
        int mods = mods_from_param(b);
        if (f == '^') mods |= MOD_CTRL;
        if (f == '@') mods |= MOD_CTRL | MOD_SHIFT;
        if (mods >= 0) emit_named(d, key_from_tilde(a), mods | extra_mods);
        return;
    }
    if (f == 'Z' && a <= 1 && b == 0) return emit_named(d, K_BTAB, extra_mods);
    if (f >= 'a' && f <= 'd' && a == 0) {  // rxvt's Shift with a cursor key
        static constexpr int ARROWS[] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};
        return emit_named(d, ARROWS[f - 'a'], MOD_SHIFT | extra_mods);
    }
    int key = key_from_final(f);
    // Cursor keys come as ESC [ A or, with modifiers, ESC [ 1 ; m A.
    if (key == K_NONE || (a > 1) || (a == 0 && b != 0)) return;
    int mods = mods_from_param(b);
    if (mods >= 0) emit_named(d, key, mods | extra_mods);
}

// A whole SS3 code: ESC O [params] final.
void finish_ss3(KeyDecoder& d, int extra_mods) {
    uint8_t f = d.seq[d.len - 1];
    int a, b;
    read_params(d, &a, &b);
    if (a < 0) return;
    // Some terminals put the modifier as the only parameter (ESC O 5 P).
    int mods = mods_from_param(b != 0 ? b : a);
    if (mods < 0) return;
    mods |= extra_mods;
    if (f >= 'a' && f <= 'd') {  // rxvt's Ctrl with a cursor key
        static constexpr int ARROWS[] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};
        return emit_named(d, ARROWS[f - 'a'], MOD_CTRL | mods);
    }
    // The keypad in application mode: its characters and Enter.
    static constexpr char KEYPAD[] = "*+,-./0123456789";  // ESC O j to ESC O y
    if (mods == 0 && !d.paste) {
        if (f == 'M') return emit(d, 13);
        if (f == 'X') return emit(d, '=');
        if (f >= 'j' && f <= 'y') return emit(d, KEYPAD[f - 'j']);
    }
    emit_named(d, key_from_final(f), mods);
}

void keep(KeyDecoder& d, uint8_t b) {
    // A code longer than the buffer is unknown anyway: its middle is not kept.
    if (d.len < sizeof d.seq) {
        d.seq[d.len++] = b;
    } else {
        d.seq[d.len - 1] = b;
        d.seq[1] = 0xFF;  // marks the code as unknown
    }
}

void to_ground(KeyDecoder& d) {
    d.state = GROUND;
    d.alt = false;
    d.len = 0;
}

void start_utf8(KeyDecoder& d, uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) {
        d.need = 1;
        d.cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        d.need = 2;
        d.cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        d.need = 3;
        d.cp = b & 0x07;
    } else {
        return;  // a byte that cannot start a character is dropped
    }
    d.state = UTF8;
}

}  // namespace

void keys_start(KeyDecoder& d, bool utf8) {
    d = KeyDecoder{};
    d.utf8 = utf8;
}

void keys_feed(KeyDecoder& d, uint8_t b) {
    switch (d.state) {
        case GROUND:
            if (b == 27) {
                d.state = ESCAPE;
                d.len = 0;
            } else if (b >= 128 && d.utf8) {
                start_utf8(d, b);
            } else {
                emit_byte(d, b);
            }
            return;
        case ESCAPE:
            if (b == '[' || b == 'O') {
                d.state = b == '[' ? CSI : SS3;
                d.len = 0;
                keep(d, b);
            } else if (b == 27) {
                if (d.alt) {  // a third ESC: the two before it were Alt-ESC, which has no key
                    d.alt = false;
                } else {
                    d.alt = true;
                }
            } else if (b >= 128 && d.utf8) {
                // Alt with a non-ASCII character: read it whole, then drop it.
                d.alt = true;
                start_utf8(d, b);
                if (d.state != UTF8) to_ground(d);
                return;
            } else {
                if (!d.alt) emit_alt(d, b);
                to_ground(d);
            }
            return;
        case CSI:
        case SS3:
            if (d.state == CSI && d.len == 1 && b == '[') {
                d.state = LINUX_F;
                return;
            }
            if (b >= 0x20 && b <= 0x3F) {
                keep(d, b);
            } else if (b >= 0x40 && b <= 0x7E) {
                keep(d, b);
                bool unknown = d.len >= 2 && d.seq[1] == 0xFF;
                if (!unknown) d.state == CSI ? finish_csi(d, d.alt ? MOD_ALT : 0) : finish_ss3(d, d.alt ? MOD_ALT : 0);
                to_ground(d);
            } else if (b == 27) {
                // A new code before this one ended: this one is dropped.
                to_ground(d);
                d.state = ESCAPE;
            } else {
                to_ground(d);  // a byte no code holds: the code and the byte are dropped
            }
            return;
        case LINUX_F: {
            int extra = d.alt ? MOD_ALT : 0;
            to_ground(d);
            if (b >= 'A' && b <= 'E') emit_named(d, K_F1 + (b - 'A'), extra);
            else if (b == 27) d.state = ESCAPE;
            return;
        }
        case UTF8:
            if ((b & 0xC0) != 0x80) {
                // The character broke off: drop it and take this byte afresh.
                to_ground(d);
                keys_feed(d, b);
                return;
            }
            d.cp = (d.cp << 6) | (b & 0x3F);
            if (--d.need > 0) return;
            {
                bool alt = d.alt;
                to_ground(d);
                if (alt) return;
                int code = term_cp437_from_unicode(d.cp);
                if (code >= 0) emit_byte(d, static_cast<uint8_t>(code));
            }
            return;
    }
}

int keys_wait_ms(const KeyDecoder& d) {
    switch (d.state) {
        case ESCAPE: return KEYS_ESC_DELAY_MS;
        case GROUND: return d.paste ? KEYS_PASTE_IDLE_MS : -1;
        default: return KEYS_SEQ_DELAY_MS;
    }
}

void keys_settle(KeyDecoder& d) {
    if (d.state == GROUND) {
        d.paste = false;  // the end of the paste never came
        return;
    }
    bool lone_esc = d.state == ESCAPE && !d.alt && !d.paste;
    // ESC O with nothing after it is Alt with O.
    bool alt_o = d.state == SS3 && d.len == 1 && !d.alt && !d.paste;
    to_ground(d);
    if (lone_esc) emit(d, 27);
    if (alt_o) emit_alt(d, 'O');
}

int keys_next(KeyDecoder& d) {
    if (d.out_count == 0) return -1;
    int k = d.out[0];
    for (int i = 1; i < d.out_count; ++i) d.out[i - 1] = d.out[i];
    --d.out_count;
    return k;
}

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

// Bracketed paste: the terminal marks pasted text, so a paste is never taken for typed keys.
constexpr char PASTE_ON[] = "\033[?2004h";
constexpr char PASTE_OFF[] = "\033[?2004l";

// Key input: the decoder, the bytes read but not yet fed to it, and when they came.
KeyDecoder decoder;
bool decoder_ready = false;
uint8_t in_bytes[256];
size_t in_len = 0;
size_t in_pos = 0;
long long in_time_ms = 0;

// Set by the signal handlers, acted on by the key wait. The resize and continue
// signals are blocked except while the key wait sleeps (ppoll unblocks them
// atomically), so one that arrives while the program draws is never missed.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
sigset_t wait_mask;
sigset_t saved_mask;
struct sigaction old_winch;
struct sigaction old_cont;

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

void on_resize(int) { resized = 1; }
void on_continue(int) { resumed = 1; }

long long now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Input that is gone for good (the terminal closed) ends the program as a hangup would.
[[noreturn]] void input_gone() {
    con_close();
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
    int r = ppoll(&p, 1, limit, attached ? &wait_mask : nullptr);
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

void ready_decoder() {
    if (!decoder_ready) {
        keys_start(decoder, utf8);
        decoder_ready = true;
    }
}

// Acts on a resize or a return from suspension before the screen is shown again.
void follow_signals() {
    if (resumed) {
        resumed = 0;
        // The shell may have turned bracketed paste off while the program was stopped.
        write_raw(PASTE_ON, sizeof PASTE_ON - 1);
        follow_window_size();
    }
    if (resized) {
        resized = 0;
        follow_window_size();
    }
}

// The next key: feeds the decoder the bytes that are there, sleeps for more
// only as long as an unfinished code needs, and otherwise until input or a signal.
int next_key(bool editing) {
    ready_decoder();
    for (;;) {
        int k = keys_next(decoder);
        if (k >= 0) {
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
        if (attached) {
            follow_signals();
            term_present();
        }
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

// Keys from standard input without curses: one key press, without waiting for a whole line.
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
    int k = next_key(false);
    if (tty) {
        tcsetattr(0, TCSANOW, &old);
        plain_raw = false;
        have_modes[0] = false;
        remove_handlers();
    }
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

int16_t con_open() {
    if (attached) return 0;
    if (!isatty(0) || !isatty(1)) return -1;
    setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (int fd = 0; fd < 2; ++fd) have_modes[fd] = tcgetattr(fd, &saved_modes[fd]) == 0;
    // Our handlers go in first, so that curses keeps its own (which exit without
    // our cleanup, or notice a resize only when a read starts) out of the way.
    install_handlers();
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_resize;
    sigaction(SIGWINCH, &sa, &old_winch);
    sa.sa_handler = on_continue;
    sigaction(SIGCONT, &sa, &old_cont);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGWINCH);
    sigaddset(&block, SIGCONT);
    sigprocmask(SIG_BLOCK, &block, &saved_mask);
    wait_mask = saved_mask;
    sigdelset(&wait_mask, SIGWINCH);
    sigdelset(&wait_mask, SIGCONT);
    resized = 0;
    resumed = 0;

    term_screen = newterm(nullptr, stdout, stdin);
    if (term_screen == nullptr) {
        sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
        sigaction(SIGWINCH, &old_winch, nullptr);
        sigaction(SIGCONT, &old_cont, nullptr);
        remove_handlers();
        return -1;
    }
    set_term(term_screen);
    cbreak();
    noecho();
    nonl();
    // Every update is drawn whole before the key wait: curses would otherwise
    // stop halfway when a key is already waiting.
    typeahead(-1);
    // Ctrl-S and Ctrl-Q are keys, not flow control, while the screen is open.
    struct termios modes {};
    if (tcgetattr(0, &modes) == 0) {
        modes.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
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
    write_raw(PASTE_ON, sizeof PASTE_ON - 1);
    ready_decoder();
    decoder.utf8 = utf8;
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
    write_raw(PASTE_OFF, sizeof PASTE_OFF - 1);
    for (int fd = 0; fd < 2; ++fd)
        if (have_modes[fd]) tcsetattr(fd, TCSANOW, &saved_modes[fd]);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    sigaction(SIGWINCH, &old_winch, nullptr);
    sigaction(SIGCONT, &old_cont, nullptr);
    remove_handlers();
}
