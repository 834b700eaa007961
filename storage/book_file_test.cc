/*
 * Runs the book file's reader, splitter and writer against fixed texts, generated lines and real
 * files in a temporary folder. The reader tests pass text to book_load_buffer and check the counts
 * and fields it gives, or, for a refused text, that the caller's Book has not changed by a single
 * byte. The file tests go through book_save and book_load, and set the global file_fault to make a
 * chosen step of a save fail before looking at the bytes, the folder listing, the mode or the
 * links left behind. That global outlives a test, so the fixture resets it on both sides of each
 * one.
 */
#include "storage/book_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "inventory/tally.h"
#include "storage/replace.h"
#include "tests/largest_book.h"
#include "tests/test.h"

namespace {

// Written just as the writer would write it (CR LF line ends, rooms before items, NV for no
// value), because WriterByteForByte expects a load and a save to give back these same 153 bytes.
// Other tests rely on its two rooms and two items.
const char kExample[] =
    "HRTHOLD/1\r\n"
    "ROOM Kitchen\r\n"
    "ROOM Garage\r\n"
    "ITEM Kitchen|Microwave|Appliances|12050|SN-MW-2210|2021-06-01|\r\n"
    "ITEM Garage|Toolbox|Tools|NV|||Contents vary\r\n"
    "END\r\n";

// The 0xA5 fill comes before book_clear, so anything that neither book_clear nor the code under
// test sets holds junk instead of a zero that could pass for a correct value.
std::unique_ptr<Book> new_book() {
    auto b = std::make_unique<Book>();
    std::memset(b.get(), 0xA5, sizeof(Book));
    book_clear(*b);
    return b;
}

// 32 rooms and 200 items, every text at its limit, every value at 10 digits.
std::unique_ptr<Book> largest_book() {
    auto b = new_book();
    // The two checks below guard the fixture itself: if the filler stopped short of a limit, the
    // size and total expected of the largest Book would no longer test the limits.
    fill_largest_book(*b);
    EXPECT_EQ(b->room_count, MAX_ROOMS);
    EXPECT_EQ(b->item_count, MAX_ITEMS);
    return b;
}

// Resets file_fault before and after each test, since a sticky fault such as the one
// StickyFaultFailsEverySave leaves armed would otherwise fail the saves of later tests.
struct TempDir : ::testing::Test {
    ScopedTempDir tmp{"hh-storage"};
    void SetUp() override { file_fault = FileFault{}; }
    void TearDown() override { file_fault = FileFault{}; }
    std::string at(const char* name) const { return tmp.path(name); }
    // Every name in the folder, hidden ones included, one a line in byte order.
    std::string listing() const {
        std::string out;
        for (const std::string& name : tmp.names()) out += name + "\n";
        return out;
    }
};

// Passes the length along with the bytes, so a text with a zero byte in the middle reaches the
// reader whole and the reader itself has to find that byte.
int16_t load_text(Book& b, const std::string& text) { return book_load_buffer(b, text.data(), text.size()); }

// A Book loaded from the example, and a byte copy of it to find any change by.
struct KeptBook {
    std::unique_ptr<Book> book = new_book();
    std::unique_ptr<Book> copy = std::make_unique<Book>();
    // Uses EXPECT because the ASSERT macros return from the function and cannot be used in a
    // constructor. The copy takes the whole struct, slots past the counts included.
    KeptBook() {
        EXPECT_EQ(load_text(*book, kExample), 0);
        std::memcpy(copy.get(), book.get(), sizeof(Book));
    }
    // Compares raw bytes, not only the counts and the used slots, so a stray write into a free
    // slot also shows. This holds because the reader works in a scratch Book and commits only
    // after a result of 0.
    bool untouched() const { return std::memcmp(book.get(), copy.get(), sizeof(Book)) == 0; }
};

// Several cases pin down how lines are cut. Reading stops at END, so the 400 characters after it
// are never measured against the line limit. The prefix is exactly five characters, so "ROOM
// Hall" declares a name that begins with a blank, and "ROOM " declares an empty name.
TEST(BookReader, FilesItTakes) {
    const std::string h = "HRTHOLD/1\r\n";
    const std::string item = "ITEM Kitchen|Pan|Cookware|850|||\r\n";
    struct Case {
        const char* what;
        std::string text;
        int16_t rooms;  // what the Book holds afterwards
        int16_t items;
    } cases[] = {
        {"example", kExample, 2, 2},
        {"empty book", h + "END\r\n", 0, 0},
        {"LF alone", "HRTHOLD/1\nROOM Kitchen\nITEM Kitchen|Pan|Cookware|850|||\nEND\n", 1, 1},
        {"no final line end", h + "ROOM Kitchen\r\nEND", 1, 0},
        {"blank lines", h + "\r\n\nROOM Kitchen\r\n\r\nEND\r\n", 1, 0},
        {"garbage after END", h + "END\r\nwhatever\r\n" + std::string(400, 'x') + "\r\n", 0, 0},
        {"ROOM after ITEM", h + "ROOM Kitchen\r\n" + item + "ROOM Attic\r\nEND\r\n", 2, 1},
        {"ROOM with empty name", h + "ROOM \r\nEND\r\n", 1, 0},
        {"ROOM with two blanks", h + "ROOM  Hall\r\nEND\r\n", 1, 0},
    };
    for (const Case& c : cases) {
        // Starting from a filled Book shows that a load replaces and does not add: the "empty
        // book" case must bring both counts down from 2 to 0.
        KeptBook kept;  // the Book loaded over holds two rooms and two items
        EXPECT_EQ(load_text(*kept.book, c.text), 0) << c.what;
        EXPECT_EQ(kept.book->room_count, c.rooms) << c.what;
        EXPECT_EQ(kept.book->item_count, c.items) << c.what;
    }
}

// Each text breaks one rule, in a place where a looser reader might let it pass. Only one CR is
// dropped before the LF, so "END\r\r\n" leaves four characters and is no END line. Five separators
// give six fields, one short. In "fails on the fourth line" two rooms have already been read when
// the repeated one is met, so a reader that filled the caller's Book directly would be caught.
TEST(BookReader, FilesItRefusesLeaveTheBookAsItWas) {
    const std::string h = "HRTHOLD/1\r\n";
    const std::string item = "ITEM Kitchen|Pan|Cookware|850|||\r\n";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"header only", h},
        {"END first", "END\r\n"},
        {"END with a blank", h + "END \r\n"},
        {"END CR CR LF", h + "END\r\r\n"},
        {"END then code 26", h + "END\x1a"},
        {"header in small letters", "hrthold/1\r\nEND\r\n"},
        {"header with a blank", "HRTHOLD/1 \r\nEND\r\n"},
        {"room in small letters", h + "room Kitchen\r\nEND\r\n"},
        {"ROOM without blank", h + "ROOM\r\nEND\r\n"},
        {"same room twice", h + "ROOM Kitchen\r\nROOM Kitchen\r\nEND\r\n"},
        {"room of 29 characters", h + "ROOM " + std::string(29, 'r') + "\r\nEND\r\n"},
        {"33 rooms", [&] {
             // The 33 names all differ, so the text can be refused only for their number and not
             // for a repeated room.
             std::string t = h;
             for (int i = 0; i < 33; ++i) t += "ROOM r" + std::to_string(i) + "\r\n";
             return t + "END\r\n";
         }()},
        {"item before its room", h + item + "ROOM Kitchen\r\nEND\r\n"},
        {"item with five separators", h + "ROOM Kitchen\r\nITEM Kitchen|Pan|Cookware|850||\r\nEND\r\n"},
        {"item with empty name", h + "ROOM Kitchen\r\nITEM Kitchen||Cookware|850|||\r\nEND\r\n"},
        {"name of 37 characters", h + "ROOM Kitchen\r\nITEM Kitchen|" + std::string(37, 'n') + "||1|||\r\nEND\r\n"},
        {"note of 49 characters", h + "ROOM Kitchen\r\nITEM Kitchen|Pan||1|||" + std::string(49, 'o') + "\r\nEND\r\n"},
        {"negative value", h + "ROOM Kitchen\r\nITEM Kitchen|Pan||-1|||\r\nEND\r\n"},
        {"value past 32 bits", h + "ROOM Kitchen\r\nITEM Kitchen|Pan||2147483648|||\r\nEND\r\n"},
        {"value of many digits", h + "ROOM Kitchen\r\nITEM Kitchen|Pan||99999999999999999999|||\r\nEND\r\n"},
        {"unknown line", h + "ROOM Kitchen\r\nHELLO\r\nEND\r\n"},
        {"zero byte before END", h + "ROOM Kitchen\r\n" + std::string(1, '\0') + "END\r\n"},
        {"fails on the fourth line", h + "ROOM A\r\nROOM B\r\nROOM A\r\nEND\r\n"},
        {"END missing after items", h + "ROOM Kitchen\r\n" + item},
    };
    for (const Case& c : cases) {
        KeptBook kept;
        // A value of twenty nines is refused at its tenth digit, when the running value first
        // passes INT32_MAX, so the 64-bit sum in the reader cannot overflow however long the
        // digits run.
        EXPECT_EQ(load_text(*kept.book, c.text), -1) << c.what;
        EXPECT_TRUE(kept.untouched()) << c.what;
    }
}

// Only the exact two letters NV mean no value; anything else is read as a number up to the first
// character that is not a digit. So "12.50" gives 12 cents, and "nv", "word" and an empty field
// give a valued item of 0. Leading zeros do not count towards the size limit.
TEST(BookReader, ValueFields) {
    struct Case {
        const char* field;
        int16_t valued;
        Cents cents;
    } cases[] = {
        {"NV", 0, 0},          {"nv", 1, 0},          {"Nv", 1, 0},       {" 850", 1, 850},
        {"\t\v\f 850", 1, 850}, {"+5", 1, 5},          {"0012", 1, 12},    {"12.50", 1, 12},
        {"word", 1, 0},        {"", 1, 0},            {"-0", 1, 0},       {"2147483647", 1, 2147483647},
        {"000000000000000000002147483647", 1, 2147483647},
    };
    // One Book serves all the cases, as each load replaces the last one; the item count therefore
    // stays at 1.
    auto b = new_book();
    for (const Case& c : cases) {
        std::string text = std::string("HRTHOLD/1\r\nROOM K\r\nITEM K|Pan||") + c.field + "|||\r\nEND\r\n";
        ASSERT_EQ(load_text(*b, text), 0) << '"' << c.field << '"';
        ASSERT_EQ(b->item_count, 1);
        EXPECT_EQ(b->item_records[0].valued, c.valued) << '"' << c.field << '"';
        EXPECT_EQ(b->item_records[0].value_cents, c.cents) << '"' << c.field << '"';
    }
}

TEST(BookReader, SeventhFieldKeepsSeparatorsAndReaderTakesAnyBytes) {
    auto b = new_book();
    std::string text = "HRTHOLD/1\r\nROOM A|B\r\nITEM A|B|x|y|1|s|d|note|more\r\nEND\r\n";
    // The first six separators cut the line into A, B, x, y, 1, s and "d|note|more", so the item's
    // room is "A", which no ROOM line declares.
    ASSERT_EQ(load_text(*b, text), -1);  // "A|B" as a room, but the item's fields move
    text = "HRTHOLD/1\r\nROOM K\x01\x82\r\nITEM K\x01\x82|Pan|c|1|s|d|two|words\r\nEND\r\n";
    ASSERT_EQ(load_text(*b, text), 0);
    EXPECT_STREQ(b->item_records[0].note, "two|words");
    EXPECT_STREQ(b->room_names[0], "K\x01\x82");
    EXPECT_STREQ(b->item_records[0].purchased, "d");  // no date shape is checked
}

TEST(BookReader, LineLengthLimit) {
    // The value field padded with leading zeros to make the ITEM line 255 or 256 characters.
    const std::string head = "ITEM K|Pan|c|";
    // The padding goes into the value because that field has no length limit of its own, so the
    // line length alone decides. The head has 13 characters and the tail 6, which leaves 236 zeros
    // for a line of 255 and 237 for one of 256.
    const std::string tail = "850|||";
    for (size_t len : {size_t{255}, size_t{256}}) {
        std::string line = head + std::string(len - head.size() - tail.size(), '0') + tail;
        ASSERT_EQ(line.size(), len);
        // Both line ends must give the same answer, since the CR before an LF is not counted: the
        // 255 characters followed by CR LF still fit.
        for (const char* eol : {"\r\n", "\n"}) {
            auto b = new_book();
            std::string text = std::string("HRTHOLD/1\r\nROOM K\r\n") + line + eol + "END\r\n";
            EXPECT_EQ(load_text(*b, text), len == 255 ? 0 : -1) << len << (eol[0] == '\r' ? " CRLF" : " LF");
            if (len == 255) {
                EXPECT_EQ(b->item_records[0].value_cents, 850);
            }
        }
    }
}

TEST(BookReader, SplitFields) {
    struct Case {
        const char* body;
        int16_t count;
        const char* last;
    } cases[] = {
        {"", 1, ""},
        {"a", 1, "a"},
        {"a|b|c", 3, "c"},
        {"||||||", 7, ""},
        {"1|2|3|4|5|6|7|8|9", 7, "7|8|9"},
    };
    for (const Case& c : cases) {
        // The splitter writes zero bytes over the separators, so it needs a buffer it may change
        // and not the literal.
        char body[64];
        std::strcpy(body, c.body);
        char* f[BOOK_FIELDS] = {};
        // Has to stop the test on a wrong count: with fewer fields than expected, the pointer read
        // on the next line would still be null.
        ASSERT_EQ(split_fields(body, f), c.count) << c.body;
        EXPECT_STREQ(f[c.count - 1], c.last) << c.body;
    }
}

// The splitter against a plain reference, on bodies of every length up to a
// line's limit with separators at every kind of position.
TEST(BookReader, SplitFieldsMatchesReference) {
    // A fixed seed and a simple generator give the same 3000 bodies on each run, so a failure can
    // be repeated. Lengths run from 0 to 255, and a separator turns up about once in 2 to 41
    // characters, which gives bodies with more than six separators as well as bodies with few or
    // none.
    unsigned seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        seed = seed * 1103515245u + 12345u;
        size_t len = (seed >> 8) % (BOOK_LINE_MAX + 1);
        unsigned density = 2 + (seed >> 20) % 40;
        std::string body;
        for (size_t i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            body += ((seed >> 16) % density == 0) ? '|' : static_cast<char>('a' + (seed >> 24) % 26);
        }
        // Reference: cut at the first six separators.
        std::string ref = body;
        std::vector<size_t> starts{0};
        for (size_t i = 0; i < ref.size() && starts.size() < BOOK_FIELDS; ++i) {
            if (ref[i] == '|') {
                ref[i] = '\0';
                starts.push_back(i + 1);
            }
        }
        // The buffer holds just the body and its terminator. Where the splitter takes sixteen
        // bytes at a time, most lengths also reach its byte-by-byte tail: 37 characters without a
        // separator make two blocks and five single bytes.
        std::vector<char> buf(body.begin(), body.end());
        buf.push_back('\0');
        char* f[BOOK_FIELDS] = {};
        int16_t n = split_fields(buf.data(), f);
        ASSERT_EQ(n, static_cast<int16_t>(starts.size())) << body;
        // The length is given explicitly so that the comparison runs past the zero bytes written
        // at the cuts, and also shows a seventh separator wrongly overwritten.
        ASSERT_EQ(std::string(buf.data(), body.size()), ref) << body;
        for (int16_t i = 0; i < n; ++i) ASSERT_EQ(f[i] - buf.data(), static_cast<long>(starts[i])) << body;
    }
}

TEST_F(TempDir, FileSizeLimit) {
    // A valid file padded after END to exactly the limit, then one byte more.
    std::string text = "HRTHOLD/1\r\nEND\r\n";
    // Header and END line take 16 bytes, so 65520 characters of padding bring the text to 65536.
    // They stand after END, where the reader no longer looks, so only the file size is tested.
    text += std::string(BOOK_FILE_MAX - text.size(), 'x');
    write_file(at("max.dat"), text);
    auto b = new_book();
    EXPECT_EQ(book_load(*b, at("max.dat").c_str()), 0);

    // A file refused before any line is read leaves the Book as it was too.
    KeptBook kept;
    write_file(at("over.dat"), text + "x");
    EXPECT_EQ(book_load(*kept.book, at("over.dat").c_str()), -1);
    // The buffer entry has a size check of its own; book_load turns the file away earlier, by the
    // size fstat reports.
    EXPECT_EQ(book_load_buffer(*kept.book, (text + "x").data(), text.size() + 1), -1);
    EXPECT_EQ(book_load(*kept.book, at("missing.dat").c_str()), -1);
    EXPECT_EQ(book_load(*kept.book, tmp.dir.c_str()), -1);  // a folder
    EXPECT_TRUE(kept.untouched());
}

TEST_F(TempDir, WriterByteForByte) {
    auto b = new_book();
    write_file(at("in.dat"), kExample);
    ASSERT_EQ(book_load(*b, at("in.dat").c_str()), 0);
    ASSERT_EQ(book_save(*b, at("out.dat").c_str()), 0);
    EXPECT_EQ(read_file(at("out.dat")), kExample);
    // One less than sizeof, which counts the literal's terminator.
    EXPECT_EQ(sizeof kExample - 1, 153u);

    book_clear(*b);
    ASSERT_EQ(book_save(*b, at("empty.dat").c_str()), 0);
    EXPECT_EQ(read_file(at("empty.dat")), "HRTHOLD/1\r\nEND\r\n");
    ASSERT_EQ(book_load(*b, at("empty.dat").c_str()), 0);
    EXPECT_EQ(b->room_count + b->item_count, 0);
}

TEST_F(TempDir, LargestBookRoundTrips) {
    auto a = largest_book();
    ASSERT_EQ(book_save(*a, at("big.dat").c_str()), 0);
    std::string first = read_file(at("big.dat"));
    // The header takes 11 bytes, 32 ROOM lines of 35 take 1120, 200 ITEM lines of 185 take 37000
    // and END takes 5. A change to a text limit changes this number, here and in
    // ShortWritesAndLaterWriteFailure.
    EXPECT_EQ(first.size(), 38136u);

    auto b = new_book();
    ASSERT_EQ(book_load(*b, at("big.dat").c_str()), 0);
    // Here -1 means that the two Books do not differ; it is not a failure as it is for book_load.
    EXPECT_EQ(book_compare(*a, *b), -1);
    ASSERT_EQ(book_save(*b, at("big2.dat").c_str()), 0);
    EXPECT_EQ(read_file(at("big2.dat")), first);

    Tally t;
    book_tally(*b, nullptr, nullptr, t);
    // The values average 2000000099 cents, so each fits in 32 bits but their sum does not: the
    // tally has to add in 64 bits.
    EXPECT_EQ(t.total_cents, 400000019800LL);
}

TEST_F(TempDir, WriterWritesStoredTextsBounded) {
    // The largest Book with the terminator of every text overwritten: each text
    // is written up to its limit only, so the file is that of the terminated
    // texts, stays within the writer's buffer, and loads back.
    auto terminated = largest_book();
    ASSERT_EQ(book_save(*terminated, at("terminated.dat").c_str()), 0);
    auto b = largest_book();
    // A text array is one byte longer than its limit, so the index equal to the limit is the
    // terminator's place. A writer that trusted the terminator would run on into whatever follows
    // the array.
    for (auto& name : b->room_names) name[ROOM_NAME_MAX] = '!';
    for (Item& it : b->item_records) {
        it.room[ROOM_NAME_MAX] = '!';
        it.name[ITEM_NAME_MAX] = '!';
        it.category[CATEGORY_MAX] = '!';
        it.serial[SERIAL_MAX] = '!';
        it.purchased[DATE_MAX] = '!';
        it.note[NOTE_MAX] = '!';
    }
    ASSERT_EQ(book_save(*b, at("t.dat").c_str()), 0);
    EXPECT_EQ(read_file(at("t.dat")), read_file(at("terminated.dat")));
    auto back = new_book();
    ASSERT_EQ(book_load(*back, at("t.dat").c_str()), 0);
    // Compares with the terminated Book and not with b, whose texts have no end that a comparison
    // could rely on.
    EXPECT_EQ(book_compare(*back, *terminated), -1);
}

// Every step of the safe replacement, forced to fail, leaves the old file whole,
// gives -1 and leaves nothing else in the folder.
TEST_F(TempDir, FailureAtEachStepKeepsOldFile) {
    auto b = new_book();
    book_add_room(*b, "Cellar");
    const std::string old_bytes = kExample;
    const FileStep steps[] = {FILE_STEP_OPEN,  FILE_STEP_WRITE,  FILE_STEP_FSYNC,    FILE_STEP_CLOSE,
                                     FILE_STEP_OWNER, FILE_STEP_RENAME, FILE_STEP_DIR_FSYNC};
    for (FileStep step : steps) {
        for (bool existed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "step " << step << (existed ? " over a file" : " new file"));
            // The round before leaves a file under this name, which would turn the "new file" case
            // into a replacement.
            std::remove(at("HRTHOLD.DAT").c_str());
            if (existed) write_file(at("HRTHOLD.DAT"), old_bytes);
            // Taken before the save, so a temporary file left behind shows as an extra name. In
            // the new file case it is empty, and a failed save must leave it empty again, even
            // when the step that fails is the sync of the folder.
            std::string before = listing();
            file_fault = FileFault{step, 0, 0, 0, 0};
            // An owner that cannot be given means a write in place, which works.
            bool in_place = step == FILE_STEP_OWNER;
            EXPECT_EQ(book_save(*b, at("HRTHOLD.DAT").c_str()), in_place ? 0 : -1);
            if (in_place) {
                EXPECT_EQ(read_file(at("HRTHOLD.DAT")), "HRTHOLD/1\r\nROOM Cellar\r\nEND\r\n");
                EXPECT_EQ(listing(), "HRTHOLD.DAT\n");
                continue;
            }
            EXPECT_EQ(listing(), before);
            if (existed) {
                EXPECT_EQ(read_file(at("HRTHOLD.DAT")), old_bytes);
            }
            // The fault was one-shot: the next save goes through.
            EXPECT_EQ(book_save(*b, at("HRTHOLD.DAT").c_str()), 0);
            EXPECT_EQ(read_file(at("HRTHOLD.DAT")), "HRTHOLD/1\r\nROOM Cellar\r\nEND\r\n");
        }
    }
}

TEST_F(TempDir, ShortWritesAndLaterWriteFailure) {
    auto a = largest_book();
    write_file(at("HRTHOLD.DAT"), kExample);
    // Writes of at most 1000 bytes: the 20th one fails part way through the file.
    file_fault = FileFault{FILE_STEP_WRITE, 19, 0, ENOSPC, 1000};
    // Nineteen writes put 19000 of the 38136 bytes out before the failure, so a part of the new
    // text already exists, and none of it may show under the book's name.
    EXPECT_EQ(book_save(*a, at("HRTHOLD.DAT").c_str()), -1);
    EXPECT_EQ(read_file(at("HRTHOLD.DAT")), kExample);
    EXPECT_EQ(listing(), "HRTHOLD.DAT\n");
    // The same small writes with no failure give the whole file.
    file_fault = FileFault{FILE_STEP_NONE, 0, 0, 0, 1000};
    // At 1000 bytes a write the file needs 39 writes, so this passes only if the writer carries on
    // from where a short write stopped.
    EXPECT_EQ(book_save(*a, at("HRTHOLD.DAT").c_str()), 0);
    EXPECT_EQ(read_file(at("HRTHOLD.DAT")).size(), 38136u);
}

TEST_F(TempDir, StickyFaultFailsEverySave) {
    auto b = new_book();
    // Lets one sync through and then fails each later one. The first save passes, so it meets this
    // step no more than once; the two failed saves must leave no extra file beside a.dat.
    file_fault = FileFault{FILE_STEP_FSYNC, 1, 1, 0, 0};
    EXPECT_EQ(book_save(*b, at("a.dat").c_str()), 0);
    EXPECT_EQ(book_save(*b, at("a.dat").c_str()), -1);
    EXPECT_EQ(book_save(*b, at("a.dat").c_str()), -1);
    EXPECT_EQ(listing(), "a.dat\n");
}

// A file whose owner or group cannot be given to a new file is rewritten in
// place: the same file, with its owner, group and other names.
TEST_F(TempDir, OwnerThatCannotBeGivenMeansTheSameFileRewritten) {
    auto b = new_book();
    write_file(at("HRTHOLD.DAT"), kExample);
    struct stat before {};
    ASSERT_EQ(stat(at("HRTHOLD.DAT").c_str(), &before), 0);
    file_fault = FileFault{FILE_STEP_OWNER, 0, 0, EPERM, 0};
    EXPECT_EQ(book_save(*b, at("HRTHOLD.DAT").c_str()), 0);
    // The file shrinks from 153 bytes to 16, so a rewrite in place must also cut off the rest of
    // the old text.
    EXPECT_EQ(read_file(at("HRTHOLD.DAT")), "HRTHOLD/1\r\nEND\r\n");
    EXPECT_EQ(listing(), "HRTHOLD.DAT\n");
    struct stat after {};
    ASSERT_EQ(stat(at("HRTHOLD.DAT").c_str(), &after), 0);
    // A replacement by rename would bring in a new inode; the same number proves that the file
    // itself was rewritten.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(TempDir, ModeIsKept) {
    auto b = new_book();
    // The modes differ in who besides the owner may read: nobody, the group, or others but not the
    // group. A replacement that took its mode from the umask would not give all three.
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
        write_file(at("HRTHOLD.DAT"), kExample);
        ASSERT_EQ(chmod(at("HRTHOLD.DAT").c_str(), mode), 0);
        ASSERT_EQ(book_save(*b, at("HRTHOLD.DAT").c_str()), 0);
        struct stat st;
        ASSERT_EQ(stat(at("HRTHOLD.DAT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    // A new file gets 0666 less the umask, as any newly created file would.
    mode_t mask = umask(022);
    ASSERT_EQ(book_save(*b, at("new.dat").c_str()), 0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(at("new.dat").c_str(), &st), 0);
    // With a umask of 022 the group and others lose their write bits: 0666 becomes 0644. The mask
    // belongs to the whole process, so it is put back once the save is done.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(TempDir, ReadOnlyFileIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    auto b = new_book();
    write_file(at("HRTHOLD.DAT"), kExample);
    ASSERT_EQ(chmod(at("HRTHOLD.DAT").c_str(), 0444), 0);
    // Renaming over a file needs write permission on the folder and not on the file, so the
    // refusal expected here cannot come from the rename; the writer has to look at the file's own
    // permission.
    EXPECT_EQ(book_save(*b, at("HRTHOLD.DAT").c_str()), -1);
    EXPECT_EQ(read_file(at("HRTHOLD.DAT")), kExample);
}

TEST_F(TempDir, SymlinkIsSavedThroughAndStaysALink) {
    ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
    write_file(at("real/book.dat"), kExample);
    // A relative target counts from the folder that holds the link, not from the working directory
    // of the test, so the writer has to resolve it that way.
    ASSERT_EQ(symlink("real/book.dat", at("HRTHOLD.DAT").c_str()), 0);     // relative target
    ASSERT_EQ(symlink(at("HRTHOLD.DAT").c_str(), at("chain.dat").c_str()), 0);  // link to a link
    auto b = new_book();
    for (const char* name : {"HRTHOLD.DAT", "chain.dat"}) {
        book_clear(*b);
        // The room is named after the link in use, so the second round cannot pass on the bytes
        // the first one left in real/book.dat.
        book_add_room(*b, name);
        ASSERT_EQ(book_save(*b, at(name).c_str()), 0) << name;
        struct stat st;
        // Uses lstat because stat would follow the link and report the target, hiding a link that
        // was replaced by a plain file.
        ASSERT_EQ(lstat(at(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
        EXPECT_EQ(read_file(at("real/book.dat")), std::string("HRTHOLD/1\r\nROOM ") + name + "\r\nEND\r\n");
    }
    EXPECT_EQ(listing(), "HRTHOLD.DAT\nchain.dat\nreal\n");

    // A dangling link creates its target; a loop of links is refused.
    ASSERT_EQ(symlink("real/later.dat", at("dangling.dat").c_str()), 0);
    EXPECT_EQ(book_save(*b, at("dangling.dat").c_str()), 0);
    EXPECT_EQ(read_file(at("real/later.dat")).substr(0, 9), "HRTHOLD/1");
    ASSERT_EQ(symlink("loop.dat", at("loop.dat").c_str()), 0);
    EXPECT_EQ(book_save(*b, at("loop.dat").c_str()), -1);
}

}  // namespace
