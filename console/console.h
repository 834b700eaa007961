// The console: an 80x25 colour text screen with a tracked cursor, the screen
// header, and keyboard input with a one-line editor. The only screen and key
// access of the interactive program.
#pragma once

#include <cstdint>

struct pollfd;

#define PROGRAM_TITLE "  HEARTHOLD  -  HOME INVENTORY  -  a Brellin Studios program"

constexpr int CON_ROWS = 25;
constexpr int CON_COLS = 80;
constexpr int CON_PRINTF_MAX = 1024;

extern int16_t con_row;   // tracked cursor row, 0-24
extern int16_t con_col;   // tracked cursor column, 0-79
extern uint8_t con_attr;  // attribute of every character written (bg << 4 | fg)

// Moves the visible cursor to the tracked cursor.
void con_set_cursor();
// Scrolls the whole screen up one row; the new bottom row is blank in light grey on black.
void con_scroll_up();
// Writes one character code 0-255 at the tracked cursor (CR, LF, BS handled; wraps and scrolls).
void con_putc(int c);
// Formats into a bounded 1024-character buffer and writes it through con_putc; the count written.
// Like every text the console writes, a CR without a following LF and a BS show as glyphs.
int16_t con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sets the foreground colour (0-15, named in console/colours.h), keeping background and bit 7.
void con_set_fg(int colour);
// Sets the background colour (0-7), keeping the foreground; clears bit 7.
void con_set_bg(int colour);
// Blanks the screen in con_attr and puts both cursors at the top left.
void con_clear();
// Clears the screen and draws the title box, the screen title and the rule; cursor at row 6.
void con_header(const char* title);

// Waits for the next key code (0-255); an extended key gives 0, then its scan code. A scan code is
// never a digit, and a letter only for the cursor and editing keys (G-S, and s-w with Ctrl), so an
// answer key that is a digit, or a letter outside G-W in either case, is never an extended key's:
// a key whose own code would be one gives 255, which no screen uses.
// After Ctrl-C every read gives ESC (27), which leads back from every screen to the quit screen.
int16_t con_read_key();
// Ends the way back of a Ctrl-C (the quit screen is reached): key reads wait for keys again; 1 if one was under way.
int16_t con_end_leaving();
// Until the screen is next cleared, key reads take keys in a window too small for the screen too, and such a
// window shows the screen's words wrapped to fit it (the quit screen, which Ctrl-C reaches from any window).
void con_answer_in_any_window();
// As con_read_key, and shows the character at the visible cursor; the tracked cursor stays.
int16_t con_read_key_echo();
// Shows the screen and waits until one of fds (at most four) is ready (0, their revents set) or ESC or Ctrl-C is
// pressed (27, the fds untouched); other keys are dropped. A Ctrl-C here ends the wait alone, not the run.
int16_t con_wait_unless_stopped(struct pollfd* fds, int16_t count);
// Shows the screen as it stands now, before a step that may take a while; headless: nothing.
void con_show();
// Drops every key typed before now: a question asked next takes only a key pressed after it is shown.
void con_drop_typeahead();
// Shows prompt (nullptr: "Press any key...") in yellow on a new row and waits for one key.
void con_pause(const char* prompt);
// One-line editor: 0 on Enter with buf holding the typed text, -1 on ESC with buf empty.
int16_t con_read_line(const char* prompt, char* buf, int16_t limit);

// 0 when the terminal named by TERM can show the screen; else -1 and a one-line reason naming TERM in why.
int16_t con_usable(char* why, int16_t size);
// Starts terminal mode on standard input and output: 0 (also when already started); -1 when they are not a terminal
// or curses finds no usable description of the terminal TERM names (terminal and signal handlers then untouched).
// Until then (and in headless mode) nothing is shown on the terminal.
int16_t con_open();
// Gives the terminal back as it was; also done at exit and on a fatal signal. Safe to repeat.
void con_close();
// Starts the console afresh: screen blank and con_attr in light grey on black, cursors at 0,0, nothing owed
// from earlier key reads, and (headless) no keys queued.
void con_reset();
