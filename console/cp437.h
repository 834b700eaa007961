// Code page 437, the character set of the cell screen: the Unicode character
// each code shows as, the way back for typed characters, and what a terminal
// without Unicode shows instead (a line-drawing shape, else plain ASCII).
#pragma once

#include <cstdint>

// The Unicode character shown for each code page 437 code in a UTF-8 locale.
extern const char32_t CP437_UNICODE[256];
// The code page 437 code of a Unicode character typed in a UTF-8 locale, or -1.
int term_cp437_from_unicode(char32_t u);

// The line-drawing and symbol shapes a terminal without Unicode may still have.
enum Cp437Shape : uint8_t {
    SHAPE_NONE,
    SHAPE_VLINE,
    SHAPE_HLINE,
    SHAPE_ULCORNER,
    SHAPE_URCORNER,
    SHAPE_LLCORNER,
    SHAPE_LRCORNER,
    SHAPE_LTEE,  // a vertical line with a branch to the right
    SHAPE_RTEE,  // a vertical line with a branch to the left
    SHAPE_BTEE,  // a horizontal line with a branch up
    SHAPE_TTEE,  // a horizontal line with a branch down
    SHAPE_PLUS,
    SHAPE_CHECKERBOARD,
    SHAPE_BLOCK,
    SHAPE_DEGREE,
    SHAPE_PLMINUS,
    SHAPE_GEQUAL,
    SHAPE_LEQUAL,
    SHAPE_PI,
    SHAPE_STERLING,
    SHAPE_BULLET,
    SHAPE_DIAMOND,
    SHAPE_UARROW,
    SHAPE_DARROW,
    SHAPE_RARROW,
    SHAPE_LARROW,
};

// The shape that stands for a code on a terminal without Unicode, or SHAPE_NONE.
Cp437Shape cp437_shape(uint8_t ch);
// The plain ASCII character (32-126) that stands for a code where no shape does; 32-126 stand for themselves.
char cp437_ascii(uint8_t ch);
