/*
 * Runs money_format, money_parse, field_is_clean and date_is_valid over tables of literal inputs
 * with the results they must give. The rows are checked with EXPECT, so a failing row is reported
 * and the later ones still run. Rows at the limits pin the exact bounds, so a changed bound needs
 * its rows changed with it.
 */
#include "inventory/money.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returning a std::string copies the text before out goes away. The longest row, INT64_MIN, needs
// 26 characters and the closing zero, within the 40.
std::string fmt(int64_t cents) {
    char out[MONEY_TEXT_MAX];
    money_format(cents, out);
    return out;
}

// Rows sit where the layout changes: 5 cents needs padding zeros, 100000 brings the first comma,
// and 202424 must keep the zero after it (2,024, not 2,24). INT64_MIN has no positive counterpart
// in 64 bits, so plain negation would overflow.
TEST(MoneyFormat, Table) {
    struct Case {
        int64_t cents;
        const char* text;
    } cases[] = {
        {0, "0.00"},
        {5, "0.05"},
        {99, "0.99"},
        {99999, "999.99"},
        {100000, "1,000.00"},
        {129999, "1,299.99"},
        {332374, "3,323.74"},
        {202424, "2,024.24"},
        {100000000, "1,000,000.00"},
        {2000000099, "20,000,000.99"},
        {2147483647, "21,474,836.47"},
        // Sums are 64-bit and shown exactly.
        {400000019800LL, "4,000,000,198.00"},
        {INT64_MAX, "92,233,720,368,547,758.07"},
        {-12345, "-123.45"},
        {INT64_MIN, "-92,233,720,368,547,758.08"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt(c.cents), c.text) << c.cents;
}

// Blanks, commas and $ are ignored in amounts, so "1,2,3" is 123 dollars, yet NV takes no blank
// around it. A single decimal digit means tenths: "120.5" is 12050 cents.
TEST(MoneyParse, Table) {
    struct Case {
        const char* text;
        int16_t result;
        int16_t valued;
        Cents cents;
    } cases[] = {
        {"$1,299.99", 0, 1, 129999},
        {"850", 0, 1, 85000},
        {"850.00", 0, 1, 85000},
        {"120.5", 0, 1, 12050},
        {"12.05", 0, 1, 1205},
        {"00850", 0, 1, 85000},
        {"0", 0, 1, 0},
        {"0.50", 0, 1, 50},
        {"NV", 0, 0, 0},
        {"nv", 0, 0, 0},
        {"Nv", 0, 0, 0},
        {"nV", 0, 0, 0},
        {"N/V", 0, 0, 0},
        {"n/v", 0, 0, 0},
        {"$ 1 000", 0, 1, 100000},
        {"1,2,3", 0, 1, 12300},
        {"20000000", 0, 1, 2000000000},
        {"20000000.99", 0, 1, 2000000099},
        {"0000000000000000000020000000", 0, 1, 2000000000},  // leading zeros, 28 characters
        {"20000001", -1, 0, 0},
        {"99999999999999999999", -1, 0, 0},  // full value counts, no overflow
        {"abc", -1, 0, 0},
        {"12.345", -1, 0, 0},
        {"", -1, 0, 0},
        {"$", -1, 0, 0},
        {"$, ,", -1, 0, 0},
        {".5", -1, 0, 0},
        {"5.", -1, 0, 0},
        {"1.2.3", -1, 0, 0},
        {"-5", -1, 0, 0},
        {"+5", -1, 0, 0},
        {" NV", -1, 0, 0},
        {"NV ", -1, 0, 0},
        {"N V", -1, 0, 0},
        {"NV.", -1, 0, 0},
        {"N//V", -1, 0, 0},
        // Working copy of exactly 30 characters is read; 31 is refused whole,
        // even when the ignored characters come first.
        {"000000000000000000000000000001", 0, 1, 100},
        {"0000000000000000000000000000001", -1, 0, 0},
        {"$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$1", 0, 1, 100},
        {"000000000000000000000000000001x", -1, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects 77 or 777, so an accepted text must have set both results.
        int16_t valued = 77;
        Cents cents = 777;
        EXPECT_EQ(money_parse(c.text, valued, cents), c.result) << '"' << c.text << '"';
        if (c.result == 0) {
            EXPECT_EQ(valued, c.valued) << c.text;
            EXPECT_EQ(cents, c.cents) << c.text;
        } else {
            EXPECT_EQ(valued, 77) << c.text;  // both results untouched on refusal
            EXPECT_EQ(cents, 777) << c.text;
        }
    }
}

// The edge lies between 31, refused, and 32, accepted. Where plain char is signed, codes from 128
// up are negative, and a bare "below 32" test would refuse them.
TEST(FieldRules, FieldIsClean) {
    struct Case {
        const char* text;
        int16_t result;
    } cases[] = {
        {"", 1},           {"Tools", 1},     {"Tools|Garden", 0}, {"a\tb", 0},
        {"a\rb", 0},       {"a\nb", 0},      {"\x1f", 0},         {"caf\x82", 1},
        {"\x7f", 1},       {"\xff", 1},      {" ", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(field_is_clean(c.text), c.result) << '"' << c.text << '"';
}

// Only the shape counts, so month 13 passes, while "202304-10-" has ten characters but misplaced
// dashes.
TEST(FieldRules, DateIsValid) {
    struct Case {
        const char* text;
        int16_t result;
    } cases[] = {
        {"", 1},           {"2023-04-10", 1}, {"2023-13-45", 1}, {"0000-00-00", 1},
        {"2023-4-10", 0},  {"2023/04/10", 0}, {"20230410", 0},   {"2023-04-1x", 0},
        {"2023-04-100", 0}, {"x023-04-10", 0}, {"202304-10-", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(date_is_valid(c.text), c.result) << '"' << c.text << '"';
}

}  // namespace
