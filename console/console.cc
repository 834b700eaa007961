// The 80x25 text screen with a tracked cursor, the header, and key input with
// the one-line editor. The three screen operations (place the cursor, scroll
// or blank, write a cell) act on con_screen; the terminal layer presents it
// before every key wait.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/cells.h"
#include "console/colours.h"
#include "console/key_source.h"
#include "console/terminal.h"

int16_t con_row = 0;
int16_t con_col = 0;
uint8_t con_attr = con_attr_of(LIGHT_GREY, BLACK);

namespace {

char format_buffer[CON_PRINTF_MAX];

int16_t pending_scan = -1;  // second code of an extended key read from the terminal
bool editing = false;       // a line is being edited: a paste arrives as typed characters
// Ctrl-C was pressed: every key read gives ESC, which goes back from every
// screen and, at the main menu, quits, until the quit screen ends the way back.
bool leaving = false;

// Place cursor: the visible cursor stands at (row, col).
void place_cursor(int row, int col) {
    con_screen.cursor_row = static_cast<int16_t>(row);
    con_screen.cursor_col = static_cast<int16_t>(col);
}

// Scroll window up: rows == 1 moves rows 1-24 up and blanks row 24; rows == 0 blanks all.
void scroll_window(int rows, uint8_t attr) {
    if (rows == 1) {
        std::memmove(&con_screen.cell[0], &con_screen.cell[1], sizeof(con_screen.cell[0]) * (CON_ROWS - 1));
        for (auto& c : con_screen.cell[CON_ROWS - 1]) c = ConCell{' ', attr};
    } else {
        for (auto& row : con_screen.cell)
            for (auto& c : row) c = ConCell{' ', attr};
    }
}

// Write character and attribute at the visible cursor; the cursor does not move.
void write_cell(uint8_t ch, uint8_t attr) {
    con_screen.cell[con_screen.cursor_row][con_screen.cursor_col] = ConCell{ch, attr};
}

// One character as its glyph at the tracked cursor, then the cursor one cell on.
void put_glyph(int c) {
    con_set_cursor();
    write_cell(static_cast<uint8_t>(c), con_attr);
    if (++con_col > CON_COLS - 1) {
        con_col = 0;
        if (++con_row > CON_ROWS - 1) {
            con_scroll_up();
            con_row = CON_ROWS - 1;
        }
    }
}

// Text of the program's screens, which end every line with CR LF. A CR that no
// LF follows and a BS can only come from a stored text (a hand-edited book
// file): they show as their glyphs instead of moving the cursor.
void put_text_n(const char* s, int n) {
    for (int i = 0; i < n; ++i) {
        int c = static_cast<unsigned char>(s[i]);
        if (c == 8 || (c == 13 && (i + 1 >= n || s[i + 1] != 10))) {
            put_glyph(c);
            con_set_cursor();
        } else {
            con_putc(c);
        }
    }
}

void put_text(const char* s) { put_text_n(s, static_cast<int>(std::strlen(s))); }

void put_repeat(int c, int count) {
    for (int i = 0; i < count; ++i) con_putc(c);
}

// The echo of a read key: its glyph at the visible cursor in that cell's colours,
// then the visible cursor one cell on. Keys that act rather than print show nothing.
void echo_key(int16_t k) {
    if (k == 0 || k == 7 || k == 8 || k == 9 || k == 10 || k == 13 || k == 27) return;
    ConCell& c = con_screen.cell[con_screen.cursor_row][con_screen.cursor_col];
    c.ch = static_cast<uint8_t>(k);
    if (con_screen.cursor_col < CON_COLS - 1) {
        ++con_screen.cursor_col;
    } else if (con_screen.cursor_row < CON_ROWS - 1) {
        con_screen.cursor_col = 0;
        ++con_screen.cursor_row;
    }
}

}  // namespace

void con_set_cursor() { place_cursor(con_row, con_col); }

void con_scroll_up() { scroll_window(1, con_attr_of(LIGHT_GREY, BLACK)); }

void con_putc(int c) {
    c &= 0xFF;
    if (c == 13) {
        con_col = 0;
    } else if (c == 10) {
        if (++con_row > CON_ROWS - 1) {
            con_scroll_up();
            con_row = CON_ROWS - 1;
        }
    } else if (c == 8) {
        if (con_col > 0) {
            --con_col;
        } else if (con_row > 0) {
            con_col = CON_COLS - 1;
            --con_row;
        }
    } else {
        put_glyph(c);
    }
    con_set_cursor();
}

int16_t con_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(format_buffer, sizeof format_buffer, format, args);
    va_end(args);
    if (n < 0) return 0;
    // A result longer than the buffer is cut to what fits.
    if (n > CON_PRINTF_MAX - 1) n = CON_PRINTF_MAX - 1;
    put_text_n(format_buffer, n);
    return static_cast<int16_t>(n);
}

void con_set_fg(int colour) { con_attr = static_cast<uint8_t>((con_attr & 0xF0) | (colour & 0x0F)); }

void con_set_bg(int colour) { con_attr = static_cast<uint8_t>((con_attr & 0x0F) | ((colour & 7) << 4)); }

void con_clear() {
    term_keys_in_any_window(false);
    scroll_window(0, con_attr);
    con_screen.fresh = true;
    con_row = 0;
    con_col = 0;
    con_set_cursor();
}

void con_header(const char* title) {
    con_clear();
    con_set_bg(BLUE);
    con_set_fg(WHITE);
    put_text("  ");
    con_putc(201);
    put_repeat(205, 74);
    con_putc(187);
    put_text("\r\n  ");
    con_putc(186);
    put_text(PROGRAM_TITLE);
    put_repeat(' ', 74 - static_cast<int>(std::strlen(PROGRAM_TITLE)));
    con_putc(186);
    put_text("\r\n  ");
    con_putc(200);
    put_repeat(205, 74);
    con_putc(188);
    put_text("\r\n");
    con_set_bg(BLACK);
    con_set_fg(LIGHT_CYAN);
    put_text("  ");
    put_text(title);
    put_text("\r\n");
    con_set_fg(CYAN);
    put_text("  ");
    put_repeat(196, 76);
    put_text("\r\n\r\n");
    con_set_fg(LIGHT_GREY);
}

int16_t con_read_key() {
    if (leaving) {
        pending_scan = -1;
        return 27;
    }
    if (pending_scan >= 0) {
        int16_t k = pending_scan;
        pending_scan = -1;
        return k;
    }
    // The one place a key becomes PC codes.
    Key k = con_source_key(editing);
    if (k.kind == KEY_SPECIAL) {
        // Every special key is 0 and then the neutral second code: a reader
        // that skips the 0 (a pause, then a typed answer) meets a code that
        // no screen takes as a pick, an answer or a character.
        pending_scan = KEYS_NEUTRAL;
        return 0;
    }
    if (k.code == 3 && (k.mods & KEY_CTRL)) {
        // Ctrl-C leaves through the quit screen: the way back starts with this key.
        leaving = true;
        return 27;
    }
    return k.code;
}

int16_t con_end_leaving() {
    int16_t was = leaving ? 1 : 0;
    leaving = false;
    return was;
}

void con_answer_in_any_window() { term_keys_in_any_window(true); }

int16_t con_read_key_echo() {
    int16_t k = con_read_key();
    echo_key(k);
    return k;
}

int16_t con_wait_unless_stopped(struct pollfd* fds, int16_t count) {
    for (;;) {
        Key k{};
        if (con_source_key_or(fds, count, k)) return 0;
        // Here Ctrl-C stops the wait only: it starts no way back to the quit screen.
        if (k.kind == KEY_CHAR && (k.code == 27 || k.code == 3)) return 27;
    }
}

void con_show() { term_present(); }

void con_drop_typeahead() {
    pending_scan = -1;
    con_source_drop_typeahead();
}

int16_t con_open() { return term_open(); }

void con_close() { term_close(); }

int16_t con_usable(char* why, int16_t size) {
    return term_usable(why, static_cast<size_t>(size > 0 ? size : 0));
}

void con_pause(const char* prompt) {
    con_set_fg(YELLOW);
    put_text("\r\n  ");
    put_text(prompt ? prompt : "Press any key...");
    con_set_fg(LIGHT_GREY);
    con_read_key();
    put_text("\r\n");
}

int16_t con_read_line(const char* prompt, char* buf, int16_t limit) {
    con_set_fg(LIGHT_CYAN);
    put_text("  ");
    put_text(prompt);
    con_set_fg(WHITE);
    int16_t count = 0;
    for (;;) {
        editing = true;
        int16_t k = con_read_key();
        editing = false;
        if (k == 13) {
            put_text("\r\n");
            con_set_fg(LIGHT_GREY);
            buf[count] = '\0';
            return 0;
        }
        if (k == 27) {
            con_set_fg(LIGHT_GREY);
            put_text("\r\n");
            buf[0] = '\0';
            return -1;
        }
        if (k == 0) {
            con_read_key();
        } else if (k == 8) {
            if (count > 0) {
                --count;
                con_putc(8);
                con_putc(' ');
                con_putc(8);
            }
        } else if (count < limit && k >= 32 && k <= 126) {
            buf[count++] = static_cast<char>(k);
            con_putc(k);
        }
    }
}

void con_reset() {
    con_source_reset();
    pending_scan = -1;
    leaving = false;
    editing = false;
    con_attr = con_attr_of(LIGHT_GREY, BLACK);
    con_clear();
}
