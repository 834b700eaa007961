// money_parse on any text: it either refuses and leaves both results alone, or
// gives an amount in range whose printed form reads back as the same amount.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "inventory/money.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the parser sees a zero-terminated text

    int16_t valued = 7;
    Cents amount = -12345;
    int16_t r = money_parse(text.c_str(), valued, amount);
    FUZZ_CHECK(r == 0 || r == -1);
    if (r == -1) {
        FUZZ_CHECK(valued == 7 && amount == -12345);
        return 0;
    }
    FUZZ_CHECK(valued == 0 || valued == 1);
    if (valued == 0) {
        FUZZ_CHECK(amount == 0);
        return 0;
    }
    FUZZ_CHECK(amount >= 0 && amount <= int64_t{DOLLARS_MAX} * 100 + 99);

    // What the screens show for the amount reads back as the same amount.
    char shown[MONEY_TEXT_MAX];
    std::memset(shown, 'x', sizeof shown);
    money_format(amount, shown);
    FUZZ_CHECK(std::memchr(shown, 0, sizeof shown) != nullptr);
    int16_t valued2 = 0;
    Cents amount2 = 0;
    FUZZ_CHECK(money_parse(shown, valued2, amount2) == 0);
    FUZZ_CHECK(valued2 == 1 && amount2 == amount);
    return 0;
}
