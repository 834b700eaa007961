// The 16 colours of the PC text palette by name, for con_set_fg (all 16) and
// con_set_bg (0-7), and the attribute byte they make. Every colour the program
// sets is named here; no colour is written as a bare number. On the black
// background a colour's attribute byte is its own number.
#pragma once

#include <cstdint>

constexpr int BLACK = 0;
constexpr int BLUE = 1;
constexpr int GREEN = 2;
constexpr int CYAN = 3;
constexpr int RED = 4;
constexpr int MAGENTA = 5;
constexpr int BROWN = 6;
constexpr int LIGHT_GREY = 7;
constexpr int DARK_GREY = 8;
constexpr int LIGHT_BLUE = 9;
constexpr int LIGHT_GREEN = 10;
constexpr int LIGHT_CYAN = 11;
constexpr int LIGHT_RED = 12;
constexpr int LIGHT_MAGENTA = 13;
constexpr int YELLOW = 14;
constexpr int WHITE = 15;

// The attribute byte of foreground fg (0-15) on background bg (0-7): bg << 4 | fg.
constexpr uint8_t con_attr_of(int fg, int bg) { return static_cast<uint8_t>((bg & 7) << 4 | (fg & 0x0F)); }
