// Saving under forced faults: each occurrence of each step of the safe
// replacement fails in turn, once or from then on. Whatever fails, the save
// gives -1, the old file stays byte for byte, no temporary file is left, and
// the first save after the fault clears writes the whole book.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "storage/book_file.h"
#include "storage/keeper.h"
#include "storage/replace.h"
#include "tests/test.h"

namespace {

// A book of 32 rooms and 200 items whose file is about 24 kB: many writes when
// each write takes at most a few kB.
std::unique_ptr<Book> big_book() {
    auto b = std::make_unique<Book>();
    book_clear(*b);
    char text[64];
    for (int r = 0; r < MAX_ROOMS; ++r) {
        std::snprintf(text, sizeof text, "Room number %02d", r);
        book_add_room(*b, text);
    }
    for (int i = 0; i < MAX_ITEMS; ++i) {
        Item it{};
        std::memcpy(it.room, b->room_names[i % MAX_ROOMS], sizeof it.room);
        std::snprintf(it.name, sizeof it.name, "Item %03d with a longer name", i);
        std::snprintf(it.category, sizeof it.category, "Category %d", i % 7);
        it.valued = i % 5 == 0 ? 0 : 1;
        it.value_cents = it.valued ? 1000 * i + 99 : 0;
        std::snprintf(it.serial, sizeof it.serial, "SN-%08d", i * 7919);
        std::snprintf(it.purchased, sizeof it.purchased, "2023-%02d-%02d", i % 12 + 1, i % 28 + 1);
        std::snprintf(it.note, sizeof it.note, "Bought at the market, note %d", i);
        EXPECT_EQ(book_add_item(*b, it), 0);
    }
    return b;
}

const char kOldBook[] =
    "HRTHOLD/1\r\nROOM Kitchen\r\nITEM Kitchen|Kettle|Appliances|2999|||2020-02-02|old one\r\nEND\r\n";

struct SaveFault : ::testing::Test {
    ScopedTempDir tmp{"hh-save-fault"};
    std::string data = tmp.path("HRTHOLD.DAT");  // the data file
    std::unique_ptr<Book> book = big_book();
    std::string whole;  // what a clean save of book writes

    void SetUp() override {
        file_fault = FileFault{};
        ASSERT_EQ(book_save(*book, data.c_str()), 0);
        whole = read_file(data);
        ASSERT_GT(whole.size(), 20000u);
        std::remove(data.c_str());
    }
    void TearDown() override { file_fault = FileFault{}; }

    // The one temporary file of a save beside the data file.
    std::string only_temp() {
        for (const std::string& name : tmp.names())
            if (name.rfind(".HRTHOLD.DAT.tmp-", 0) == 0) return tmp.path(name);
        return tmp.path(".HRTHOLD.DAT.tmp-none");
    }
};

struct StepCase {
    FileStep step;
    int error;
    const char* name;
};

const StepCase kSteps[] = {
    {FILE_STEP_OPEN, EACCES, "open"},
    {FILE_STEP_WRITE, ENOSPC, "write"},
    {FILE_STEP_FSYNC, EIO, "fsync"},
    {FILE_STEP_CLOSE, EIO, "close"},
    {FILE_STEP_OWNER, EIO, "owner"},
    {FILE_STEP_RENAME, EIO, "rename"},
    {FILE_STEP_DIR_FSYNC, EIO, "folder fsync"},
};

constexpr size_t kWriteCap = 2048;  // bytes per write() call: about 12 writes per save

TEST_F(SaveFault, EveryOccurrenceOfEveryStepOnceAndFromThenOn) {
    for (const StepCase& c : kSteps) {
        for (int sticky : {0, 1}) {
            // 0: no old file; 1: an old file; 2: an old file with a second
            // name, which is rewritten in place.
            for (int old : {1, 0, 2}) {
                const bool old_file = old != 0;
                const std::string second = tmp.path("second-name");
                bool reached_end = false;
                for (int32_t skip = 0; skip < 100 && !reached_end; ++skip) {
                    SCOPED_TRACE(testing::Message() << c.name << " occurrence " << skip + 1
                                                    << (sticky ? ", from then on" : ", once")
                                                    << (old_file ? ", over an old file" : ", no old file")
                                                    << (old == 2 ? " with a second name" : ""));
                    std::remove(data.c_str());
                    std::remove(second.c_str());
                    if (old_file) write_file(data, kOldBook);
                    if (old == 2) {
                        ASSERT_EQ(link(data.c_str(), second.c_str()), 0);
                    }
                    const std::string before = read_file(data);
                    const std::set<std::string> names = tmp.names();

                    file_fault = FileFault{c.step, skip, static_cast<int16_t>(sticky), c.error, kWriteCap};
                    int16_t r = book_save(*book, data.c_str());
                    if (r == 0) {
                        // This step happens fewer times than skip + 1: the fault never fired.
                        reached_end = true;
                        EXPECT_EQ(read_file(data), whole);
                        if (old == 2) {
                            EXPECT_EQ(read_file(second), whole);
                        }
                        continue;
                    }
                    EXPECT_EQ(r, -1);
                    if (old == 2 && sticky && read_file(data) != before) {
                        // A rewrite in place whose writes keep failing cannot
                        // put the old bytes back either: the flushed temporary
                        // file still holds the whole new book, until the next
                        // start finds it the same as the book and removes it.
                        const std::string temp = only_temp();
                        EXPECT_EQ(read_file(temp), whole);
                        file_fault = FileFault{FILE_STEP_NONE, 0, 0, 0, kWriteCap};
                        EXPECT_EQ(book_save(*book, data.c_str()), 0);
                        EXPECT_EQ(read_file(data), whole);
                        StartLook found{};
                        EXPECT_EQ(book_store_recover(data.c_str(), found), 0);
                        EXPECT_EQ(read_file(temp), "<missing>");
                        continue;
                    }
                    EXPECT_EQ(read_file(data), before);
                    EXPECT_EQ(tmp.names(), names) << "a temporary file was left";
                    if (sticky) {
                        // From then on every save fails the same way.
                        EXPECT_EQ(book_save(*book, data.c_str()), -1);
                        EXPECT_EQ(read_file(data), before);
                        EXPECT_EQ(tmp.names(), names);
                    }
                    // The fault clears: the next save writes the whole book.
                    file_fault = FileFault{FILE_STEP_NONE, 0, 0, 0, kWriteCap};
                    EXPECT_EQ(book_save(*book, data.c_str()), 0);
                    EXPECT_EQ(read_file(data), whole);
                    std::set<std::string> want{"HRTHOLD.DAT"};
                    if (old == 2) {
                        want.insert("second-name");
                        EXPECT_EQ(read_file(second), whole) << "still the same file";
                    }
                    EXPECT_EQ(tmp.names(), want);
                }
                // An owner that cannot be given means a save in place, which works: the step never fails a save.
                EXPECT_TRUE(reached_end) << c.name;
            }
        }
    }
}

// A save that fails leaves a file the reader still takes, holding the old book.
TEST_F(SaveFault, OldBookStillLoadsAfterEveryFailedWrite) {
    write_file(data, kOldBook);
    for (int32_t skip = 0; skip < 20; ++skip) {
        SCOPED_TRACE(testing::Message() << "write " << skip + 1);
        file_fault = FileFault{FILE_STEP_WRITE, skip, 0, ENOSPC, kWriteCap};
        if (book_save(*book, data.c_str()) == 0) break;
        auto loaded = std::make_unique<Book>();
        ASSERT_EQ(book_load(*loaded, data.c_str()), 0);
        EXPECT_EQ(loaded->item_count, 1);
        EXPECT_STREQ(loaded->item_records[0].name, "Kettle");
    }
}

// What a crash in the middle of a save leaves beside the data file is never
// read as the book nor written through by a save. The next start removes a
// temporary file cut short, keeps one holding a version found nowhere else
// (an older version under the name an earlier release used for it) and leaves
// alone a link that stands at such a name. (A second name of the old file, as
// an earlier release left it, makes the save rewrite in place, so it holds
// the book too and goes.)
TEST_F(SaveFault, HelperFilesLeftByACrashAreJudgedAtTheNextStart) {
    struct Left {
        const char* what;
        const char* name;
        int kind;  // 0: the start of the whole book; 1: a second name of the old file; 2: a link to another file
        std::set<std::string> after;
    };
    const Left cases[] = {
        {"CutShort", ".HRTHOLD.DAT.tmp-a1b2c3", 0, {"HRTHOLD.DAT"}},
        {"SecondName", ".HRTHOLD.DAT.old", 1, {"HRTHOLD.DAT"}},
        {"Link", ".HRTHOLD.DAT.tmp", 2, {"HRTHOLD.DAT", ".HRTHOLD.DAT.tmp", "victim"}},
    };
    for (const Left& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : tmp.names()) std::remove(tmp.path(name).c_str());
        write_file(data, kOldBook);
        const std::string left = tmp.path(c.name);
        const std::string victim = tmp.path("victim");
        if (c.kind == 0) write_file(left, whole.substr(0, 1000));
        if (c.kind == 1) {
            ASSERT_EQ(link(data.c_str(), left.c_str()), 0);
        }
        if (c.kind == 2) {
            write_file(victim, "not yours");
            ASSERT_EQ(symlink(victim.c_str(), left.c_str()), 0);
        }
        auto loaded = std::make_unique<Book>();
        ASSERT_EQ(book_load(*loaded, data.c_str()), 0);
        ASSERT_EQ(loaded->item_count, 1) << "the data file, not the leftover, is read";

        ASSERT_EQ(book_save(*book, data.c_str()), 0);
        EXPECT_EQ(read_file(data), whole);
        StartLook found{};
        ScopedCwd here(tmp.dir);
        EXPECT_EQ(book_store_recover("HRTHOLD.DAT", found), 0);
        EXPECT_EQ(tmp.names(), c.after);
        if (c.kind == 2) {
            EXPECT_EQ(read_file(victim), "not yours");
        }
    }
}

// ---- The program's own save under every occurrence of every step.

struct SaveModeCase {
    const char* name;
    int mode;  // 0: an exchange of names; 1: a rewrite in place (a second name on the book); 2: no exchange here
};

const SaveModeCase kModes[] = {{"exchange", 0}, {"in place", 1}, {"no exchange", 2}};

const StepCase kAllSteps[] = {
    {FILE_STEP_OPEN, EACCES, "open"},    {FILE_STEP_WRITE, ENOSPC, "write"},   {FILE_STEP_FSYNC, EIO, "fsync"},
    {FILE_STEP_CLOSE, EIO, "close"},     {FILE_STEP_OWNER, EIO, "owner"},      {FILE_STEP_RENAME, EIO, "rename"},
    {FILE_STEP_DIR_FSYNC, EIO, "folder fsync"}, {FILE_STEP_LOOK, EIO, "look"}, {FILE_STEP_LINK, EIO, "link"},
    {FILE_STEP_REMOVE, EIO, "remove"},   {FILE_STEP_LEASE, EIO, "lease"},      {FILE_STEP_LEASE, EAGAIN, "held open"},
    {FILE_STEP_WRITERS, EIO, "writers unknown"}, {FILE_STEP_WRITERS, EAGAIN, "open for writing"},
};

// Every copy and left-over beside the book, by name, with its bytes.
std::set<std::string> versions_beside(const ScopedTempDir& tmp) {
    std::set<std::string> found;
    for (const std::string& name : tmp.names())
        if (name != "second-name" && name != ".hrthold.lock") found.insert(read_file(tmp.path(name)));
    return found;
}

// The save of the interactive run (book_save_state), in each of its three
// ways, with each occurrence of each step failing once or from then on, over
// the book as this run loaded it and over a version another program wrote
// since. Whatever fails: a save that says it saved put the whole book there;
// one that says it did not left the book as it was (or, in place, left the
// whole new book in a temporary file the next start judges); the book is
// always one whole version; another program's version is never lost, there
// or beside it; and once the fault clears, the next save and the next start
// leave the whole book and no temporary file.
TEST_F(SaveFault, TheProgramsSaveUnderEveryOccurrenceOfEveryStep) {
    ScopedCwd here(tmp.dir);
    const std::string theirs = "HRTHOLD/1\r\nROOM Pantry\r\nEND\r\n";
    int runs = 0;
    for (const SaveModeCase& m : kModes) {
        for (const StepCase& c : kAllSteps) {
            for (int sticky : {0, 1}) {
                for (bool changed : {false, true}) {
                    bool reached_end = false;
                    for (int32_t skip = 0; skip < 100 && !reached_end; ++skip) {
                        SCOPED_TRACE(testing::Message() << m.name << ", " << c.name << " occurrence " << skip + 1
                                                        << (sticky ? " and on" : " once")
                                                        << (changed ? ", changed outside" : ""));
                        for (const std::string& name : tmp.names()) std::remove(tmp.path(name).c_str());
                        file_fault = FileFault{};
                        write_file("HRTHOLD.DAT", kOldBook);
                        if (m.mode == 1) {
                            ASSERT_EQ(link("HRTHOLD.DAT", "second-name"), 0);
                        }
                        BookState state{};
                        ASSERT_EQ(file_look("HRTHOLD.DAT", state.known), FILE_READ);
                        if (changed) write_file("HRTHOLD.DAT", theirs);  // in place: the same file, as an editor
                        const std::string before = read_file("HRTHOLD.DAT");

                        file_fault = FileFault{c.step, skip, static_cast<int16_t>(sticky), c.error, kWriteCap};
                        file_fault.no_exchange = m.mode == 2 ? 1 : 0;
                        OutsideChange seen{};
                        int16_t r = book_save_state(*book, "HRTHOLD.DAT", state, 1, seen);
                        const int32_t fired = file_fault.fired;
                        file_fault = FileFault{};
                        ++runs;
                        const std::string now = read_file("HRTHOLD.DAT");
                        if (m.mode == 1 && r != 0 && now != before && now != whole) {
                            // A rewrite in place whose writes keep failing cannot put the old
                            // bytes back either: the flushed temporary file holds the whole new
                            // book for the next start.
                            EXPECT_EQ(read_file(only_temp()), whole);
                        } else {
                            EXPECT_TRUE(now == before || now == whole) << "the book is one whole version";
                        }
                        if (r == 0) {
                            EXPECT_EQ(now, whole) << "said saved";
                        } else {
                            EXPECT_EQ(state.news, 1) << "the change is still news";
                        }
                        if (changed) {
                            EXPECT_EQ(versions_beside(tmp).count(theirs) + (now == theirs ? 1 : 0) > 0, true)
                                << "another program's version is never lost";
                        }
                        if (fired == 0) reached_end = true;
                        // The fault clears: the next save and the next start leave the whole book.
                        OutsideChange again{};
                        EXPECT_EQ(book_save_state(*book, "HRTHOLD.DAT", state, 0, again), 0) << again.why;
                        EXPECT_EQ(read_file("HRTHOLD.DAT"), whole);
                        StartLook found{};
                        book_store_recover("HRTHOLD.DAT", found);
                        EXPECT_EQ(found.left_alone, 0);
                        for (const std::string& name : tmp.names())
                            EXPECT_EQ(name.rfind(".HRTHOLD.DAT.tmp-", 0), std::string::npos) << name << " left";
                        if (changed) {
                            EXPECT_EQ(versions_beside(tmp).count(theirs), 1u) << "kept once";
                        }
                        file_bytes_free(state.known);
                        file_bytes_free(state.base);
                    }
                    EXPECT_TRUE(reached_end) << c.name;
                }
            }
        }
    }
    std::printf("%d faulted saves\n", runs);
}

}  // namespace
