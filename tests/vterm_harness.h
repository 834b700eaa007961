// End-to-end harness: runs a program on a pseudo-terminal and reads its screen
// through a libvterm terminal emulator, the way a user's terminal would show it.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How long the wait helpers wait for the screen before giving up.
constexpr int VT_TIMEOUT_MS = 10000;

struct VtLaunch {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;  // "NAME=value"; TERM, LANG, LC_* and LINES/COLUMNS come only from here
    std::string cwd;               // empty: the current folder
    int rows = 25;
    int cols = 80;
    bool resize_signal_blocked = false;  // starts the program with SIGWINCH blocked
    std::string left_on;                 // terminal modes a program before this one left on (bytes the terminal gets first)
};

struct VtTerm {
    pid_t pid = -1;
    int fd = -1;                 // the master side of the pseudo-terminal
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool alt_screen = false;     // the program switched to the alternate screen
    bool cursor_visible = true;
    int mouse = 0;               // the mouse reports the terminal sends (VTERM_PROP_MOUSE_*)
    bool focus_reports = false;  // the terminal reports focus changes (mode 1004)
    int other_keys = 0;          // the terminal's modifyOtherKeys level (CSI > 4 ; n m)
    int kitty_flags =
        0;  // the kitty keyboard protocol's flags on the screen shown (CSI > n u, CSI = n ; m u, CSI < n u)
    std::vector<int>
        kitty_stack[2];          // the flags pushed on the main screen [0] and the alternate one [1], the newest last
    bool kitty_on_alt = false;   // the alternate screen is shown, as far as the kitty flags go
    size_t bytes = 0;            // every byte the program has sent to the terminal
    std::string sent;            // those bytes, in order
    bool exited = false;
    int status = 0;              // wait status once exited
    struct termios start_modes{};  // the terminal modes the program was started with
    std::string output_tail;       // the last bytes the program sent (for modes split across reads)
    VtTerm() = default;
    VtTerm(const VtTerm&) = delete;
    VtTerm& operator=(const VtTerm&) = delete;
    ~VtTerm();
};

// The program started in folder cwd on a 256-colour UTF-8 terminal (xterm-256color, C.UTF-8).
VtLaunch vt_launch_in(const std::string& program, const std::string& cwd);
// Starts the program on a fresh pseudo-terminal of the given size; false if it could not start.
// Before the program runs, the main screen shows the line "(shell before the program)".
bool vt_start(VtTerm& t, const VtLaunch& launch);
// What a program run to its end on a terminal wrote (its text: line ends "\r\n" as "\n", no terminal codes) and its
// exit code (-1: it did not end in time, or died of a signal).
struct VtRun {
    std::string out;
    int code = -1;
};
// Runs the program on a fresh pseudo-terminal until it ends; once text shows (when given), sends keys.
VtRun vt_run(const VtLaunch& launch, std::string_view text = {}, std::string_view keys = {});
// Sends bytes as typed on the keyboard.
void vt_send(VtTerm& t, std::string_view bytes);
// Sends a special key as the terminal would in its current keypad mode.
void vt_key(VtTerm& t, VTermKey key);
// Reads what the program sent for up to timeout_ms; true if something came.
bool vt_pump(VtTerm& t, int timeout_ms);
// Waits until text (UTF-8) stands on some row of the screen.
bool vt_wait_for(VtTerm& t, std::string_view text, int timeout_ms = VT_TIMEOUT_MS);
// Waits until text stands on no row of the screen.
bool vt_wait_gone(VtTerm& t, std::string_view text, int timeout_ms = VT_TIMEOUT_MS);
// Reads until the program has sent nothing for quiet_ms.
void vt_settle(VtTerm& t, int quiet_ms = 200);
// Waits for the program to end; true once it has (t.status holds the wait status).
bool vt_wait_exit(VtTerm& t, int timeout_ms = VT_TIMEOUT_MS);
// Changes the terminal's size, as a window resize would.
void vt_resize(VtTerm& t, int rows, int cols);
// Ends the program if still running and frees the terminal.
void vt_stop(VtTerm& t);
// The terminal modes of the pseudo-terminal now.
struct termios vt_modes(const VtTerm& t);

// One row of the screen as UTF-8, every cell a character (blanks as spaces).
std::string vt_row(const VtTerm& t, int row);
// The whole screen, rows ended by '\n' (for failure messages).
std::string vt_text(const VtTerm& t);
// The row holding text, or -1.
int vt_find(const VtTerm& t, std::string_view text);
// The Unicode character of one cell (a blank cell gives ' ').
uint32_t vt_char(const VtTerm& t, int row, int col);
// The colours of one cell as PC colour numbers: foreground 0-15 (a bold dark colour
// counts as its bright one), background 0-7; the terminal's default colours count as
// light grey on black; -1 for a colour outside the palette.
int vt_fg(const VtTerm& t, int row, int col);
int vt_bg(const VtTerm& t, int row, int col);
bool vt_bold(const VtTerm& t, int row, int col);
// The cursor position.
void vt_cursor(const VtTerm& t, int* row, int* col);
// The text of a code point as UTF-8.
std::string vt_utf8(uint32_t cp);
