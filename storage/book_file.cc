// The book file writer and reader.
#include "storage/book_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "storage/disk.h"
#include "storage/replace.h"

namespace {

constexpr size_t HEADER_LEN = sizeof(BOOK_FILE_HEADER) - 1;

// Longest file the writer can produce, with margin for a value of 11 characters
// ("-2147483648"), which the writer writes as stored.
constexpr size_t SAVE_MAX = HEADER_LEN + 2 + MAX_ROOMS * (5 + ROOM_NAME_MAX + 2) +
                            MAX_ITEMS * (5 + ROOM_NAME_MAX + ITEM_NAME_MAX + CATEGORY_MAX + 11 + SERIAL_MAX +
                                         DATE_MAX + NOTE_MAX + 6 + 2) +
                            5;

// Appends a stored text of at most limit characters: a text that lacks its
// terminator is cut at its limit, so the line stays one the reader takes and
// the whole file within SAVE_MAX.
char* put_text(char* p, const char* field, size_t limit) {
    size_t n = strnlen(field, limit);
    std::memcpy(p, field, n);
    return p + n;
}

// A text field of N bytes holds at most N - 1 characters.
template <size_t N>
char* put_field(char* p, const char (&field)[N]) {
    return put_text(p, field, N - 1);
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

// Positions of the first (up to six) "|" in s[0..len): their count.
int find_separators(const char* s, size_t len, size_t pos[BOOK_FIELDS - 1]) {
    int n = 0;
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: the lines are long and the fields short.
    const __m128i bar = _mm_set1_epi8('|');
    for (; i + 16 <= len && n < BOOK_FIELDS - 1; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, bar)));
        while (mask != 0 && n < BOOK_FIELDS - 1) {
            pos[n++] = i + static_cast<size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < len && n < BOOK_FIELDS - 1; ++i) {
        if (s[i] == '|') pos[n++] = i;
    }
    return n;
}

// Reads the number of a value field s[0..len): leading white space, one
// optional sign, decimal digits up to the first other character (none give 0).
// False when the digits are beyond what a Cents holds.
bool read_value(const char* s, size_t len, Cents& out) {
    const char* end = s + len;
    while (s < end && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r')) ++s;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) negative = (*s++ == '-');
    int64_t value = 0;
    for (; s < end && *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        if (value > INT32_MAX) return false;
    }
    out = static_cast<Cents>(negative ? -value : value);
    return true;
}

// Copies text[0..len) into a field of limit characters: false when too long.
bool put_bounded(char* field, int16_t limit, const char* text, size_t len) {
    if (len > static_cast<size_t>(limit)) return false;
    std::memcpy(field, text, len);
    field[len] = '\0';
    return true;
}

bool line_is(const char* line, size_t len, const char* text, size_t text_len) {
    return len == text_len && std::memcmp(line, text, len) == 0;
}

bool line_starts(const char* line, size_t len, const char* prefix) {
    return len >= 5 && std::memcmp(line, prefix, 5) == 0;
}

// Copies what follows the five characters of a line's prefix into text as a
// zero-terminated text, and gives text.
char* rest_of_line(char (&text)[BOOK_LINE_MAX + 1], const char* line, size_t len) {
    std::memcpy(text, line + 5, len - 5);
    text[len - 5] = '\0';
    return text;
}

// Notes the rule a file was refused by, when the caller asked: gives -1.
int16_t refuse(LoadRefusal* why, int16_t rule, long line) {
    if (why != nullptr) {
        why->rule = rule;
        why->line = line;
    }
    return -1;
}

void note_name(LoadRefusal* why, const char* name) {
    if (why == nullptr) return;
    size_t n = strnlen(name, BOOK_LINE_MAX);
    std::memcpy(why->name, name, n);
    why->name[n] = '\0';
}

// Builds the Item of an ITEM body, cut in place, and adds it: 0, or -1 with the rule in why (if given).
int16_t parse_item(Book& book, char* body, LoadRefusal* why, long line_no);

// Empties book and fills it from the lines of data[0..size), which ends at its
// first zero byte: 0 when an END line is reached, else -1 (book then partial)
// with the line and the rule in why when given.
int16_t read_lines(Book& book, const char* data, size_t size, LoadRefusal* why) {
    book_clear(book);
    const char* zero = static_cast<const char*>(std::memchr(data, '\0', size));
    const char* end = zero != nullptr ? zero : data + size;

    char text[BOOK_LINE_MAX + 1];
    const char* pos = data;
    long line_no = 0;
    bool seen_end = false;
    while (pos < end && !seen_end) {
        const char* lf = static_cast<const char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
        const char* stop = lf != nullptr ? lf : end;
        const char* line = pos;
        size_t len = static_cast<size_t>(stop - pos);
        if (len >= 1 && line[len - 1] == '\r') --len;
        ++line_no;
        if (len > static_cast<size_t>(BOOK_LINE_MAX)) return refuse(why, LOAD_LINE_TOO_LONG, line_no);
        pos = lf != nullptr ? lf + 1 : end;

        if (line_no == 1) {
            if (!line_is(line, len, BOOK_FILE_HEADER, HEADER_LEN)) return refuse(why, LOAD_NO_HEADER, 1);
        } else if (line_starts(line, len, "ROOM ")) {
            const char* name = rest_of_line(text, line, len);
            if (book_add_room(book, name) < 0) {
                note_name(why, name);
                int16_t rule = book.room_count >= MAX_ROOMS                   ? LOAD_ROOM_TOO_MANY
                               : len - 5 > static_cast<size_t>(ROOM_NAME_MAX) ? LOAD_ROOM_NAME_LONG
                                                                              : LOAD_ROOM_TWICE;
                return refuse(why, rule, line_no);
            }
        } else if (line_starts(line, len, "ITEM ")) {
            if (parse_item(book, rest_of_line(text, line, len), why, line_no) != 0) return -1;
        } else if (line_is(line, len, "END", 3)) {
            seen_end = true;
        } else if (len != 0) {
            return refuse(why, LOAD_UNKNOWN_LINE, line_no);
        }
    }
    if (seen_end) return 0;
    if (zero == nullptr) return refuse(why, LOAD_NO_END, 0);
    // The line that holds the zero byte: one more than the line ends before it.
    long zero_line = 1;
    for (const char* p = data; p < zero; ++p) zero_line += *p == '\n' ? 1 : 0;
    if (why != nullptr) why->zero_byte = 1;
    return refuse(why, LOAD_NO_END, zero_line);
}

// Gives a loaded Book to the caller: the counts and the slots they cover.
void commit(Book& to, const Book& from) {
    std::memcpy(to.room_names, from.room_names, sizeof from.room_names[0] * static_cast<size_t>(from.room_count));
    to.room_count = from.room_count;
    std::memcpy(to.item_records, from.item_records, sizeof(Item) * static_cast<size_t>(from.item_count));
    to.item_count = from.item_count;
}

}  // namespace

size_t book_text_max() { return SAVE_MAX; }

size_t book_text(const Book& book, char* text) {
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
    return static_cast<size_t>(p - text);
}

int16_t book_save(const Book& book, const char* path) {
    char* text = static_cast<char*>(std::malloc(SAVE_MAX));
    if (text == nullptr) return -1;
    size_t size = book_text(book, text);
    int16_t why = WHY_NONE;
    int16_t result = safe_replace(path, text, size, why);
    std::free(text);
    return result;
}

int16_t book_load(Book& book, const char* path) {
    int16_t why = WHY_NONE;
    int fd = disk_open(path, DISK_READ, 0, why);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > BOOK_FILE_MAX) {
        close(fd);
        return -1;
    }
    size_t got = 0;
    char* data = read_to_end(fd, static_cast<size_t>(st.st_size), static_cast<size_t>(BOOK_FILE_MAX), got);
    close(fd);
    int16_t result = data != nullptr ? book_load_buffer(book, data, got) : -1;
    std::free(data);
    return result;
}

int16_t book_load_buffer(Book& book, const char* data, size_t size) {
    LoadRefusal why{};
    return book_load_buffer_why(book, data, size, why);
}

int16_t book_load_buffer_why(Book& book, const char* data, size_t size, LoadRefusal& why) {
    why = LoadRefusal{};
    why.size = size;
    if (size > static_cast<size_t>(BOOK_FILE_MAX)) return refuse(&why, LOAD_TOO_LARGE, 0);
    // Read into a Book of its own, so a file refused part way leaves the
    // caller's Book as it was.
    Book* scratch = static_cast<Book*>(std::malloc(sizeof(Book)));
    if (scratch == nullptr) return refuse(&why, LOAD_NO_MEMORY, 0);
    int16_t result = read_lines(*scratch, data, size, &why);
    if (result == 0) commit(book, *scratch);
    std::free(scratch);
    return result;
}

int16_t split_fields(char* body, char* fields[BOOK_FIELDS]) {
    size_t sep[BOOK_FIELDS - 1];
    int n = find_separators(body, std::strlen(body), sep);
    fields[0] = body;
    for (int i = 0; i < n; ++i) {
        body[sep[i]] = '\0';
        fields[i + 1] = body + sep[i] + 1;
    }
    return static_cast<int16_t>(n + 1);
}

int16_t parse_item_line(Book& book, char* body) { return parse_item(book, body, nullptr, 0); }

namespace {

int16_t parse_item(Book& book, char* body, LoadRefusal* why, long line_no) {
    char* f[BOOK_FIELDS];
    int16_t fields = split_fields(body, f);
    if (fields != BOOK_FIELDS) {
        if (why != nullptr) why->field = fields;
        return refuse(why, LOAD_ITEM_FIELDS, line_no);
    }
    size_t n[BOOK_FIELDS];
    for (int i = 0; i < BOOK_FIELDS - 1; ++i) n[i] = static_cast<size_t>(f[i + 1] - f[i] - 1);
    n[BOOK_FIELDS - 1] = std::strlen(f[BOOK_FIELDS - 1]);

    // The Item is built in the free slot after the last item, which holds no
    // meaning until the count grows; the rules are those of book_add_item.
    if (book.item_count < 0 || book.item_count >= MAX_ITEMS) return refuse(why, LOAD_ITEM_TOO_MANY, line_no);
    Item& it = book.item_records[book.item_count];
    std::memset(&it, 0, sizeof it);
    char* const texts[BOOK_FIELDS] = {it.room, it.name, it.category, nullptr, it.serial, it.purchased, it.note};
    const int16_t limits[BOOK_FIELDS] = {ROOM_NAME_MAX, ITEM_NAME_MAX, CATEGORY_MAX, 0, SERIAL_MAX, DATE_MAX, NOTE_MAX};
    for (int i = 0; i < BOOK_FIELDS; ++i) {
        if (texts[i] != nullptr && !put_bounded(texts[i], limits[i], f[i], n[i])) {
            if (why != nullptr) why->field = static_cast<int16_t>(i + 1);
            return refuse(why, LOAD_ITEM_TEXT_LONG, line_no);
        }
    }
    if (n[3] == 2 && f[3][0] == 'N' && f[3][1] == 'V') {
        it.valued = 0;
        it.value_cents = 0;
    } else {
        it.valued = 1;
        if (!read_value(f[3], n[3], it.value_cents)) return refuse(why, LOAD_ITEM_VALUE_HUGE, line_no);
    }
    if (item_is_valid(book, it) != 0) {
        note_name(why, it.room);
        int16_t rule = book_find_room(book, it.room) < 0 ? LOAD_ITEM_NO_ROOM
                       : it.name[0] == '\0'              ? LOAD_ITEM_NO_NAME
                                                         : LOAD_ITEM_NEGATIVE;
        return refuse(why, rule, line_no);
    }
    ++book.item_count;
    return 0;
}

}  // namespace
