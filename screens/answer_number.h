// The number a list screen's answer starts with: the rooms list, a room's
// items and the search results pick an entry by it.
#pragma once

#include <cstdint>

// The longest answer a list screen reads: a number of up to four characters, or a letter.
constexpr int16_t LIST_ANSWER_MAX = 4;

// Reads the number at the start of an answer: blanks, an optional sign, digits; no digits give 0.
int16_t answer_number(const char* answer);
