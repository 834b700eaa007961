// The program's own video memory: 25 x 80 cells of a code page 437 character
// and an attribute byte, plus the visible cursor. Written only by console.cc;
// read by the terminal layer to present it and by tests in headless mode. It
// sits below both, so the terminal layer never calls up into console.cc.
#pragma once

#include <cstdint>

#include "console/console.h"

struct ConCell {
    uint8_t ch;    // code page 437 character code
    uint8_t attr;  // bg << 4 | fg
};

struct ConScreen {
    ConCell cell[CON_ROWS][CON_COLS];
    int16_t cursor_row;  // the visible cursor
    int16_t cursor_col;
    bool fresh;  // the screen was blanked since it was last presented: a new screen
};

extern ConScreen con_screen;
