// The insurance report. The whole text is built in memory, then written with
// every write checked (storage/disk).
#include "report/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inventory/money.h"
#include "inventory/tally.h"
#include "storage/disk.h"
#include "storage/replace.h"

namespace {

constexpr int REPORT_LINE_SIZE = 256;  // the working buffer of one report line
const char RULE[] = "==================================================\r\n";

struct Text {
    char* data;
    size_t size;
    size_t cap;
};

// Formats one line into the working line and appends it; false if it does not fit.
[[gnu::format(printf, 2, 3)]] bool put(Text& t, const char* fmt, ...) {
    char line[REPORT_LINE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= REPORT_LINE_SIZE || t.size + static_cast<size_t>(n) > t.cap) return false;
    std::memcpy(t.data + t.size, line, static_cast<size_t>(n));
    t.size += static_cast<size_t>(n);
    return true;
}

bool put_total(Text& t, const char* prefix, const Tally& tally) {
    char money[MONEY_TEXT_MAX];
    money_format(tally.total_cents, money);
    return put(t, "%s%d items, %d valued, %d not valued, valued total $%s\r\n", prefix, tally.items, tally.valued,
               tally.not_valued, money);
}

// Field widths for texts, so a stored text is never read past its field.
#define FIELD(f) static_cast<int>(strnlen(f, sizeof f)), f

bool build(const Book& book, Text& t) {
    bool ok = put(t, "HEARTHOLD - HOME INVENTORY REPORT\r\n") && put(t, "Brellin Studios\r\n") && put(t, "%s", RULE);
    int16_t rooms = clamp_count(book.room_count, MAX_ROOMS);
    int16_t items = clamp_count(book.item_count, MAX_ITEMS);
    for (int16_t r = 0; ok && r < rooms; ++r) {
        const char* room = book.room_names[r];
        ok = put(t, "Room: %.*s\r\n", FIELD(book.room_names[r]));
        for (int16_t i = 0; ok && i < items; ++i) {
            const Item& it = book.item_records[i];
            if (std::strncmp(it.room, room, sizeof it.room) != 0) continue;
            if (it.valued != 0) {
                char money[MONEY_TEXT_MAX];
                money_format(it.value_cents, money);
                ok = put(t, "  %.*s [%.*s] $%s\r\n", FIELD(it.name), FIELD(it.category), money);
            } else {
                ok = put(t, "  %.*s [%.*s] NOT VALUED\r\n", FIELD(it.name), FIELD(it.category));
            }
            if (ok && (it.serial[0] != '\0' || it.purchased[0] != '\0')) {
                ok = put(t, "    Serial %.*s - Purchased %.*s\r\n",
                         it.serial[0] != '\0' ? static_cast<int>(strnlen(it.serial, sizeof it.serial)) : 6,
                         it.serial[0] != '\0' ? it.serial : "(none)",
                         it.purchased[0] != '\0' ? static_cast<int>(strnlen(it.purchased, sizeof it.purchased)) : 9,
                         it.purchased[0] != '\0' ? it.purchased : "(unknown)");
            }
            if (ok && it.note[0] != '\0') ok = put(t, "    Note: %.*s\r\n", FIELD(it.note));
        }
        if (ok) {
            char name[ROOM_NAME_MAX + 1];
            std::memcpy(name, room, ROOM_NAME_MAX);
            name[ROOM_NAME_MAX] = '\0';
            Tally tally;
            book_tally(book, name, nullptr, tally);
            ok = put_total(t, "  Room total: ", tally);
        }
    }
    Tally house;
    book_tally(book, nullptr, nullptr, house);
    return ok && put(t, "%s", RULE) && put_total(t, "WHOLE HOUSE: ", house) &&
           put(t, "Not valued items are counted above as NOT VALUED and are\r\n") &&
           put(t, "never included in any total.\r\n");
}

}  // namespace

int16_t report_write(const Book& book, const char* path) {
    int16_t why = WHY_NONE;
    return report_write_why(book, path, nullptr, why);
}

int16_t report_write_why(const Book& book, const char* path, const char* like, int16_t& why) {
    // Room lines and totals stay under 160 characters, and each item gives at
    // most three lines of under 100 characters.
    Text t{nullptr, 0, 0};
    t.cap = 1024 + static_cast<size_t>(clamp_count(book.room_count, MAX_ROOMS)) * 2 * REPORT_LINE_SIZE +
            static_cast<size_t>(clamp_count(book.item_count, MAX_ITEMS)) * 3 * REPORT_LINE_SIZE;
    t.data = static_cast<char*>(std::malloc(t.cap));
    why = WHY_SYSTEM;
    int16_t result = -1;
    // The whole text goes to a new file that takes the old one's place only
    // once it is written and flushed: a full disk leaves the old report whole.
    if (t.data != nullptr && build(book, t)) {
        result = safe_replace_like(path, t.data, t.size, like, why);
    } else {
        errno = ENOMEM;
    }
    std::free(t.data);
    return result;
}
