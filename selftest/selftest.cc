// The /T self-test: the harness (log, counters, check lines) and the fixed run.
#include "selftest/selftest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inventory/money.h"
#include "inventory/tally.h"
#include "report/report.h"
#include "storage/book_file.h"
#include "storage/disk.h"

// -1 means no log is open; to_log then writes nothing, while standard output still gets its text.
int selftest_log = -1;
int16_t checks_run = 0;
int16_t checks_failed = 0;

namespace {

constexpr int LOG_LINE_SIZE = 512;  // the buffer of one log line

// Once set it stays set until selftest_start; selftest_run looks at it at the end, so one lost
// line spoils the whole log.
bool log_failed = false;  // a write to the log failed in this run

// Writes a CR LF text to the log as it is.
void to_log(const char* text) {
    // A failed write does not stop the run: the checks go on and standard output still shows them.
    if (selftest_log >= 0 && write_all(selftest_log, text, std::strlen(text)) != 0) log_failed = true;
}

// Writes the same text to standard output with every CR LF turned into "\n".
void to_stdout(const char* text) {
    for (const char* s = text; *s != '\0'; ++s) {
        // Skips only the CR of a pair; a CR on its own is printed. At the last character s[1] is
        // the closing zero byte, so nothing past the text is read.
        if (s[0] == '\r' && s[1] == '\n') continue;
        std::putchar(*s);
    }
}

// Writes one line to the log, then to standard output.
void emit(const char* text) {
    to_log(text);
    to_stdout(text);
}

// Writes two lines as one pair: both to the log, then both to standard output.
void emit_pair(const char* first, const char* second) {
    to_log(first);
    to_log(second);
    to_stdout(first);
    to_stdout(second);
}

// An item with valued 0 carries 0 cents as well, and must still be told apart from one that is
// worth nothing.
struct TestItem {
    const char* room;
    const char* name;
    const char* category;
    int16_t valued;
    Cents value_cents;
    const char* serial;
    const char* purchased;
    const char* note;
};

// The wanted figures further down are fixed numbers worked out from this table, so a changed row
// means changing them too. Kitchen is 85000 + 12050 = 97050 cents, Living Room 129999 + 64900 +
// 7525 = 202424 and Garage 32900, together 332374. The skillet and the toolbox are the two not
// valued.
const TestItem TEST_SET[] = {
    {"Kitchen", "Refrigerator", "Appliances", 1, 85000, "SN-FRIDGE-001", "2019-03-14", "Came with the house"},
    {"Kitchen", "Microwave", "Appliances", 1, 12050, "SN-MW-2210", "2021-06-01", ""},
    {"Kitchen", "Cast Iron Skillet", "Kitchenware", 0, 0, "", "", "Grandma's skillet"},
    {"Living Room", "Sofa", "Furniture", 1, 129999, "SN-SOFA-77", "2020-11-27", "Black Friday sale"},
    {"Living Room", "Television", "Electronics", 1, 64900, "SN-TV-5541", "2022-01-15", ""},
    {"Living Room", "Bookshelf", "Furniture", 1, 7525, "", "2018-05-30", "Yard sale find"},
    {"Garage", "Lawn Mower", "Tools", 1, 32900, "SN-MOW-9090", "2023-04-10", ""},
    {"Garage", "Toolbox", "Tools", 0, 0, "", "", "Contents vary"},
};

// One money_parse case of check 10: the result must match, and for a read
// amount the flag and (for a valued one) the cents too.
bool parse_gives(const char* text, int16_t result, int16_t valued, Cents cents) {
    // Both start at -1, a value no case expects, so a money_parse that reports success without
    // setting them does not pass.
    int16_t got_valued = -1;
    Cents got_cents = -1;
    int16_t got = money_parse(text, got_valued, got_cents);
    // Any non-zero return counts as a refusal; the flag and the cents are not looked at then.
    if (result != 0) return got != 0;
    if (got != 0) return false;
    if (valued == 0) return got_valued == 0;
    return got_valued != 0 && got_cents == cents;
}

// Check of a search: exactly `count` found, and (when a name is given) the first
// found item named exactly so.
bool search_finds(const Book& book, const char* query, int16_t count, const char* name, int16_t* indices,
                  int16_t* first) {
    // indices must have room for MAX_ITEMS entries, the limit given to the search.
    int16_t n = book_search(book, query, indices, MAX_ITEMS);
    if (n != count) return false;
    // first is set only when the count was right and not zero; a caller may read it only after a
    // true result.
    if (n > 0) *first = indices[0];
    // With a count of 0 the name has to be nullptr, as indices[0] then holds no result.
    return name == nullptr || std::strcmp(book.item_records[indices[0]].name, name) == 0;
}

// Fills Book A from the test set: true when all eight adds were accepted.
bool fill_seeded_book(Book& a) {
    // The results of the three room adds are not looked at here; seeded_book's count of 3 rooms
    // covers them.
    book_clear(a);
    book_add_room(a, "Kitchen");
    book_add_room(a, "Living Room");
    book_add_room(a, "Garage");
    Item item;
    bool adds_ok = true;
    for (const TestItem& t : TEST_SET) {
        // Clears the whole record, so nothing of the item before is left behind a shorter text.
        std::memset(&item, 0, sizeof item);
        copy_bounded(item.room, ROOM_NAME_MAX, t.room);
        copy_bounded(item.name, ITEM_NAME_MAX, t.name);
        copy_bounded(item.category, CATEGORY_MAX, t.category);
        item.valued = t.valued;
        item.value_cents = t.value_cents;
        copy_bounded(item.serial, SERIAL_MAX, t.serial);
        copy_bounded(item.purchased, DATE_MAX, t.purchased);
        copy_bounded(item.note, NOTE_MAX, t.note);
        // A refused item does not end the loop; the rest are still added and the later tallies
        // show what is missing.
        if (book_add_item(a, item) != 0) adds_ok = false;
    }
    return adds_ok;
}

// Checks 1 to 10: the seeded Book A, its tallies, money format and parse.
void seeded_book(const Book& a, bool adds_ok) {
    // Needs the Book just as fill_seeded_book left it. Every call to selftest_check or
    // selftest_check_tally is one numbered check, so adding one here shifts the numbers of all
    // that follow.
    selftest_check(adds_ok && a.room_count == 3 && a.item_count == 8, "ADD: 3 rooms + 8 items accepted");
    selftest_check_tally(a, nullptr, nullptr, 8, 6, 2, 332374, "A house total");
    selftest_check_tally(a, "Kitchen", nullptr, 3, 2, 1, 97050, "A Kitchen");
    selftest_check_tally(a, "Living Room", nullptr, 3, 3, 0, 202424, "A Living Room");
    selftest_check_tally(a, "Garage", nullptr, 2, 1, 1, 32900, "A Garage");
    // The only Kitchenware item is the skillet: it must appear as one item not valued with a total
    // of 0, not as one valued at 0.
    selftest_check_tally(a, nullptr, "Kitchenware", 1, 0, 1, 0, "A Kitchenware NOT-VALUED honesty");
    selftest_check_tally(a, nullptr, "Furniture", 2, 2, 0, 137524, "A cat Furniture");
    selftest_check_tally(a, nullptr, "Tools", 2, 1, 1, 32900, "A cat Tools");

    char money[MONEY_TEXT_MAX];
    // The house and Living Room totals are used again, both large enough to need a thousands
    // comma.
    money_format(332374, money);
    bool fmt_ok = std::strcmp(money, "3,323.74") == 0;
    money_format(202424, money);
    fmt_ok = fmt_ok && std::strcmp(money, "2,024.24") == 0;
    selftest_check(fmt_ok, "FMT: money formatter spot values");

    bool parse_ok = parse_gives("$1,299.99", 0, 1, 129999);
    // parse_ok stands on the right of && from here on, so every case is run even after one has
    // failed.
    parse_ok = parse_gives("850", 0, 1, 85000) && parse_ok;
    // One digit after the point means tenths: 120.5 is 12050 cents, not 12005.
    parse_ok = parse_gives("120.5", 0, 1, 12050) && parse_ok;
    parse_ok = parse_gives("NV", 0, 0, 0) && parse_ok;
    parse_ok = parse_gives("abc", -1, 0, 0) && parse_ok;
    // A third decimal is refused, not rounded.
    parse_ok = parse_gives("12.345", -1, 0, 0) && parse_ok;
    selftest_check(parse_ok, "PARSE: editor money input (dollars / $1,299.99 / NV / junk)");
}

// Checks 11 to 15: Book A saved, loaded into Book B, saved again, the files compared.
void book_file_save_and_reload(const Book& a, Book& b) {
    // Book B has to come from this file and not from memory, as the checks after it compare what
    // went through the disk.
    selftest_check(book_save(a, "TESTA.DAT") == 0, "SAVE A: seeded DB saved");
    bool loaded = book_load(b, "TESTA.DAT") == 0;
    selftest_check(loaded && b.room_count == 3 && b.item_count == 8, "LOAD A: reloads with 3 rooms + 8 items");
    // -1 is the result for two equal Books.
    selftest_check(book_compare(a, b) == -1, "ROUNDTRIP: every field of every record identical");
    selftest_check(book_save(b, "TESTB.DAT") == 0, "SAVE B: reloaded DB saved");

    int32_t len_a = 0;
    int32_t len_b = 0;
    char* text_a = selftest_read_file("TESTA.DAT", &len_a);
    char* text_b = selftest_read_file("TESTB.DAT", &len_b);
    char line[LOG_LINE_SIZE];
    std::snprintf(line, sizeof line, "        bytes: A=%ld B=%ld\r\n", static_cast<long>(len_a),
                  static_cast<long>(len_b));
    emit(line);
    // The order matters: both texts must be there and equally long before memcmp may read len_a
    // bytes of each. Two files that could not be read fail the check, though both lengths are then
    // 0.
    selftest_check(text_a != nullptr && text_b != nullptr && len_a == len_b &&
                       std::memcmp(text_a, text_b, static_cast<size_t>(len_a)) == 0,
                   "ROUNDTRIP: save->load->save BYTE-IDENTICAL");
    std::free(text_a);
    std::free(text_b);
}

// Checks 16 to 23: Book B edited and saved, loaded into Book C and tallied.
void edit_delete_and_persistence(Book& b, Book& c) {
    // Stays false unless the item is found, the replacement is accepted and the new total is
    // right.
    bool edit_ok = false;
    int16_t at = book_find_item(b, "Kitchen", "Microwave");
    if (at >= 0) {
        // Works on a copy of the record and hands it back through book_replace_item, so only the
        // value differs.
        Item item = b.item_records[at];
        item.value_cents = 13500;
        if (book_replace_item(b, at, item) == 0) {
            Tally t;
            book_tally(b, "Kitchen", nullptr, t);
            // Kitchen was 97050 cents; taking off 12050 and adding 13500 gives 98500.
            edit_ok = t.total_cents == 98500;
        }
    }
    selftest_check(edit_ok, "EDIT: Microwave $120.50 -> $135.00, Kitchen = $985.00");

    at = book_find_item(b, "Garage", "Toolbox");
    // Read from left to right: nothing is deleted unless the item was found, and the search and
    // the count after it look at the Book once it is gone.
    bool delete_ok = at >= 0 && book_delete_item(b, at) == 0 && book_find_item(b, "Garage", "Toolbox") == -1 &&
                     b.item_count == 7;
    selftest_check(delete_ok, "DELETE: Toolbox removed, 7 items remain");
    selftest_check(book_save(b, "TESTDAT.DAT") == 0, "SAVE C: edited DB saved");

    // Book C is filled from the file alone, so an edit or delete that lived only in Book B's
    // memory would fail here.
    bool persist_ok = book_load(c, "TESTDAT.DAT") == 0;
    at = book_find_item(c, "Kitchen", "Microwave");
    persist_ok = persist_ok && at >= 0 && c.item_records[at].value_cents == 13500 &&
                 book_find_item(c, "Garage", "Toolbox") == -1 && c.item_count == 7;
    selftest_check(persist_ok, "PERSIST: edit + delete survive save->load");
    // The edit adds 1450 cents, 332374 to 333824. The deleted toolbox had no value, so it takes
    // away one item and one not valued but no money.
    selftest_check_tally(c, nullptr, nullptr, 7, 6, 1, 333824, "B house total");
    selftest_check_tally(c, "Kitchen", nullptr, 3, 2, 1, 98500, "B Kitchen");
    selftest_check_tally(c, "Garage", nullptr, 1, 1, 0, 32900, "B Garage");
    selftest_check_tally(c, nullptr, "Tools", 1, 1, 0, 32900, "B cat Tools");
}

// Checks 24 to 28: searches of Book C.
void search(const Book& c) {
    // One buffer serves all the searches; each overwrites the results of the one before.
    int16_t found[MAX_ITEMS];
    int16_t first = -1;
    selftest_check(search_finds(c, "mower", 1, "Lawn Mower", found, &first),
                   "SEARCH: 'mower' finds Lawn Mower (case-insensitive)");
    selftest_check(search_finds(c, "SN-TV", 1, "Television", found, &first),
                   "SEARCH: serial 'SN-TV' finds Television");
    // The toolbox was in category Tools too, so a second hit would mean the delete had not reached
    // Book C.
    selftest_check(search_finds(c, "tools", 1, "Lawn Mower", found, &first),
                   "SEARCH: 'tools' finds only Lawn Mower after Toolbox delete");
    // first is read only after search_finds has succeeded, which is when it has been set.
    bool skillet = search_finds(c, "skillet", 1, nullptr, found, &first) && c.item_records[first].valued == 0;
    selftest_check(skillet, "SEARCH: 'skillet' finds the NOT VALUED item, still not valued");
    selftest_check(search_finds(c, "zzzz", 0, nullptr, found, &first), "SEARCH: nonsense query finds nothing");
}

// Checks 29 to 31: the report of Book C written and read back.
void report(const Book& c) {
    selftest_check(report_write(c, "APPRPT.TXT") == 0, "REPORT: insurance report written");
    int32_t length = 0;
    // The text ends in a zero byte, which strstr needs; it is nullptr when the report cannot be
    // read, and both checks then fail.
    char* text = selftest_read_file("APPRPT.TXT", &length);
    selftest_check(text != nullptr &&
                       std::strstr(text, "WHOLE HOUSE: 7 items, 6 valued, 1 not valued, valued total $3,338.24") !=
                           nullptr,
                   "REPORT: exact whole-house line $3,338.24 / 1 not valued");
    selftest_check(text != nullptr && std::strstr(text, "never included in any total") != nullptr &&
                       std::strstr(text, "NOT VALUED") != nullptr,
                   "REPORT: not-valued honesty stated in words");
    std::free(text);
}

// The final house picture of Book C and the verdict.
void end(const Book& c) {
    // Adds no check of its own, so the verdict below counts exactly the checks already run.
    Tally house;
    book_tally(c, nullptr, nullptr, house);
    char money[MONEY_TEXT_MAX];
    money_format(house.total_cents, money);
    char final_line[LOG_LINE_SIZE];
    std::snprintf(final_line, sizeof final_line,
                  "\r\nFinal house picture: %d items, %d valued, %d not valued, valued total $%s\r\n", house.items,
                  house.valued, house.not_valued, money);
    char verdict[LOG_LINE_SIZE];
    // Written before the log is closed, so it speaks of the checks only; whether the log itself is
    // whole is settled later in selftest_run.
    std::snprintf(verdict, sizeof verdict, "APP SELF-TEST VERDICT: %s - %d of %d checks passed\r\n",
                  checks_failed == 0 ? "PASS" : "FAIL", checks_run - checks_failed, checks_run);
    emit_pair(final_line, verdict);
}

}  // namespace

// Has to be called before the first check, since the counters and the failure mark carry over from
// any run before. The descriptor is only stored; selftest_run closes it.
void selftest_start(int log) {
    selftest_log = log;
    log_failed = false;
    checks_run = 0;
    checks_failed = 0;
}

// A failed check is counted and reported but does not stop the run. The number printed is the
// counter after adding one, so the first check is 01.
void selftest_check(int16_t pass, const char* description) {
    ++checks_run;
    if (pass == 0) ++checks_failed;
    char line[LOG_LINE_SIZE];
    std::snprintf(line, sizeof line, "CHECK %02d  %-58s %s\r\n", checks_run, description, pass ? "PASS" : "FAIL");
    emit(line);
}

void selftest_check_tally(const Book& book, const char* room, const char* category, int16_t items,
                          int16_t valued, int16_t not_valued, Cents total_cents, const char* label) {
    Tally t;
    book_tally(book, room, category, t);
    char line[LOG_LINE_SIZE];
    // The figures are written whether or not they match, so the log shows by how much a failed
    // tally was off.
    std::snprintf(line, sizeof line, "        %-14s got %d/%d/%d/%lldc want %d/%d/%d/%ldc\r\n", label, t.items,
                  t.valued, t.not_valued, static_cast<long long>(t.total_cents), items, valued, not_valued,
                  static_cast<long>(total_cents));
    emit(line);
    bool pass = t.items == items && t.valued == valued && t.not_valued == not_valued && t.total_cents == total_cents;
    // Makes the comparison one counted check, under the same label as the line of figures.
    selftest_check(pass ? 1 : 0, label);
}

// The caller frees the result. On failure it is nullptr and length is left as it was, which is why
// callers set it to 0 first.
char* selftest_read_file(const char* path, int32_t* length) {
    int16_t why = WHY_NONE;
    int fd = disk_open(path, DISK_READ, 0, why);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The size is only a starting hint; 0 is given when it is unknown or the file is empty, and
    // got tells what was really read.
    size_t expect = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    size_t got = 0;
    // The limit keeps the count within int32_t, the type of length.
    char* buf = read_to_end(fd, expect, static_cast<size_t>(INT32_MAX) - 1, got);
    close(fd);
    if (buf == nullptr) return nullptr;
    buf[got] = '\0';  // read_to_end leaves a spare byte after what it read
    *length = static_cast<int32_t>(got);
    return buf;
}

// Returns 0 only when every check passed and the log was written whole; a failed check, a log that
// cannot be written and a lack of memory all give 1.
int16_t selftest_run() {
    // Never through a planted link or second name, never waiting on a named
    // pipe, never one of the book's own files; emptied once open.
    int16_t why = WHY_NONE;
    int log = disk_open("APPTST.TXT", DISK_WRITE | DISK_CREATE | DISK_OTHER, 0666, why);
    // Without this the end of a longer, older log would remain after the new text. A failure here
    // joins the path for a log that did not open.
    if (log >= 0 && ftruncate(log, 0) != 0) {
        close(log);
        log = -1;
    }
    if (log < 0) {
        std::fputs("FATAL: cannot write APPTST.TXT\n", stdout);
        return 1;
    }
    // Comes before the title lines, which would otherwise find no log to go to.
    selftest_start(log);
    emit_pair("HEARTHOLD - FULL APP SELF-TEST (/T)\r\n",
              "Brellin Studios - fixed test set per TEST-SET.md (hand-computed)\r\n\r\n");

    Book* a = static_cast<Book*>(std::malloc(sizeof(Book)));
    Book* b = static_cast<Book*>(std::malloc(sizeof(Book)));
    Book* c = static_cast<Book*>(std::malloc(sizeof(Book)));
    // One test covers all three, as free accepts the null pointers among them.
    if (a == nullptr || b == nullptr || c == nullptr) {
        std::fputs("FATAL: out of memory\n", stdout);
        close(selftest_log);
        selftest_log = -1;
        std::free(a);
        std::free(b);
        std::free(c);
        return 1;
    }
    // malloc leaves the memory unset. Book A is cleared in fill_seeded_book; these two are cleared
    // here, before anything is loaded into them.
    book_clear(*b);
    book_clear(*c);
    bool adds_ok = fill_seeded_book(*a);

    // The order is fixed: each step uses what the one before left. A is saved and loaded into B, B
    // is edited, saved and loaded into C, and the searches, the report and the final line read C.
    seeded_book(*a, adds_ok);
    book_file_save_and_reload(*a, *b);
    edit_delete_and_persistence(*b, *c);
    search(*c);
    report(*c);
    end(*c);

    // A log cut short cannot stand as the run's record, whatever its verdict says.
    bool log_whole = close(selftest_log) == 0 && !log_failed;
    // Set back to -1 so that a later check does not write to the closed descriptor.
    selftest_log = -1;
    std::free(a);
    std::free(b);
    std::free(c);
    // Said on standard output only, as the log is closed and may be incomplete.
    if (!log_whole) {
        std::fputs("FATAL: cannot write APPTST.TXT\n", stdout);
        return 1;
    }
    return checks_failed == 0 ? 0 : 1;
}
