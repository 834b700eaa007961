// Code page 437, the character set of the cell screen: the Unicode character
// each code shows as, the way back for typed characters, and the plain ASCII
// stand-ins for terminals that can show neither.
#pragma once

// The Unicode character shown for each code page 437 code in a UTF-8 locale.
extern const char32_t CP437_UNICODE[256];
// The code page 437 code of a Unicode character typed in a UTF-8 locale, or -1.
int term_cp437_from_unicode(char32_t u);
// Plain ASCII stand-ins for every code outside 32-126, where line drawing has none.
extern const char CP437_ASCII_LOW[33];
extern const char CP437_ASCII_HIGH[129];
