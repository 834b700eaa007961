// Money amounts and the rules for typed field texts. No state, no messages.
#pragma once

#include <cstdint>

#include "inventory/book.h"

constexpr int32_t DOLLARS_MAX = 20000000;  // largest whole-dollar part money_parse accepts
constexpr int MONEY_TEXT_MAX = 40;         // the buffer every caller gives money_format
constexpr int MONEY_INPUT_MAX = 30;        // longest working copy money_parse reads

// Writes amount (cents, 0 or more; sums too) as "1,299.99" into out (at least MONEY_TEXT_MAX chars).
void money_format(int64_t amount, char* out);
// Reads a typed value or NV/N/V: 0 with valued and amount set, or -1 with both untouched.
int16_t money_parse(const char* text, int16_t& valued, Cents& amount);
// 1 when text holds no "|" and no code below 32; else 0.
int16_t field_is_clean(const char* text);
// 1 when text is empty or shaped YYYY-MM-DD; else 0.
int16_t date_is_valid(const char* text);
