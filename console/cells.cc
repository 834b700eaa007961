/*
 * Starts the shared screen as spaces with attribute 7, not zeroed cells.
 */
#include "console/cells.h"

#include "console/colours.h"

ConScreen con_screen = [] {
    ConScreen s{};
    for (auto& row : s.cell)
        for (auto& c : row) c = ConCell{' ', con_attr_of(LIGHT_GREY, BLACK)};
    return s;
}();
