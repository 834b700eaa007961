#include "console/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <utility>

namespace {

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
    // wcwidth depends on the locale of the process, so a UTF-8 one is needed here, and the C
    // locale is put back at the end for the tests that follow.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    std::set<char32_t> seen;
    for (int c = 0; c < 256; ++c) {
        char32_t u = CP437_UNICODE[c];
        EXPECT_GE(u, 0x20u) << c;  // never a control character on the terminal
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(u)), 1) << c;
        // Code 0 shows as a space, as code 32 does, and is the one repetition allowed.
        if (c > 0) {
            EXPECT_TRUE(seen.insert(u).second) << "duplicate at " << c;
        }
    }
    std::setlocale(LC_CTYPE, "C");
}

// The way back works only because no two of these codes share a character: 130 gives é, and é
// gives 130 again.
TEST(Glyphs, TypedUnicodeBackToCodePage437) {
    for (int c = 128; c < 256; ++c) EXPECT_EQ(term_cp437_from_unicode(CP437_UNICODE[c]), c) << c;
    EXPECT_EQ(term_cp437_from_unicode(U'A'), 'A');
    EXPECT_EQ(term_cp437_from_unicode(U'€'), -1);
    EXPECT_EQ(term_cp437_from_unicode(U'☺'), -1);  // typed control glyphs stay out
}

TEST(Glyphs, StandInsWithoutUnicode) {
    const std::pair<int, Cp437Shape> shapes[] = {
        {201, SHAPE_ULCORNER}, {187, SHAPE_URCORNER}, {200, SHAPE_LLCORNER}, {188, SHAPE_LRCORNER},
        {205, SHAPE_HLINE},    {186, SHAPE_VLINE},    {219, SHAPE_BLOCK},    {'A', SHAPE_NONE},
        {130, SHAPE_NONE},
    };
    for (auto [code, shape] : shapes) EXPECT_EQ(cp437_shape(static_cast<uint8_t>(code)), shape) << code;
    EXPECT_EQ(cp437_ascii(130), 'e');
    EXPECT_EQ(cp437_ascii('A'), 'A');
    for (int c = 0; c < 256; ++c) {
        char a = cp437_ascii(static_cast<uint8_t>(c));
        EXPECT_TRUE(a >= 32 && a <= 126) << c;  // never a control byte on the terminal
    }
}

}  // namespace
