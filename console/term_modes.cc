// The terminal layer's input modes: what is written to the terminal so that
// keys come in the forms the key decoder reads, and what gives the keyboard
// back; and the one raw write to the terminal, safe in a signal handler.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/term_shared.h"

namespace {

// Input modes while keys are read: bracketed paste on (the terminal marks
// pasted text, so a paste is never taken for typed keys), and every mouse and
// focus report a program before this one may have left on switched off (X10
// clicks, normal, highlight, button-event and any-event tracking, focus events,
// and the UTF-8, SGR, urxvt and SGR-pixel report forms), so that a click sends
// nothing; the newer keyboard protocols off (win32-input-mode, modifyOtherKeys,
// and the kitty protocol's flags), so that keys come in the forms terminals
// send by default. Written when the screen opens and again after every
// suspension.
constexpr char INPUT_ON[] =
    "\033[?2004h"
    "\033[?9l\033[?1000l\033[?1001l\033[?1002l\033[?1003l\033[?1004l"
    "\033[?1005l\033[?1006l\033[?1015l\033[?1016l"
    "\033[?9001l\033[>4;0m";
// 7-bit controls (S7C1T), so that a terminal left in 8-bit mode sends its
// codes with ESC. Not to the Linux console, which never sends 8-bit codes and
// would show the F of it as a character.
constexpr char SEVEN_BIT[] = "\033 F";

bool linux_console() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}
// The kitty flags: the terminal keeps a stack of them for each screen. On the
// alternate screen they are simply set to none; on the main screen, which the
// shell shares, none is pushed and popped again when the keyboard is given back.
constexpr char KITTY_SET[] = "\033[=0;1u";
constexpr char KITTY_PUSH[] = "\033[>0u";
constexpr char KITTY_POP[] = "\033[<u";
// Giving the keyboard back: bracketed paste off, modifyOtherKeys to the terminal's own setting.
constexpr char INPUT_OFF[] = "\033[?2004l\033[>4m";

}  // namespace

void term_write_raw(const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(1, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void term_input_modes_on() {
    if (!isatty(1)) return;
    term_write_raw(INPUT_ON, sizeof INPUT_ON - 1);
    if (!linux_console()) term_write_raw(SEVEN_BIT, sizeof SEVEN_BIT - 1);
    bool main_screen = !term_shared.attached || !term_shared.alternate;
    if (main_screen && term_shared.keys_on_main) return;  // pushed already
    if (main_screen)
        term_write_raw(KITTY_PUSH, sizeof KITTY_PUSH - 1);
    else
        term_write_raw(KITTY_SET, sizeof KITTY_SET - 1);
    term_shared.keys_on_main = main_screen;
}

size_t term_input_modes_off_seq(char* out, size_t size) {
    size_t n = sizeof INPUT_OFF - 1;
    size_t pop = term_shared.keys_on_main ? sizeof KITTY_POP - 1 : 0;
    if (n + pop > size) return 0;
    std::memcpy(out, INPUT_OFF, n);
    std::memcpy(out + n, KITTY_POP, pop);
    return n + pop;
}

void term_input_modes_off() {
    if (!isatty(1)) return;
    char seq[64];
    term_write_raw(seq, term_input_modes_off_seq(seq, sizeof seq));
    term_shared.keys_on_main = false;
}
