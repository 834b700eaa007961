// field_is_clean and date_is_valid on any text, against the plain statement of
// each rule: no "|" and no code below 32; empty or shaped YYYY-MM-DD.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "inventory/money.h"

namespace {

bool clean_by_rule(const std::string& t) {
    for (unsigned char c : t) {
        if (c == '|' || c < 32) return false;
    }
    return true;
}

bool date_by_rule(const std::string& t) {
    if (t.empty()) return true;
    if (t.size() != 10) return false;
    for (size_t i = 0; i < 10; ++i) {
        bool dash = (i == 4 || i == 7);
        if (dash ? t[i] != '-' : (t[i] < '0' || t[i] > '9')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();

    int16_t clean = field_is_clean(text.c_str());
    FUZZ_CHECK(clean == (clean_by_rule(text) ? 1 : 0));
    int16_t date = date_is_valid(text.c_str());
    FUZZ_CHECK(date == (date_by_rule(text) ? 1 : 0));
    // Every accepted date is also a clean field.
    if (date == 1) FUZZ_CHECK(clean == 1);
    return 0;
}
