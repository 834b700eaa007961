// The terminal layer's drawing: presents the cell screen at the top left of
// the user's terminal through curses (which sends only the cells that
// changed), shows code page 437 as Unicode or as line drawing and ASCII, maps
// the PC colours to the terminal's, and asks for a larger window when the
// terminal is smaller than the screen.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <sys/ioctl.h>

#include <cstdlib>
#include <cstring>

#include "console/cells.h"
#include "console/colours.h"
#include "console/cp437.h"
#include "console/term_shared.h"
#include "console/terminal.h"

// Last: curses defines many short macro names.
#include <curses.h>

namespace {

enum class Colours { none, eight, sixteen };

constexpr const char* ENLARGE = "Please enlarge the window to 80 x 25.";
constexpr const char* ONLY_CTRL_C = "Until then only Ctrl-C works: it leaves.";

Colours colours = Colours::none;

// The cells as last presented: what the terminal shows.
ConCell shown[CON_ROWS][CON_COLS];

// PC colour numbers order blue and red the other way round from curses.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The colour pair and extra attributes for a cell attribute byte.
void cell_style(uint8_t attr, short* pair, attr_t* extra) {
    int fg = attr & 15;
    int bg = (attr >> 4) & 7;
    *pair = 0;
    *extra = A_NORMAL;
    switch (colours) {
        case Colours::sixteen: *pair = static_cast<short>(1 + bg * 16 + fg); break;
        case Colours::eight:
            // Bright foregrounds through bold. Pair 0 cannot be set, so black
            // and dark grey on black borrow the light grey pair.
            *pair = static_cast<short>(bg * 8 + (fg & 7));
            if (*pair == 0) {
                // Dark grey on black as light grey; black on black is blanked.
                *pair = static_cast<short>(BLACK * 8 + LIGHT_GREY);
            } else if (fg >= 8) {
                *extra |= A_BOLD;
            }
            break;
        case Colours::none:
            if (fg >= 8) *extra |= A_BOLD;
            if (bg != BLACK) *extra |= A_REVERSE;
            break;
    }
}

// Black on black shows nothing on an 8-colour terminal; dark grey on black shows light grey.
bool invisible_on_eight(uint8_t attr) {
    return colours == Colours::eight && (attr & 0x7F) == con_attr_of(BLACK, BLACK);
}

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

// One cell of the screen at a place of the terminal, in its colours.
void put_cell(int r, int c, const ConCell& cell) {
    short pair;
    attr_t extra;
    cell_style(cell.attr, &pair, &extra);
    if (term_shared.utf8) {
        cchar_t cc;
        wchar_t wc[2] = {static_cast<wchar_t>(CP437_UNICODE[cell.ch]), 0};
        if (invisible_on_eight(cell.attr)) wc[0] = L' ';
        setcchar(&cc, wc, extra, pair, nullptr);
        mvadd_wch(r, c, &cc);
    } else {
        chtype g = invisible_on_eight(cell.attr) ? ' ' : narrow_glyph(cell.ch);
        mvaddch(r, c, g | extra | COLOR_PAIR(pair));
    }
}

// The lines of the view of a window too small for the screen, each at most as
// wide as the window; start is where a line began in its row of the screen.
constexpr int SMALL_LINES_MAX = 256;
struct SmallLine {
    ConCell cell[CON_COLS];
    int len;
    int row, start;
};
SmallLine small_lines[SMALL_LINES_MAX];
int small_count = 0;

// Adds cells [from, to) of a row, broken at spaces into lines that fit width.
void add_wrapped(const ConCell* cells, int from, int to, int row, int width) {
    while (from < to && small_count < SMALL_LINES_MAX) {
        while (from < to && cells[from].ch == ' ') ++from;
        if (from >= to) break;
        int take = to - from;
        if (take > width) {
            take = width;
            for (int i = width; i > 0; --i)
                if (cells[from + i].ch == ' ') {
                    take = i;
                    break;
                }
        }
        SmallLine& l = small_lines[small_count++];
        std::memcpy(l.cell, cells + from, sizeof(ConCell) * static_cast<size_t>(take));
        l.len = take;
        l.row = row;
        l.start = from;
        from += take;
    }
}

void add_text(const char* text, int width) {
    ConCell cells[CON_COLS];
    int n = 0;
    for (; text[n] != '\0' && n < CON_COLS; ++n) cells[n] = ConCell{static_cast<uint8_t>(text[n]), 0x07};
    add_wrapped(cells, 0, n, -1, width);
}

// A window too small for the screen. Its view says so and that Ctrl-C leaves;
// on a screen whose keys answer in any window (the quit screen), it shows that
// screen's words instead (its title and every row below the header), broken
// at spaces to fit the window, the latest rows kept when they do not all fit.
void present_too_small() {
    term_shared.too_small = true;
    int width = COLS < CON_COLS ? COLS : CON_COLS;
    if (width < 1 || LINES < 1) return;
    small_count = 0;
    int cursor_line = -1, cursor_col = 0;
    if (!term_shared.any_window_keys) {
        add_text(ENLARGE, width);
        add_text(ONLY_CTRL_C, width);
    } else {
        for (int r = 3; r < CON_ROWS; ++r) {
            if (r == 4) continue;  // the rule under the title
            const ConCell* row = con_screen.cell[r];
            int end = CON_COLS;
            while (end > 0 && row[end - 1].ch == ' ') --end;
            bool cursor_here = r == con_screen.cursor_row;
            if (cursor_here && con_screen.cursor_col > end) end = con_screen.cursor_col;
            int first = small_count;
            add_wrapped(row, 0, end, r, width);
            if (cursor_here) {
                // The cursor stands in the last line that began at or before its column.
                cursor_line = small_count - 1;
                for (int i = first; i < small_count; ++i)
                    if (small_lines[i].start <= con_screen.cursor_col) cursor_line = i;
                if (cursor_line >= first) cursor_col = con_screen.cursor_col - small_lines[cursor_line].start;
                if (cursor_line < first) {  // an empty row: the cursor on a line of its own
                    if (small_count < SMALL_LINES_MAX) small_lines[small_count++] = SmallLine{{}, 0, r, 0};
                    cursor_line = small_count - 1;
                    cursor_col = 0;
                }
            }
        }
    }
    int skip = small_count > LINES ? small_count - LINES : 0;
    erase();
    for (int i = skip; i < small_count; ++i)
        for (int c = 0; c < small_lines[i].len; ++c) put_cell(i - skip, c, small_lines[i].cell[c]);
    if (cursor_line < 0) {  // after the last line
        cursor_line = small_count - 1;
        cursor_col = small_count > 0 ? small_lines[small_count - 1].len : 0;
    }
    int row = cursor_line - skip < 0 ? 0 : cursor_line - skip;
    move(row, cursor_col < width ? cursor_col : width - 1);
    refresh();
}

void present_row(int r) {
    const ConCell* row = con_screen.cell[r];
    if (term_shared.utf8) {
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

}  // namespace

// The window's own size, whatever LINES and COLUMNS say (when the system knows it).
void term_follow_window_size() {
    term_shared.need_full = true;
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    if (ws.ws_row == LINES && ws.ws_col == COLS) return;
    resize_term(ws.ws_row, ws.ws_col);
}

void term_setup_colours() {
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

void term_present() {
    if (!term_shared.attached) return;
    if (LINES < CON_ROWS || COLS < CON_COLS) {
        present_too_small();
        term_shared.need_full = true;
        return;
    }
    if (term_shared.need_full || term_shared.too_small) {
        // After a resize, the enlarge request or Ctrl-L: repaint everything.
        erase();
        clearok(curscr, TRUE);
        term_shared.too_small = false;
        term_shared.need_full = false;
    }
    for (int r = 0; r < CON_ROWS; ++r) present_row(r);
    if (con_screen.fresh) {
        // A new screen: each row that differs from what the terminal shows is
        // written whole, so that nothing of it is left standing from the screen
        // before (a screen reader that speaks what is written hears all of it).
        for (int r = 0; r < CON_ROWS; ++r)
            if (std::memcmp(shown[r], con_screen.cell[r], sizeof shown[r]) != 0) wredrawln(stdscr, r, 1);
        con_screen.fresh = false;
    }
    std::memcpy(shown, con_screen.cell, sizeof shown);
    move(con_screen.cursor_row, con_screen.cursor_col);
    refresh();
}
