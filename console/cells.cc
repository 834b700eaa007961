/*
 * Starts the shared screen as blank cells.
 */
#include "console/cells.h"

ConScreen con_screen = [] {
    ConScreen s{};
    // Zeroing alone would leave attribute 0, black on black.
    for (auto& row : s.cell)
        for (auto& c : row) c = ConCell{' ', 0x07};
    return s;
}();
