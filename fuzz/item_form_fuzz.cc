// The item form driven by arbitrary key codes, on a starting Item that may hold
// any bytes (as one read from a hand-edited file can). Every field ends either
// as it was or as an answer the field rules accept; the room is never touched.
#include <cstdint>
#include <cstring>

#include "console/cells.h"
#include "console/console.h"
#include "console/headless.h"
#include "fuzz/fuzz_check.h"
#include "inventory/money.h"
#include "screens/item_form.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

// Fills a text field with up to its limit of any bytes but zero.
template <size_t N>
void fill(char (&field)[N], Input& in) {
    size_t len = in.byte() % N;
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = in.byte();
        field[i] = static_cast<char>(b ? b : 1);
    }
    field[len] = '\0';
}

template <size_t N>
bool same(const char (&a)[N], const char (&b)[N]) {
    return std::strcmp(a, b) == 0;
}

// A text the form may store: codes 32-126 only, within the field, and clean.
template <size_t N>
bool typed(const char (&field)[N]) {
    const char* end = static_cast<const char*>(std::memchr(field, 0, N));
    if (end == nullptr) return false;
    for (const char* p = field; p < end; ++p)
        if (*p < 32 || *p > 126) return false;
    return field_is_clean(field) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    uint8_t flags = in.byte();
    int16_t adding = flags & 1;
    Item start;
    std::memset(&start, 0x5A, sizeof start);  // bytes after each terminator mean nothing
    fill(start.room, in);
    fill(start.name, in);
    fill(start.category, in);
    start.valued = static_cast<int16_t>((flags >> 1) & 1);
    uint32_t raw = 0;
    for (int k = 0; k < 4; ++k) raw = raw << 8 | in.byte();
    start.value_cents = start.valued ? static_cast<Cents>(raw & 0x7FFFFFFF) : 0;
    fill(start.serial, in);
    fill(start.purchased, in);
    fill(start.note, in);

    con_headless_start();
    for (size_t i = in.at; i < size; ++i) con_headless_key(data[i]);
    // Two ESCs end the form even when the keys end inside an extended key.
    con_headless_key(27);
    con_headless_key(27);

    Item item = start;
    int16_t r = item_form(item, adding);
    FUZZ_CHECK(r == 0 || r == -1);
    FUZZ_CHECK(std::memcmp(item.room, start.room, sizeof item.room) == 0);
    FUZZ_CHECK(same(item.name, start.name) || (typed(item.name) && item.name[0] != '\0'));
    FUZZ_CHECK(same(item.category, start.category) || typed(item.category));
    FUZZ_CHECK(same(item.serial, start.serial) || typed(item.serial));
    FUZZ_CHECK(same(item.purchased, start.purchased) ||
               (typed(item.purchased) && date_is_valid(item.purchased) == 1));
    FUZZ_CHECK(same(item.note, start.note) || typed(item.note));
    bool value_kept = item.valued == start.valued && item.value_cents == start.value_cents;
    bool value_new = (item.valued == 0 && item.value_cents == 0) ||
                     (item.valued == 1 && item.value_cents >= 0 &&
                      item.value_cents <= int64_t{DOLLARS_MAX} * 100 + 99);
    FUZZ_CHECK(value_kept || value_new);
    // A new item never comes back complete without a name.
    if (adding && r == 0) FUZZ_CHECK(item.name[0] != '\0');
    FUZZ_CHECK(con_attr == 0x07);
    FUZZ_CHECK(con_row >= 0 && con_row < CON_ROWS && con_col >= 0 && con_col < CON_COLS);
    return 0;
}
