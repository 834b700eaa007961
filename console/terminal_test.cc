#include "console/terminal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

// The key tests name curses key values, so this test includes curses too.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

struct KeyCase {
    int value;
    bool curses_key;
    int want;
};

TEST(KeyDecoding, CursesInputToPcCodes) {
    const KeyCase cases[] = {
        {13, false, 13},          {10, false, 13},          {KEY_ENTER, true, 13},
        {8, false, 8},            {127, false, 8},          {KEY_BACKSPACE, true, 8},
        {27, false, 27},          {9, false, 9},            {'a', false, 'a'},
        {'~', false, '~'},        {1, false, 1},            {200, false, 200},
        {0, false, TERM_EXT | 3}, {KEY_UP, true, TERM_EXT | 72},
        {KEY_DOWN, true, TERM_EXT | 80},   {KEY_LEFT, true, TERM_EXT | 75},
        {KEY_RIGHT, true, TERM_EXT | 77},  {KEY_HOME, true, TERM_EXT | 71},
        {KEY_END, true, TERM_EXT | 79},    {KEY_PPAGE, true, TERM_EXT | 73},
        {KEY_NPAGE, true, TERM_EXT | 81},  {KEY_IC, true, TERM_EXT | 82},
        {KEY_DC, true, TERM_EXT | 83},     {KEY_F(1), true, TERM_EXT | 59},
        {KEY_F(5), true, TERM_EXT | 63},   {KEY_F(10), true, TERM_EXT | 68},
        {KEY_F(11), true, TERM_EXT | 133}, {KEY_F(12), true, TERM_EXT | 134},
        {KEY_A1, true, TERM_EXT | 71},     {KEY_C3, true, TERM_EXT | 81},
        {KEY_BTAB, true, TERM_EXT | 15},   {KEY_F(13), true, -1},
        {KEY_MOUSE, true, -1},             {KEY_F(0), true, -1},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(term_key_from_curses(c.value, c.curses_key), c.want)
            << "value " << c.value << (c.curses_key ? " (curses key)" : "");
}

TEST(Glyphs, NamedCodesMapToTheirCharacters) {
    const std::pair<int, char32_t> named[] = {
        {201, U'╔'}, {187, U'╗'}, {200, U'╚'}, {188, U'╝'}, {205, U'═'}, {186, U'║'},
        {196, U'─'}, {219, U'█'}, {1, U'☺'},   {7, U'•'},   {9, U'○'},   {13, U'♪'},
        {27, U'←'},  {31, U'▼'},  {127, U'⌂'}, {130, U'é'}, {156, U'£'}, {225, U'ß'},
        {0, U' '},   {255, U'\u00A0'},
    };
    for (auto [code, u] : named) EXPECT_EQ(CP437_UNICODE[code], u) << code;
    for (int c = 32; c < 127; ++c) EXPECT_EQ(CP437_UNICODE[c], char32_t(c)) << c;
}

TEST(Glyphs, EveryCodeIsOnePrintableColumnAndDistinct) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    std::set<char32_t> seen;
    for (int c = 0; c < 256; ++c) {
        char32_t u = CP437_UNICODE[c];
        EXPECT_GE(u, 0x20u) << c;  // never a control character on the terminal
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(u)), 1) << c;
        if (c > 0) {
            EXPECT_TRUE(seen.insert(u).second) << "duplicate at " << c;
        }
    }
    std::setlocale(LC_CTYPE, "C");
}

TEST(Glyphs, TypedUnicodeBackToCodePage437) {
    for (int c = 128; c < 256; ++c) EXPECT_EQ(term_cp437_from_unicode(CP437_UNICODE[c]), c) << c;
    EXPECT_EQ(term_cp437_from_unicode(U'A'), 'A');
    EXPECT_EQ(term_cp437_from_unicode(U'€'), -1);
    EXPECT_EQ(term_cp437_from_unicode(U'☺'), -1);  // typed control glyphs stay out
}

}  // namespace
