// The book file reader fed raw bytes. Whatever it makes of them, the Book stays
// within its limits and holds only valid items. When it accepts the bytes and
// no room name or text field before the note holds a "|", saving that Book and
// reading it back gives the same Book, and saving again gives the same bytes.
// When it refuses them, the Book it read into is as it was, byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "inventory/book.h"
#include "storage/book_file.h"
#include "tests/test.h"

namespace {

Book* first;   // holds the last Book accepted, which a refused input must leave alone
Book* second;
Book* kept;    // first as it was before the input
std::string save_path;

bool text_ok(const char* text, size_t field_size) {
    return std::memchr(text, 0, field_size) != nullptr;
}

bool has_bar(const char* text) { return std::strchr(text, '|') != nullptr; }

void check_book(const Book& b) {
    FUZZ_CHECK(b.room_count >= 0 && b.room_count <= MAX_ROOMS);
    FUZZ_CHECK(b.item_count >= 0 && b.item_count <= MAX_ITEMS);
    for (int r = 0; r < b.room_count; ++r) {
        FUZZ_CHECK(text_ok(b.room_names[r], sizeof b.room_names[r]));
        FUZZ_CHECK(book_find_room(b, b.room_names[r]) == r);  // names are unique
    }
    for (int i = 0; i < b.item_count; ++i) {
        const Item& it = b.item_records[i];
        FUZZ_CHECK(text_ok(it.room, sizeof it.room) && text_ok(it.name, sizeof it.name));
        FUZZ_CHECK(text_ok(it.category, sizeof it.category) && text_ok(it.serial, sizeof it.serial));
        FUZZ_CHECK(text_ok(it.purchased, sizeof it.purchased) && text_ok(it.note, sizeof it.note));
        FUZZ_CHECK(item_is_valid(b, it) == 0);
        if (it.valued == 0) FUZZ_CHECK(it.value_cents == 0);
    }
}

bool round_trip_applies(const Book& b) {
    for (int r = 0; r < b.room_count; ++r)
        if (has_bar(b.room_names[r])) return false;
    for (int i = 0; i < b.item_count; ++i) {
        const Item& it = b.item_records[i];
        if (has_bar(it.room) || has_bar(it.name) || has_bar(it.category) || has_bar(it.serial) ||
            has_bar(it.purchased))
            return false;
    }
    return true;
}

std::string read_all(const char* path) {
    std::string out;
    FILE* f = std::fopen(path, "rb");
    FUZZ_CHECK(f != nullptr);
    char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    first = static_cast<Book*>(std::calloc(1, sizeof(Book)));
    second = static_cast<Book*>(std::calloc(1, sizeof(Book)));
    kept = static_cast<Book*>(std::calloc(1, sizeof(Book)));
    // Saves go to a memory-backed folder when there is one: they happen often.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static const ScopedTempDir folder("hh-fuzz-reader", base);  // removed at exit
    save_path = folder.path("HRTHOLD.DAT");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input in a heap block of exactly its size, so a read past it is caught.
    char* bytes = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(bytes, data, size);
    std::memcpy(kept, first, sizeof(Book));
    int16_t r = book_load_buffer(*first, bytes, size);
    // The reason the reader gives agrees with its result, and names a line of the file.
    LoadRefusal why{};
    int16_t r_why = book_load_buffer_why(*second, bytes, size, why);
    std::free(bytes);
    FUZZ_CHECK(r_why == r);
    FUZZ_CHECK((r == 0) == (why.rule == LOAD_OK));
    FUZZ_CHECK(why.line >= 0 && static_cast<size_t>(why.line) <= size + 1);
    FUZZ_CHECK(r == 0 || why.rule != LOAD_OK);
    FUZZ_CHECK(r == 0 || r == -1);
    if (r != 0) FUZZ_CHECK(std::memcmp(first, kept, sizeof(Book)) == 0);
    check_book(*first);
    if (r != 0 || !round_trip_applies(*first)) return 0;

    FUZZ_CHECK(book_save(*first, save_path.c_str()) == 0);
    std::string saved = read_all(save_path.c_str());
    FUZZ_CHECK(static_cast<long>(saved.size()) <= BOOK_FILE_MAX);
    FUZZ_CHECK(book_load_buffer(*second, saved.data(), saved.size()) == 0);
    check_book(*second);
    FUZZ_CHECK(book_compare(*first, *second) == -1);
    FUZZ_CHECK(book_save(*second, save_path.c_str()) == 0);
    FUZZ_CHECK(read_all(save_path.c_str()) == saved);
    return 0;
}
