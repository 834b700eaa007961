// Money display and input, and the rules for typed field texts.
#include "inventory/money.h"

#include <cstring>

void money_format(int64_t amount, char* out) {
    // Work on the magnitude as unsigned so even the most negative sum is exact.
    uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    uint64_t dollars = magnitude / 100;
    unsigned cents = static_cast<unsigned>(magnitude % 100);

    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + dollars % 10);
        dollars /= 10;
    } while (dollars != 0);

    char* p = out;
    if (amount < 0) *p++ = '-';
    for (int i = n - 1; i >= 0; --i) {
        *p++ = digits[i];
        if (i > 0 && i % 3 == 0) *p++ = ',';
    }
    *p++ = '.';
    *p++ = static_cast<char>('0' + cents / 10);
    *p++ = static_cast<char>('0' + cents % 10);
    *p = '\0';
}

namespace {

bool is_nv_letter(char c, char upper) { return c == upper || c == upper + ('a' - 'A'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int16_t money_parse(const char* text, int16_t& valued, Cents& amount) {
    if (is_nv_letter(text[0], 'N')) {
        if ((is_nv_letter(text[1], 'V') && text[2] == '\0') ||
            (text[1] == '/' && is_nv_letter(text[2], 'V') && text[3] == '\0')) {
            valued = 0;
            amount = 0;
            return 0;
        }
    }

    // Working copy without "$", "," and blanks; a longer text is refused whole
    // rather than read only in part.
    char work[MONEY_INPUT_MAX + 1];
    int len = 0;
    for (const char* s = text; *s != '\0'; ++s) {
        if (*s == '$' || *s == ',' || *s == ' ') continue;
        if (len == MONEY_INPUT_MAX) return -1;
        work[len++] = *s;
    }
    work[len] = '\0';
    if (len == 0) return -1;

    int point = -1;
    for (int i = 0; i < len; ++i) {
        if (work[i] == '.') {
            if (point >= 0) return -1;
            point = i;
        } else if (!is_digit(work[i])) {
            return -1;
        }
    }

    int whole_len = len;
    int32_t cents = 0;
    if (point >= 0) {
        if (point == 0) return -1;
        int frac = len - point - 1;
        if (frac < 1 || frac > 2) return -1;
        cents = (work[point + 1] - '0') * 10;
        if (frac == 2) cents += work[point + 2] - '0';
        whole_len = point;
    }

    // Whole dollars on their full value: leading zeros are skipped, and more
    // significant digits than DOLLARS_MAX has are refused before any overflow.
    int i = 0;
    while (i < whole_len && work[i] == '0') ++i;
    if (whole_len - i > 8) return -1;
    int32_t dollars = 0;
    for (; i < whole_len; ++i) dollars = dollars * 10 + (work[i] - '0');
    if (dollars > DOLLARS_MAX) return -1;

    valued = 1;
    amount = dollars * 100 + cents;
    return 0;
}

int16_t field_is_clean(const char* text) {
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s != '\0'; ++s) {
        if (*s == '|' || *s < 32) return 0;
    }
    return 1;
}

int16_t date_is_valid(const char* text) {
    if (text[0] == '\0') return 1;
    if (std::strlen(text) != static_cast<size_t>(DATE_MAX)) return 0;
    for (int i = 0; i < DATE_MAX; ++i) {
        bool dash = (i == 4 || i == 7);
        if (dash ? text[i] != '-' : !is_digit(text[i])) return 0;
    }
    return 1;
}
