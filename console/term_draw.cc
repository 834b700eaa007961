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

void present_too_small() {
    if (!term_shared.too_small) {
        erase();
        mvaddnstr(0, 0, ENLARGE, COLS);
        term_shared.too_small = true;
    }
    int col = static_cast<int>(std::strlen(ENLARGE));
    move(0, col < COLS ? col : COLS - 1);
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

// Sizes forced through LINES or COLUMNS are curses' own to keep.
void term_follow_window_size() {
    term_shared.need_full = true;
    if (std::getenv("LINES") != nullptr || std::getenv("COLUMNS") != nullptr) return;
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
