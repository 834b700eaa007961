// The book file writer and reader.
#include "storage/book_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "storage/safe_replace.h"

namespace {

constexpr size_t HEADER_LEN = sizeof(BOOK_FILE_HEADER) - 1;

// Longest file the writer can produce, with margin for a value of 11 characters
// ("-2147483648"), which the writer writes as stored.
constexpr size_t SAVE_MAX = HEADER_LEN + 2 + MAX_ROOMS * (5 + ROOM_NAME_MAX + 2) +
                            MAX_ITEMS * (5 + ROOM_NAME_MAX + ITEM_NAME_MAX + CATEGORY_MAX + 11 + SERIAL_MAX +
                                         DATE_MAX + NOTE_MAX + 6 + 2) +
                            5;

// Appends a stored text, reading no further than its field even if the
// terminator were missing.
char* put_text(char* p, const char* field, size_t field_size) {
    size_t n = strnlen(field, field_size);
    std::memcpy(p, field, n);
    return p + n;
}

template <size_t N>
char* put_field(char* p, const char (&field)[N]) {
    return put_text(p, field, N);
}

char* put_lit(char* p, const char* lit) {
    size_t n = std::strlen(lit);
    std::memcpy(p, lit, n);
    return p + n;
}

char* put_long(char* p, int32_t value) {
    char digits[12];
    int n = 0;
    uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    if (value < 0) *p++ = '-';
    while (n > 0) *p++ = digits[--n];
    return p;
}

int16_t clamp_count(int16_t count, int16_t max) { return count < 0 ? 0 : (count > max ? max : count); }

bool starts_with(const char* line, const char* prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

// Reads the number of a value field: leading white space, one optional sign,
// decimal digits up to the first other character (none give 0). False when the
// digits are beyond what a Cents holds.
bool read_value(const char* s, Cents& out) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    int64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        if (value > INT32_MAX) return false;
    }
    out = static_cast<Cents>(negative ? -value : value);
    return true;
}

}  // namespace

int16_t book_save(const Book& book, const char* path) {
    char* text = static_cast<char*>(std::malloc(SAVE_MAX));
    if (text == nullptr) return -1;
    char* p = put_lit(text, BOOK_FILE_HEADER "\r\n");
    int16_t rooms = clamp_count(book.room_count, MAX_ROOMS);
    for (int16_t r = 0; r < rooms; ++r) {
        p = put_lit(p, "ROOM ");
        p = put_field(p, book.room_names[r]);
        p = put_lit(p, "\r\n");
    }
    int16_t items = clamp_count(book.item_count, MAX_ITEMS);
    for (int16_t i = 0; i < items; ++i) {
        const Item& it = book.item_records[i];
        p = put_lit(p, "ITEM ");
        p = put_field(p, it.room);
        *p++ = '|';
        p = put_field(p, it.name);
        *p++ = '|';
        p = put_field(p, it.category);
        *p++ = '|';
        p = it.valued != 0 ? put_long(p, it.value_cents) : put_lit(p, "NV");
        *p++ = '|';
        p = put_field(p, it.serial);
        *p++ = '|';
        p = put_field(p, it.purchased);
        *p++ = '|';
        p = put_field(p, it.note);
        p = put_lit(p, "\r\n");
    }
    p = put_lit(p, "END\r\n");
    int16_t result = safe_replace(path, text, static_cast<size_t>(p - text));
    std::free(text);
    return result;
}

int16_t book_load(Book& book, const char* path) {
    book_clear(book);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > BOOK_FILE_MAX) {
        close(fd);
        return -1;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char* data = static_cast<char*>(std::malloc(size + 1));
    if (data == nullptr) {
        close(fd);
        return -1;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    int16_t result = got == size ? book_load_buffer(book, data, size) : -1;
    std::free(data);
    return result;
}

int16_t book_load_buffer(Book& book, const char* data, size_t size) {
    book_clear(book);
    if (size > static_cast<size_t>(BOOK_FILE_MAX)) return -1;
    // The text ends at the first zero byte.
    const char* zero = static_cast<const char*>(std::memchr(data, '\0', size));
    const char* end = zero != nullptr ? zero : data + size;

    char line[BOOK_LINE_MAX + 1];
    const char* pos = data;
    long line_no = 0;
    bool seen_end = false;
    while (pos < end && !seen_end) {
        const char* lf = static_cast<const char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
        const char* stop = lf != nullptr ? lf : end;
        size_t len = static_cast<size_t>(stop - pos);
        if (len >= 1 && pos[len - 1] == '\r') --len;
        if (len > static_cast<size_t>(BOOK_LINE_MAX)) return -1;
        std::memcpy(line, pos, len);
        line[len] = '\0';
        pos = lf != nullptr ? lf + 1 : end;
        ++line_no;

        if (line_no == 1) {
            if (std::strcmp(line, BOOK_FILE_HEADER) != 0) return -1;
        } else if (starts_with(line, "ROOM ")) {
            if (book_add_room(book, line + 5) < 0) return -1;
        } else if (starts_with(line, "ITEM ")) {
            if (parse_item_line(book, line + 5) != 0) return -1;
        } else if (std::strcmp(line, "END") == 0) {
            seen_end = true;
        } else if (line[0] != '\0') {
            return -1;
        }
    }
    return seen_end ? 0 : -1;
}

int16_t split_fields(char* body, char* fields[BOOK_FIELDS]) {
    int16_t count = 1;
    fields[0] = body;
    for (char* s = body; *s != '\0' && count < BOOK_FIELDS; ++s) {
        if (*s == '|') {
            *s = '\0';
            fields[count++] = s + 1;
        }
    }
    return count;
}

int16_t parse_item_line(Book& book, char* body) {
    char* f[BOOK_FIELDS];
    if (split_fields(body, f) != BOOK_FIELDS) return -1;
    Item it{};
    if (copy_bounded(it.room, ROOM_NAME_MAX, f[0]) != 0 || copy_bounded(it.name, ITEM_NAME_MAX, f[1]) != 0 ||
        copy_bounded(it.category, CATEGORY_MAX, f[2]) != 0) {
        return -1;
    }
    if (std::strcmp(f[3], "NV") == 0) {
        it.valued = 0;
        it.value_cents = 0;
    } else {
        it.valued = 1;
        if (!read_value(f[3], it.value_cents)) return -1;
    }
    if (copy_bounded(it.serial, SERIAL_MAX, f[4]) != 0 || copy_bounded(it.purchased, DATE_MAX, f[5]) != 0 ||
        copy_bounded(it.note, NOTE_MAX, f[6]) != 0) {
        return -1;
    }
    return book_add_item(book, it);
}
