// The data file against what the run last read or wrote: reading a file whole
// without waiting on special files, the numbered copies, and the save that
// keeps another program's version first (and refuses when it cannot).
#include "storage/keeper.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "storage/book_file.h"
#include "storage/replace.h"
#include "tests/test.h"

namespace {

// 1 when the save noted a version of that kind (kept, staying, or kept nowhere).
int16_t has(const OutsideChange& seen, int16_t what) { return kept_entry(seen, what) != nullptr ? 1 : 0; }

const char* const DATA = "HRTHOLD.DAT";
const std::string ON_DISK = "HRTHOLD/1\r\nROOM Kitchen\r\nEND\r\n";
// The same size as ON_DISK, as an editor that rewrites the file in place leaves it.
// Another program's edit of ON_DISK, of the same size, with a line after END that the writer does not write back:
// no merge can take it in whole, so a save keeps it as a copy.
const std::string SAME_SIZE_EDIT = "HRTHOLD/1\r\nROOM K\r\nEND\r\nnote\r\n";

// A fresh temporary folder as the current folder (copies are made there).
class OutsideChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(tmp_.dir);
        file_fault = FileFault{};
        book_clear(book_);
    }
    void TearDown() override {
        file_fault = FileFault{};
        file_bytes_free(state_.known);
        file_bytes_free(state_.base);
        file_swap = FileSwap{};
        std::filesystem::current_path(old_cwd_);
    }

    // A save after a change, as the save step makes it: book_ against state_; gives the result.
    int16_t save(OutsideChange& seen) { return save_state(1, seen); }
    int16_t save_state(int16_t news, OutsideChange& seen) { return book_save_state(book_, DATA, state_, news, seen); }

    static std::string text(const FileBytes& f) { return f.state == FILE_READ ? std::string(f.data, f.size) : ""; }

    static void take_copy_names(int from, int to) {
        for (int n = from; n <= to; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "HRTHOLD.%03d", n);
            write_file(name, "mine");
        }
    }

    Book book_{};
    BookState state_{};
    ScopedTempDir tmp_{"hh-outside-change"};

private:
    std::filesystem::path old_cwd_;
};

struct LookCase {
    const char* what;
    void (*make)();  // puts something at DATA, or nothing
    int16_t state;
    std::string bytes;
};

TEST_F(OutsideChangeTest, LookReadsRegularFilesWholeAndNeverWaits) {
    const LookCase cases[] = {
        {"Absent", [] {}, FILE_ABSENT, ""},
        {"Empty", [] { write_file(DATA, ""); }, FILE_READ, ""},
        {"Bytes", [] { write_file(DATA, std::string("a\0b\r\n\xff", 6)); }, FILE_READ, std::string("a\0b\r\n\xff", 6)},
        {"Folder", [] { std::filesystem::create_directory(DATA); }, FILE_UNREADABLE, ""},
        {"NamedPipe", [] { ASSERT_EQ(mkfifo(DATA, 0644), 0); }, FILE_UNREADABLE, ""},
        {"LinkLoop", [] { std::filesystem::create_symlink(DATA, DATA); }, FILE_UNREADABLE, ""},
        {"LinkToNothing", [] { std::filesystem::create_symlink("gone", DATA); }, FILE_ABSENT, ""},
        {"LinkToFile", [] { write_file("real", "x"); std::filesystem::create_symlink("real", DATA); }, FILE_READ, "x"},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(DATA);
        std::filesystem::remove("real");
        c.make();
        FileBytes f{};
        EXPECT_EQ(file_look(DATA, f), c.state);
        EXPECT_EQ(f.state, c.state);
        EXPECT_EQ(text(f), c.bytes);
        file_bytes_free(f);
    }
}

TEST_F(OutsideChangeTest, LookAtAFileThatMayNotBeReadIsUnreadable) {
    if (geteuid() == 0) GTEST_SKIP() << "skipped: root reads every file";
    write_file(DATA, ON_DISK);
    chmod(DATA, 0200);
    FileBytes f{};
    EXPECT_EQ(file_look(DATA, f), FILE_UNREADABLE);
}

TEST_F(OutsideChangeTest, SameComparesStateAndEveryByte) {
    FileBytes a{}, b{};
    EXPECT_EQ(file_bytes_same(a, b), 1) << "two absent files";
    write_file(DATA, ON_DISK);
    file_look(DATA, a);
    EXPECT_EQ(file_bytes_same(a, b), 0);
    file_look(DATA, b);
    EXPECT_EQ(file_bytes_same(a, b), 1);
    write_file(DATA, SAME_SIZE_EDIT);
    file_look(DATA, b);
    EXPECT_EQ(file_bytes_same(a, b), 0) << "same size, one byte differs";
    write_file(DATA, "");
    file_look(DATA, b);
    EXPECT_EQ(file_bytes_same(a, b), 0);
    file_bytes_free(a);
    file_bytes_free(b);
}

TEST_F(OutsideChangeTest, CopyTakesTheNumberAfterTheHighestAndKeepsEveryByte) {
    const std::string bytes("HRTHOLD/1\r\n\0\x1a\xff", 14);
    write_file(DATA, bytes);
    chmod(DATA, 0640);
    FileBytes f{};
    ASSERT_EQ(file_look(DATA, f), FILE_READ);
    take_copy_names(2, 2);
    char name[COPY_NAME_MAX];
    ASSERT_EQ(keep_copy(f, DATA, name), 0);
    EXPECT_STREQ(name, "HRTHOLD.003") << "a gap below the highest is not used";
    ASSERT_EQ(keep_copy(f, DATA, name), 0);
    EXPECT_STREQ(name, "HRTHOLD.003") << "the same bytes are kept once, and that copy named";
    FileBytes other{};
    write_file("other", SAME_SIZE_EDIT);
    ASSERT_EQ(file_look("other", other), FILE_READ);
    ASSERT_EQ(keep_copy(other, "other", name), 0);
    EXPECT_STREQ(name, "HRTHOLD.004");
    file_bytes_free(other);
    EXPECT_EQ(read_file("HRTHOLD.003"), bytes);
    EXPECT_EQ(read_file("HRTHOLD.002"), "mine") << "a taken name is never overwritten";
    EXPECT_EQ(read_file("HRTHOLD.004"), SAME_SIZE_EDIT);
    struct stat st {};
    ASSERT_EQ(stat("HRTHOLD.003", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the copy is as private as the file";
    file_bytes_free(f);
}

TEST_F(OutsideChangeTest, CopyThatCannotBeMadeLeavesNothing) {
    write_file(DATA, ON_DISK);
    FileBytes f{};
    ASSERT_EQ(file_look(DATA, f), FILE_READ);
    char name[COPY_NAME_MAX] = "x";

    take_copy_names(1, 999);
    const std::set<std::string> all = names_in(".");
    EXPECT_EQ(keep_copy(f, DATA, name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(names_in("."), all);

    std::remove("HRTHOLD.500");
    file_fault = FileFault{FILE_STEP_WRITE, 0, 0, ENOSPC, 0};
    EXPECT_EQ(keep_copy(f, DATA, name), -1);
    EXPECT_EQ(read_file("HRTHOLD.500"), "<missing>") << "a copy cut short is removed";
    file_fault = FileFault{FILE_STEP_DIR_FSYNC, 0, 0, EIO, 0};
    EXPECT_EQ(keep_copy(f, DATA, name), -1);
    EXPECT_EQ(read_file("HRTHOLD.500"), "<missing>") << "a copy that may not survive a crash is removed";

    FileBytes none{};
    EXPECT_EQ(keep_copy(none, DATA, name), -1) << "nothing read, nothing to copy";
    file_bytes_free(f);
}

// One outside change, then two saves: the first keeps the outside version (or,
// for a removed file, just writes), the second makes no copy.
const std::string SAVED_KH = "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Hall\r\nEND\r\n";

struct ChangeCase {
    const char* what;
    void (*change)();
    const char* copy;  // the copy the first save makes, "" for none
    std::string copied;
    std::string saved;  // what the first save writes
};

class OutsideChanges : public OutsideChangeTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(OutsideChanges, KeptOnceThenSaved) {
    const ChangeCase& c = GetParam();
    write_file(DATA, ON_DISK);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);  // as the start-up read it
    ASSERT_GE(book_add_room(book_, "Kitchen"), 0);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    c.change();

    OutsideChange seen{};
    ASSERT_EQ(save(seen), 0);
    EXPECT_EQ(has(seen, KEPT_CHANGED), c.copy[0] != '\0' ? 1 : 0);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), c.copy);
    if (c.copy[0] != '\0') {
        EXPECT_EQ(read_file(c.copy), c.copied);
    }
    EXPECT_EQ(read_file(DATA), c.saved);
    EXPECT_EQ(text(state_.known), c.saved) << "the run now knows what it wrote";

    const std::set<std::string> names = names_in(".");
    ASSERT_GE(book_add_room(book_, "Den"), 0);
    ASSERT_EQ(save(seen), 0);
    EXPECT_EQ(has(seen, KEPT_CHANGED), 0);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "");
    EXPECT_EQ(names_in("."), names) << "no second copy";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, OutsideChanges,
    ::testing::Values(
        ChangeCase{"None", [] {}, "", "", SAVED_KH},
        // A version that loads whole is merged: its room comes in, and no copy is needed.
        ChangeCase{"ReplacedByRename",
                   [] {
                       write_file("edit.tmp", "HRTHOLD/1\r\nROOM Pantry\r\nEND\r\n");
                       ASSERT_EQ(std::rename("edit.tmp", DATA), 0);
                   },
                   "", "", "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Hall\r\nROOM Pantry\r\nEND\r\n"},
        ChangeCase{"ReplacedWithANoteAfterEnd",
                   [] {
                       write_file("edit.tmp", "HRTHOLD/1\r\nROOM Pantry\r\nEND\r\nnote\r\n");
                       ASSERT_EQ(std::rename("edit.tmp", DATA), 0);
                   },
                   "HRTHOLD.001", "HRTHOLD/1\r\nROOM Pantry\r\nEND\r\nnote\r\n", SAVED_KH},
        ChangeCase{"RewrittenInPlaceSameSize", [] { write_file(DATA, SAME_SIZE_EDIT); }, "HRTHOLD.001", SAME_SIZE_EDIT,
                   SAVED_KH},
        ChangeCase{"Emptied", [] { write_file(DATA, ""); }, "HRTHOLD.001", "", SAVED_KH},
        ChangeCase{"Deleted", [] { std::remove(DATA); }, "", "", SAVED_KH}),
    CaseName());

// The run found no file at start (state_.known and the base are absent):
// a book another program made since is merged into this run's empty one,
// and one holding text the writer drops is kept as a copy.
TEST_F(OutsideChangeTest, FileMadeOutsideWhereThereWasNoneIsMergedOrKept) {
    write_file(DATA, ON_DISK);
    OutsideChange seen{};
    ASSERT_EQ(save(seen), 0);
    EXPECT_EQ(has(seen, KEPT_CHANGED), 0);
    EXPECT_EQ(seen.rooms_in, 1);
    EXPECT_EQ(read_file(DATA), ON_DISK) << "the merge is that book: nothing to write";
    EXPECT_EQ(book_.room_count, 1);

    book_clear(book_);
    file_bytes_free(state_.known);
    file_bytes_free(state_.base);
    state_ = BookState{};
    write_file(DATA, SAME_SIZE_EDIT);
    ASSERT_EQ(save(seen), 0);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "HRTHOLD.001");
    EXPECT_EQ(read_file("HRTHOLD.001"), SAME_SIZE_EDIT);
    EXPECT_EQ(read_file(DATA), "HRTHOLD/1\r\nEND\r\n");
}

TEST_F(OutsideChangeTest, NoCopyPossibleRefusesAndLeavesTheOutsideVersion) {
    write_file(DATA, ON_DISK);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    write_file(DATA, SAME_SIZE_EDIT);
    take_copy_names(1, 999);

    OutsideChange seen{};
    EXPECT_EQ(save(seen), -1);
    EXPECT_EQ(has(seen, KEPT_CHANGED), 1);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "");
    EXPECT_EQ(read_file(DATA), SAME_SIZE_EDIT);
    EXPECT_EQ(text(state_.known), ON_DISK) << "still not known: the next save must try to keep it again";

    std::remove("HRTHOLD.777");
    ASSERT_EQ(save(seen), 0);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "HRTHOLD.777");
    EXPECT_EQ(read_file("HRTHOLD.777"), SAME_SIZE_EDIT);
}

TEST_F(OutsideChangeTest, SpecialFileInThePlaceOfTheDataFileIsNeverReplaced) {
    write_file(DATA, ON_DISK);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    std::remove(DATA);
    ASSERT_EQ(mkfifo(DATA, 0644), 0);  // no writer ever opens it: a blocking open would hang here
    OutsideChange seen{};
    EXPECT_EQ(save(seen), -1);
    EXPECT_EQ(has(seen, KEPT_CHANGED), 1);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "");
    struct stat st {};
    ASSERT_EQ(lstat(DATA, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(names_in("."), std::set<std::string>{DATA});
}

// An outside version is kept by the save that replaces it, never before: a
// save that fails at the exchange leaves it the book and makes no copy, and
// the next save keeps it once, as the file itself.
TEST_F(OutsideChangeTest, SaveFailingAtTheExchangeKeepsNothingAndTheNextKeepsOnce) {
    write_file(DATA, ON_DISK);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    write_file(DATA, SAME_SIZE_EDIT);
    struct stat edited {};
    ASSERT_EQ(stat(DATA, &edited), 0);
    file_fault = FileFault{FILE_STEP_RENAME, 0, 0, EIO, 0};
    OutsideChange seen{};
    EXPECT_EQ(save(seen), -1);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "");
    EXPECT_EQ(read_file(DATA), SAME_SIZE_EDIT);
    EXPECT_EQ(names_in("."), std::set<std::string>{DATA});

    EXPECT_EQ(save(seen), 0);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "HRTHOLD.001");
    struct stat kept {};
    ASSERT_EQ(stat("HRTHOLD.001", &kept), 0);
    EXPECT_EQ(kept.st_ino, edited.st_ino) << "the displaced file itself, not a copy of it";
    EXPECT_EQ(read_file(DATA), "HRTHOLD/1\r\nROOM Hall\r\nEND\r\n");
    EXPECT_EQ(save(seen), 0);
    EXPECT_EQ(has(seen, KEPT_CHANGED), 0);
    EXPECT_EQ(names_in("."), (std::set<std::string>{DATA, "HRTHOLD.001"}));
}

}  // namespace

namespace {

// The save of the interactive run against what it knows of the file: with
// nothing new, another program's version stays the book.
class BookStateTest : public OutsideChangeTest {};

// With nothing new here, another program's version stays the book. This
// run's version is kept only when this run wrote it: one it merely loaded is
// in no danger.
TEST_F(BookStateTest, NothingNewLeavesTheOtherProgramsVersionAndKeepsThisOneOnlyWhenWrittenHere) {
    for (int16_t ours : {0, 1}) {
        SCOPED_TRACE(ours ? "written by this run" : "loaded by this run");
        for (const std::string& name : names_in(".")) std::remove(name.c_str());
        book_clear(book_);
        write_file(DATA, ON_DISK);
        ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
        state_.known_ours = ours;
        ASSERT_GE(book_add_room(book_, "Kitchen"), 0);
        write_file(DATA, SAME_SIZE_EDIT);  // an editor fixes a typo

        OutsideChange seen{};
        ASSERT_EQ(save_state(0, seen), 0);
        EXPECT_EQ(has(seen, KEPT_CHANGED), 1);
        EXPECT_EQ((seen.done == SAVE_THEIRS ? 1 : 0), 1);
        EXPECT_STREQ(kept_name(seen, KEPT_MINE), ours ? "HRTHOLD.001" : "");
        EXPECT_EQ(read_file(DATA), SAME_SIZE_EDIT) << "the newest stays the book";
        EXPECT_EQ(read_file("HRTHOLD.001"), ours ? ON_DISK : "<missing>") << "this run's version, on no disk now";

        // A change here afterwards: this run's version is the book, the other kept.
        ASSERT_GE(book_add_room(book_, "Hall"), 0);
        ASSERT_EQ(save_state(1, seen), 0);
        const char* copy = ours ? "HRTHOLD.002" : "HRTHOLD.001";
        EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), copy);
        EXPECT_EQ(read_file(copy), SAME_SIZE_EDIT);
        EXPECT_EQ(read_file(DATA), "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Hall\r\nEND\r\n");
    }
}

TEST_F(BookStateTest, TheSameBytesOutsideAreSavedAlreadyAndMakeNoCopy) {
    ASSERT_GE(book_add_room(book_, "Kitchen"), 0);
    write_file(DATA, ON_DISK);  // another program wrote exactly this run's book
    struct stat before {};
    ASSERT_EQ(stat(DATA, &before), 0);
    for (int16_t news : {0, 1}) {
        OutsideChange seen{};
        ASSERT_EQ(save_state(news, seen), 0);
        EXPECT_EQ((seen.done == SAVE_THEIRS ? 1 : 0), 0);
        EXPECT_EQ(has(seen, KEPT_CHANGED), 0);
        EXPECT_STREQ(kept_name(seen, KEPT_MINE), "");
        struct stat after {};
        ASSERT_EQ(stat(DATA, &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "nothing written";
        EXPECT_EQ(names_in("."), std::set<std::string>{DATA});
    }
}

// Another program replaces the book while the save flushes its temporary
// file: the exchange takes that version off the name, or (the book has a
// second name) the last comparison before a save in place overwrites the old
// bytes finds it; either way it is kept.
TEST_F(BookStateTest, ChangeDuringTheFlushIsKept) {
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "exchange");
        for (const std::string& name : names_in(".")) std::remove(name.c_str());
        book_clear(book_);
        write_file(DATA, ON_DISK);
        if (in_place) {
            ASSERT_EQ(link(DATA, "second"), 0);
        }
        ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
        ASSERT_GE(book_add_room(book_, "Hall"), 0);
        write_file("edit.swp", SAME_SIZE_EDIT);
        file_swap = FileSwap{"edit.swp", DATA};

        OutsideChange seen{};
        ASSERT_EQ(save_state(1, seen), 0);
        EXPECT_EQ(has(seen, KEPT_CHANGED), 0) << "not there before the save";
        EXPECT_EQ(has(seen, KEPT_LATE), 1);
        EXPECT_STREQ(kept_name(seen, KEPT_LATE), "HRTHOLD.001");
        EXPECT_EQ(read_file("HRTHOLD.001"), SAME_SIZE_EDIT);
        EXPECT_EQ(read_file(DATA), "HRTHOLD/1\r\nROOM Hall\r\nEND\r\n");
        std::set<std::string> left{DATA, "HRTHOLD.001"};
        if (in_place) left.insert("second");
        EXPECT_EQ(names_in("."), left) << "nothing else left";
    }
}

// A save with nothing new (the quit's, here writing the loaded book back with
// its own line ends) during whose flush another program replaces the book:
// that newer version stays the book, by exchange or in place, and this run's,
// which it only loaded, needs no copy.
TEST_F(BookStateTest, NothingNewLeavesAChangeDuringTheFlushAsTheBook) {
    const std::string lf_only = "HRTHOLD/1\nROOM Kitchen\nEND\n";
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "exchange");
        for (const std::string& name : names_in(".")) std::remove(name.c_str());
        write_file(DATA, lf_only);
        if (in_place) {
            ASSERT_EQ(link(DATA, "second"), 0);
        }
        ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
        ASSERT_EQ(book_load_buffer(book_, ON_DISK.data(), ON_DISK.size()), 0);
        write_file("edit.swp", SAME_SIZE_EDIT);
        file_swap = FileSwap{"edit.swp", DATA};

        OutsideChange seen{};
        ASSERT_EQ(save_state(0, seen), 0);
        EXPECT_EQ(has(seen, KEPT_LATE), 1);
        EXPECT_EQ((seen.done == SAVE_THEIRS ? 1 : 0), 1);
        EXPECT_STREQ(kept_name(seen, KEPT_LATE), "");
        EXPECT_STREQ(kept_name(seen, KEPT_MINE), "");
        EXPECT_EQ(read_file(DATA), SAME_SIZE_EDIT);
        std::set<std::string> left{DATA};
        if (in_place) left.insert("second");
        EXPECT_EQ(names_in("."), left) << "nothing else left";
    }
}

// A late change that cannot be kept is put back as the book; the save is refused.
TEST_F(BookStateTest, ChangeDuringTheFlushThatCannotBeKeptStays) {
    write_file(DATA, ON_DISK);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    take_copy_names(1, 999);
    write_file("edit.swp", SAME_SIZE_EDIT);
    file_swap = FileSwap{"edit.swp", DATA};
    OutsideChange seen{};
    EXPECT_EQ(save_state(1, seen), -1);
    EXPECT_EQ(has(seen, KEPT_LATE), 1);
    EXPECT_EQ(seen.why, WHY_NO_COPY_NAME);
    EXPECT_EQ(read_file(DATA), SAME_SIZE_EDIT);
    EXPECT_EQ(names_in(".").size(), 1000u) << "the book and the 999 copies: no temporary file";
}

// Other names of the book (hard links) and its mode are kept by every save.
TEST_F(BookStateTest, HardLinkAndModeAreKept) {
    write_file(DATA, ON_DISK);
    chmod(DATA, 0640);
    ASSERT_EQ(link(DATA, "other-name"), 0);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    OutsideChange seen{};
    ASSERT_EQ(save_state(1, seen), 0);
    const std::string saved = "HRTHOLD/1\r\nROOM Hall\r\nEND\r\n";
    EXPECT_EQ(read_file(DATA), saved);
    EXPECT_EQ(read_file("other-name"), saved) << "still the same file";
    struct stat st {};
    ASSERT_EQ(stat(DATA, &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in("."), (std::set<std::string>{DATA, "other-name"}));
}

// A privileged save gives the new file the book's owner and group.
TEST_F(BookStateTest, OwnerAndGroupAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: only root may give a file to another owner";
    write_file(DATA, ON_DISK);
    ASSERT_EQ(chown(DATA, 1001, 2000), 0);
    chmod(DATA, 0660);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    OutsideChange seen{};
    ASSERT_EQ(save_state(1, seen), 0);
    struct stat st {};
    ASSERT_EQ(stat(DATA, &st), 0);
    EXPECT_EQ(st.st_uid, 1001u);
    EXPECT_EQ(st.st_gid, 2000u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// A whole version left by a save in place cut short: what a kill between
// the flushed copy and the end of the rewrite leaves.
TEST_F(BookStateTest, SaveInPlaceThatFailsPutsTheOldBytesBack) {
    write_file(DATA, ON_DISK);
    ASSERT_EQ(link(DATA, "other-name"), 0);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    // The temporary file takes one write; the second, in place, fails.
    file_fault = FileFault{FILE_STEP_WRITE, 1, 0, ENOSPC, 0};
    OutsideChange seen{};
    EXPECT_EQ(save_state(1, seen), -1);
    EXPECT_EQ(seen.why, WHY_DISK_FULL);
    EXPECT_EQ(read_file(DATA), ON_DISK);
    EXPECT_EQ(names_in("."), (std::set<std::string>{DATA, "other-name"}));
}

}  // namespace

namespace {

// The judge alone, without a file system: every kind of look at the book's
// name, with and without news, gives one verdict.
struct JudgeCase {
    const char* what;
    SaveFacts facts;  // disk, disk_known, disk_mine, known_ours, unreadable, unwritten_text, news
    int16_t verdict;
    int16_t keep;
};

TEST(Judge, OneVerdictForEveryLook) {
    const JudgeCase cases[] = {
        // What stands there is as this run left it.
        {"AsLeftWithNews", {FILE_READ, 1, 0, 1, 0, 0, 1}, VERDICT_WRITE, KEEP_NONE},
        {"AsLeftNothingNewDiffers", {FILE_READ, 1, 0, 0, 0, 0, 0}, VERDICT_WRITE, KEEP_NONE},
        {"AsLeftHoldsTheseBytes", {FILE_READ, 1, 1, 1, 0, 0, 0}, VERDICT_SAME, KEEP_NONE},
        {"AsLoadedWithUnwrittenTextAndNews", {FILE_READ, 1, 0, 0, 0, 1, 1}, VERDICT_KEEP_WRITE, KEEP_UNWRITTEN},
        {"AsLoadedWithUnwrittenTextNothingNew", {FILE_READ, 1, 0, 0, 0, 1, 0}, VERDICT_NOTHING, KEEP_UNWRITTEN},
        {"UnreadableBookWithNews", {FILE_READ, 1, 0, 0, 1, 0, 1}, VERDICT_KEEP_WRITE, KEEP_UNREADABLE},
        {"UnreadableBookNothingNew", {FILE_READ, 1, 0, 0, 1, 0, 0}, VERDICT_NOTHING, KEEP_UNREADABLE},
        // Nothing there: removed outside, or the first start.
        {"AbsentWithNews", {FILE_ABSENT, 0, 0, 1, 0, 0, 1}, VERDICT_WRITE, KEEP_NONE},
        {"AbsentNothingNew", {FILE_ABSENT, 1, 0, 0, 0, 0, 0}, VERDICT_WRITE, KEEP_NONE},
        // Another program wrote it.
        {"ChangedWithNews", {FILE_READ, 0, 0, 1, 0, 0, 1}, VERDICT_KEEP_WRITE, KEEP_CHANGED},
        {"ChangedWithNewsOverUnwrittenText", {FILE_READ, 0, 0, 0, 0, 1, 1}, VERDICT_KEEP_WRITE, KEEP_CHANGED},
        {"ChangedNothingNewOursOnNoDisk", {FILE_READ, 0, 0, 1, 0, 0, 0}, VERDICT_YIELD_KEEP, KEEP_NONE},
        {"ChangedNothingNewOnlyLoaded", {FILE_READ, 0, 0, 0, 0, 0, 0}, VERDICT_YIELD, KEEP_NONE},
        {"ChangedNothingNewAfterFailedLoad", {FILE_READ, 0, 0, 0, 1, 0, 0}, VERDICT_YIELD, KEEP_NONE},
        {"ChangedToTheseBytes", {FILE_READ, 0, 1, 0, 0, 0, 1}, VERDICT_SAME, KEEP_NONE},
        // No plain file that can be read: never replaced.
        {"UnreadableWithNews", {FILE_UNREADABLE, 0, 0, 1, 0, 0, 1}, VERDICT_REFUSE, KEEP_NONE},
        {"UnreadableAtStartNothingNew", {FILE_UNREADABLE, 1, 0, 0, 1, 0, 0}, VERDICT_NOTHING, KEEP_NONE},
        {"UnreadableAtStartWithNews", {FILE_UNREADABLE, 1, 0, 0, 1, 0, 1}, VERDICT_REFUSE, KEEP_NONE},
        {"BecameUnreadableNothingNew", {FILE_UNREADABLE, 0, 0, 1, 0, 0, 0}, VERDICT_REFUSE, KEEP_NONE},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Judgement j = judge(c.facts);
        EXPECT_EQ(j.verdict, c.verdict);
        if (j.verdict == VERDICT_KEEP_WRITE) {
            EXPECT_EQ(j.keep, c.keep);
        }
    }
}

// Where the file system has no exchange (EINVAL, as some network and user
// space file systems give), the save falls back to a plain rename after a
// last look: a version found there is kept (as a second name of the file
// itself), and the book is written whole.
TEST_F(BookStateTest, NoExchangeFallsBackToARenameAfterALastLook) {
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed outside" : "as left");
        for (const std::string& name : names_in(".")) std::remove(name.c_str());
        book_clear(book_);
        write_file(DATA, ON_DISK);
        ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
        if (changed) write_file(DATA, SAME_SIZE_EDIT);
        struct stat before {};
        ASSERT_EQ(stat(DATA, &before), 0);
        ASSERT_GE(book_add_room(book_, "Hall"), 0);
        file_fault = FileFault{FILE_STEP_RENAME, 0, 0, EINVAL, 0};  // the exchange: no such call here
        OutsideChange seen{};
        ASSERT_EQ(save_state(1, seen), 0) << seen.why;
        EXPECT_EQ(read_file(DATA), "HRTHOLD/1\r\nROOM Hall\r\nEND\r\n");
        EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), changed ? "HRTHOLD.001" : "");
        std::set<std::string> left{DATA};
        if (changed) {
            left.insert("HRTHOLD.001");
            EXPECT_EQ(read_file("HRTHOLD.001"), SAME_SIZE_EDIT);
            struct stat kept {};
            ASSERT_EQ(stat("HRTHOLD.001", &kept), 0);
            EXPECT_EQ(kept.st_ino, before.st_ino) << "the version's own file";
        }
        EXPECT_EQ(names_in("."), left) << "no temporary file";
    }
}

// A program that holds the book open (an editor that truncated it on open and
// writes when the user saves) keeps writing into the file it holds: the save
// keeps that file itself under a numbered name, so those bytes land there.
TEST_F(BookStateTest, AWriterThatHoldsTheBookWritesIntoTheKeptFile) {
    write_file(DATA, ON_DISK);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    int editor = open(DATA, O_WRONLY | O_TRUNC);
    ASSERT_GE(editor, 0);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    OutsideChange seen{};
    ASSERT_EQ(save_state(1, seen), 0);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "HRTHOLD.001");
    ASSERT_EQ(write(editor, SAME_SIZE_EDIT.data(), SAME_SIZE_EDIT.size()), static_cast<ssize_t>(SAME_SIZE_EDIT.size()));
    close(editor);
    EXPECT_EQ(read_file("HRTHOLD.001"), SAME_SIZE_EDIT) << "the editor's text is not lost";
    EXPECT_EQ(read_file(DATA), "HRTHOLD/1\r\nROOM Hall\r\nEND\r\n");
}

// The book's ACL and extended attributes stay with the book: who may read and
// write it is the same after a save, and nobody gains access.
TEST_F(BookStateTest, AclAndAttributesAreKept) {
    write_file(DATA, ON_DISK);
    ASSERT_EQ(chmod(DATA, 0600), 0);
    acl_t acl = acl_from_text("u::rw-,u:65534:rw-,g::---,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    if (acl_set_file(DATA, ACL_TYPE_ACCESS, acl) != 0) {
        acl_free(acl);
        GTEST_SKIP() << "skipped: this file system takes no ACL";
    }
    acl_free(acl);
    if (setxattr(DATA, "user.note", "insured", 7, 0) != 0) GTEST_SKIP() << "skipped: no user attributes here";
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    OutsideChange seen{};
    ASSERT_EQ(save_state(1, seen), 0);
    EXPECT_EQ(read_file(DATA), "HRTHOLD/1\r\nROOM Hall\r\nEND\r\n");
    acl_t now = acl_get_file(DATA, ACL_TYPE_ACCESS);
    ASSERT_NE(now, nullptr);
    char* text = acl_to_any_text(now, nullptr, ',', TEXT_NUMERIC_IDS);
    EXPECT_STREQ(text, "user::rw-,user:65534:rw-,group::---,mask::rw-,other::---");
    acl_free(text);
    acl_free(now);
    char value[16] = {};
    EXPECT_EQ(getxattr(DATA, "user.note", value, sizeof value), 7);
    EXPECT_STREQ(value, "insured");
    struct stat st {};
    ASSERT_EQ(stat(DATA, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "the group bits show the ACL's mask, as before";
}

// A book marked append-only or immutable is never replaced, and the save says so.
TEST_F(BookStateTest, FrozenBookIsRefusedWithItsReason) {
    write_file(DATA, ON_DISK);
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    int fd = open(DATA, O_RDONLY);
    int attrs = FS_APPEND_FL;
    bool frozen = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &attrs) == 0;
    if (fd >= 0) close(fd);
    if (!frozen) GTEST_SKIP() << "skipped: this file system or user cannot mark a file append-only";
    ASSERT_GE(book_add_room(book_, "Hall"), 0);
    OutsideChange seen{};
    EXPECT_EQ(save_state(1, seen), -1);
    EXPECT_EQ(seen.why, WHY_FROZEN);
    EXPECT_EQ(read_file(DATA), ON_DISK);
    fd = open(DATA, O_RDONLY);
    attrs = 0;
    ioctl(fd, FS_IOC_SETFLAGS, &attrs);
    close(fd);
}

}  // namespace

namespace {

// A folder flush that fails after a plain rename over the book (where no
// exchange exists) cannot put the old file back: the new version, whole and
// flushed, stays the book rather than leaving no book at all. Where nothing
// stood before, the new file goes again.
TEST_F(OutsideChangeTest, FailedFlushAfterARenameNeverLeavesNoBook) {
    const std::string saved = "HRTHOLD/1\r\nROOM Hall\r\nEND\r\n";
    for (bool had_old : {true, false}) {
        SCOPED_TRACE(had_old ? "over an old book" : "where none stood");
        std::remove(DATA);
        if (had_old) write_file(DATA, ON_DISK);
        Replacement r{};
        ASSERT_EQ(replace_prepare(DATA, saved.data(), saved.size(), 0, -1, r), 0);
        ASSERT_EQ(replace_rename_over(r), 0);
        file_fault = FileFault{FILE_STEP_DIR_FSYNC, 0, 0, EIO, 0};
        EXPECT_EQ(replace_flush(r, 0), -1);
        replace_close(r);
        EXPECT_EQ(read_file(DATA), had_old ? saved : "<missing>");
        EXPECT_EQ(names_in("."), had_old ? std::set<std::string>{DATA} : std::set<std::string>{});
    }
}

// ---- Nothing another program holds open is thrown away.

struct OpenHolderCase {
    const char* what;
    int mode;     // 0: an exchange; 1: a rewrite in place (the book has a second name); 2: no exchange here
    int holder;   // how another program holds the book open: 0 not at all; O_WRONLY | O_APPEND, as
                  // `exec 3>>HRTHOLD.DAT` does; O_RDONLY, as a pager or `tail -f` does
};

class OpenHolders : public OutsideChangeTest, public ::testing::WithParamInterface<OpenHolderCase> {};

// A program that holds this run's last version open and writes to it after
// the save writes into a kept copy (or, rewritten in place, into the book,
// its earlier text kept first): its note is never in a deleted file. With no
// holder, or one that only reads, no copy is made, so copies do not pile up.
TEST_P(OpenHolders, WhatAHolderWritesAfterASaveIsKept) {
    const OpenHolderCase& c = GetParam();
    write_file(DATA, ON_DISK);
    if (c.mode == 1) {
        ASSERT_EQ(link(DATA, "second-name"), 0);
    }
    ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
    int holder = c.holder != 0 ? open(DATA, c.holder) : -1;
    ASSERT_EQ(book_add_room(book_, "Hall"), 0);
    if (c.mode == 2) file_fault = FileFault{FILE_STEP_RENAME, 0, 0, EINVAL, 0};  // no exchange on this file system
    OutsideChange seen{};
    ASSERT_EQ(save_state(1, seen), 0) << seen.why;
    const std::string saved = "HRTHOLD/1\r\nROOM Hall\r\nEND\r\n";
    const std::string note = "ITEM Hall|Lamp|Light|100|||2020-01-01|\r\n";
    if (c.holder == 0 || c.holder == O_RDONLY) {
        if (holder >= 0) close(holder);
        EXPECT_EQ(has(seen, KEPT_HELD), 0);
        EXPECT_EQ(read_file(DATA), saved);
        EXPECT_EQ(read_file("HRTHOLD.001"), "<missing>") << "no copy without a holder that writes";
        return;
    }
    EXPECT_STREQ(kept_name(seen, KEPT_HELD), "HRTHOLD.001");
    ASSERT_EQ(write(holder, note.data(), note.size()), static_cast<ssize_t>(note.size()));
    close(holder);
    if (c.mode == 1) {
        EXPECT_EQ((has(seen, KEPT_HELD) != 0 && kept_entry(seen, KEPT_HELD)->where == KEPT_AS_COPY ? 1 : 0), 1);
        EXPECT_EQ(read_file("HRTHOLD.001"), ON_DISK) << "the text before the rewrite";
        EXPECT_EQ(read_file(DATA), saved + note) << "the holder writes on into the book";
    } else {
        EXPECT_EQ(read_file("HRTHOLD.001"), ON_DISK + note) << "the holder writes into the kept file";
        EXPECT_EQ(read_file(DATA), saved);
    }
}

INSTANTIATE_TEST_SUITE_P(Save, OpenHolders,
                         ::testing::Values(OpenHolderCase{"ExchangeHeld", 0, O_WRONLY | O_APPEND},
                                           OpenHolderCase{"ExchangeRead", 0, O_RDONLY},
                                           OpenHolderCase{"ExchangeAlone", 0, 0},
                                           OpenHolderCase{"InPlaceHeld", 1, O_WRONLY | O_APPEND},
                                           OpenHolderCase{"InPlaceRead", 1, O_RDONLY},
                                           OpenHolderCase{"InPlaceAlone", 1, 0},
                                           OpenHolderCase{"NoExchangeHeld", 2, O_WRONLY | O_APPEND},
                                           OpenHolderCase{"NoExchangeRead", 2, O_RDONLY},
                                           OpenHolderCase{"NoExchangeAlone", 2, 0}),
                         [](const ::testing::TestParamInfo<OpenHolderCase>& p) { return std::string(p.param.what); });

// The save's merge against the base, the last version taken in from the
// disk (never this run's own writes): a change of the other side is taken,
// one it made to what this run changed too is a conflict kept as a copy, and
// a merge past the Book's limits is not made.
TEST_F(OutsideChangeTest, SaveMergesAgainstTheLastVersionTakenIn) {
    const std::string start = "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp||NV|||\r\nITEM Den|Rug||NV|||\r\nEND\r\n";
    struct Row {
        const char* what;
        const char* ours_note;    // this run's note on the lamp, after a first save
        std::string theirs;       // the other side's version, made from start
        const char* copy;         // the copy the second save keeps
        const char* lamp, *rug;   // the notes the book then holds
    };
    const Row rows[] = {
        {"DifferentItems", "mine", "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp||NV|||\r\nITEM Den|Rug||NV|||theirs\r\nEND\r\n",
         "", "mine", "theirs"},
        {"SameItem", "mine", "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp||NV|||theirs\r\nITEM Den|Rug||NV|||\r\nEND\r\n",
         "HRTHOLD.001", "mine", ""},
        {"SameChangeOnBoth", "same", "HRTHOLD/1\r\nROOM Den\r\nITEM Den|Lamp||NV|||same\r\nITEM Den|Rug||NV|||\r\nEND\r\n",
         "", "same", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const std::string& name : names_in(".")) std::remove(name.c_str());
        write_file(DATA, start);
        StartLook look{};
        ASSERT_EQ(book_store_start(book_, DATA, state_, look), 0);
        std::snprintf(book_.item_records[0].note, sizeof book_.item_records[0].note, "%s", r.ours_note);
        OutsideChange seen{};
        ASSERT_EQ(save(seen), 0);  // this run's own write: not a base
        write_file(DATA, r.theirs);
        ASSERT_GE(book_add_room(book_, "Hall"), 0);
        ASSERT_EQ(save(seen), 0);
        EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), r.copy);
        if (r.copy[0] != '\0') {
            EXPECT_EQ(read_file(r.copy), r.theirs);
            EXPECT_EQ(seen.conflicts, 1);
            EXPECT_STREQ(seen.conflict_names[0], "Lamp");
        }
        EXPECT_STREQ(book_.item_records[0].note, r.lamp);
        EXPECT_STREQ(book_.item_records[1].note, r.rug);
        EXPECT_EQ(read_file(DATA), text(state_.known)) << "the merge is what was written";
    }
}

TEST_F(OutsideChangeTest, MergePastTheLimitsKeepsACopy) {
    std::string full = "HRTHOLD/1\r\nROOM Den\r\n";
    for (int i = 0; i < MAX_ITEMS - 1; ++i) full += "ITEM Den|Item " + std::to_string(i) + "||NV|||\r\n";
    write_file(DATA, full + "END\r\n");
    StartLook look{};
    ASSERT_EQ(book_store_start(book_, DATA, state_, look), 0);
    Item mine{};
    std::snprintf(mine.room, sizeof mine.room, "Den");
    std::snprintf(mine.name, sizeof mine.name, "Mine");
    ASSERT_EQ(book_add_item(book_, mine), 0);
    const std::string theirs = full + "ITEM Den|Theirs||NV|||\r\nEND\r\n";
    write_file(DATA, theirs);
    OutsideChange seen{};
    ASSERT_EQ(save(seen), 0);
    EXPECT_EQ(seen.over_limit, 1);
    EXPECT_STREQ(kept_name(seen, KEPT_CHANGED), "HRTHOLD.001");
    EXPECT_EQ(read_file("HRTHOLD.001"), theirs);
    EXPECT_EQ(book_.item_count, MAX_ITEMS);
}

// The one decision every way of a save applies: what is kept, and whether
// the file itself is (a program writes on into it) or a copy of its bytes.
TEST(Plan, OneDecisionForEveryWay) {
    struct Row {
        Judgement j;
        int16_t late, openers;
        Plan want;
    };
    const Row rows[] = {
        {{VERDICT_WRITE, KEEP_NONE}, 0, OPENERS_NONE, {1, -1, 0}},
        {{VERDICT_WRITE, KEEP_NONE}, 0, OPENERS_READ, {1, -1, 0}},  // a reader costs nothing
        {{VERDICT_WRITE, KEEP_NONE}, 0, OPENERS_WRITE, {1, KEPT_HELD, 1}},
        {{VERDICT_KEEP_WRITE, KEEP_CHANGED}, 0, OPENERS_NONE, {1, KEPT_CHANGED, 0}},
        {{VERDICT_KEEP_WRITE, KEEP_CHANGED}, 0, OPENERS_WRITE, {1, KEPT_CHANGED, 1}},
        {{VERDICT_KEEP_WRITE, KEEP_CHANGED}, 1, OPENERS_READ, {1, KEPT_LATE, 0}},
        {{VERDICT_KEEP_WRITE, KEEP_UNREADABLE}, 0, OPENERS_NONE, {1, KEPT_UNREADABLE, 0}},
        {{VERDICT_KEEP_WRITE, KEEP_UNWRITTEN}, 0, OPENERS_NONE, {1, KEPT_UNWRITTEN, 0}},
        {{VERDICT_KEEP_WRITE, KEEP_UNWRITTEN}, 1, OPENERS_NONE, {1, KEPT_LATE, 0}},
        {{VERDICT_YIELD, KEEP_NONE}, 0, OPENERS_WRITE, {0, -1, 0}},
        {{VERDICT_YIELD_KEEP, KEEP_NONE}, 0, OPENERS_NONE, {0, KEPT_MINE, 0}},
        {{VERDICT_SAME, KEEP_NONE}, 0, OPENERS_WRITE, {0, -1, 0}},
        {{VERDICT_NOTHING, KEEP_UNWRITTEN}, 0, OPENERS_NONE, {0, -1, 0}},
        {{VERDICT_REFUSE, KEEP_NONE}, 1, OPENERS_WRITE, {0, -1, 0}},
    };
    for (const Row& r : rows) {
        Plan p = plan_of(r.j, r.late, r.openers);
        SCOPED_TRACE(::testing::Message() << "verdict " << r.j.verdict << " keep " << r.j.keep << " late " << r.late
                                          << " openers " << r.openers);
        EXPECT_EQ(p.writes, r.want.writes);
        EXPECT_EQ(p.keep, r.want.keep);
        EXPECT_EQ(p.itself, r.want.itself);
    }
}

// With every numbered name taken, a program that has the book open for
// writing is never left writing into a removed or unnamed file: the save is
// refused with that reason, and its writes still go to the book.
TEST_F(OutsideChangeTest, EveryNameTakenWithAWriterRefusesAndLeavesTheBook) {
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode == 0 ? "exchange" : "no exchange");
        for (const std::string& name : names_in(".")) std::remove(name.c_str());
        write_file(DATA, ON_DISK);
        take_copy_names(1, 999);
        ASSERT_EQ(file_look(DATA, state_.known), FILE_READ);
        int holder = open(DATA, O_WRONLY | O_APPEND);
        ASSERT_GE(holder, 0);
        ASSERT_GE(book_add_room(book_, "Hall"), 0);
        if (mode == 2) file_fault = FileFault{FILE_STEP_RENAME, 0, 0, EINVAL, 0};
        OutsideChange seen{};
        EXPECT_EQ(save_state(1, seen), -1);
        file_fault = FileFault{};
        EXPECT_EQ(seen.why, WHY_NO_COPY_NAME);
        const Kept* held = kept_entry(seen, KEPT_HELD);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->where, KEPT_STAYS);
        const std::string note = "ITEM Kitchen|Lamp|Light|100|||2020-01-01|\r\n";
        ASSERT_EQ(write(holder, note.data(), note.size()), static_cast<ssize_t>(note.size()));
        close(holder);
        EXPECT_EQ(read_file(DATA), ON_DISK + note) << "the holder's writes are in the book";
        for (const std::string& name : names_in("."))
            EXPECT_EQ(name.rfind(".HRTHOLD.DAT.tmp", 0), std::string::npos) << "no unnamed file: " << name;
        book_clear(book_);
    }
}

// ---- The start-up's recovery touches only this program's own left-overs.

struct LeftOverCase {
    const char* what;
    int kind;          // 0: a version of this user's; 1: a save cut short; 2: another user's version; 3: larger than
                       // any book; 4: not a book; 5: a second name of a file elsewhere, in a world-writable folder;
                       // 6: a symbolic link
    bool needs_root;   // the case gives a file away
    int16_t kept;      // versions kept as numbered copies
    int16_t left;      // files named and left alone
    bool stays;        // the left-over is still there, byte for byte
};

class LeftOvers : public OutsideChangeTest, public ::testing::WithParamInterface<LeftOverCase> {};

TEST_P(LeftOvers, OnlyThisUsersOwnAreJudged) {
    const LeftOverCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "skipped: needs root to give a file away";
    write_file(DATA, ON_DISK);
    const char* left = ".HRTHOLD.DAT.tmp-a1b2c3";
    const std::string version = "HRTHOLD/1\r\nROOM Attic\r\nEND\r\n";
    ScopedTempDir elsewhere{"hh-elsewhere"};
    switch (c.kind) {
        case 0: write_file(left, version); break;
        case 1: write_file(left, "HRTHOLD/1\r\nROOM At"); break;
        case 2:
            write_file(left, version);
            ASSERT_EQ(chown(left, 4242, 4242), 0);
            break;
        case 3: write_file(left, "HRTHOLD/1\r\n" + std::string(book_text_max(), 'x')); break;
        case 4: write_file(left, "not a book at all"); break;
        case 5:
            write_file(elsewhere.path("theirs"), version);
            ASSERT_EQ(link(elsewhere.path("theirs").c_str(), left), 0);
            ASSERT_EQ(chmod(".", 01777), 0);
            break;
        case 6: ASSERT_EQ(symlink(elsewhere.path("theirs").c_str(), left), 0); break;
    }
    const std::string before = read_file(left);
    StartLook found{};
    EXPECT_EQ(book_store_recover(DATA, found), c.kept);
    EXPECT_EQ(found.kept, c.kept);
    EXPECT_EQ(found.left_alone, c.left);
    if (c.left > 0) {
        EXPECT_STREQ(found.left_names[0], left);
    }
    if (c.stays) {
        EXPECT_EQ(read_file(left), before);
    } else {
        EXPECT_EQ(read_file(left), "<missing>");
    }
    if (c.kept > 0) {
        EXPECT_EQ(read_file("HRTHOLD.001"), version);
    }
    EXPECT_EQ(read_file(DATA), ON_DISK);
    chmod(".", 0700);
}

INSTANTIATE_TEST_SUITE_P(
    Start, LeftOvers,
    ::testing::Values(LeftOverCase{"AVersionOfThisUsers", 0, false, 1, 0, false},
                      LeftOverCase{"ASaveCutShort", 1, false, 0, 0, false},
                      LeftOverCase{"AnotherUsersVersion", 2, true, 0, 1, true},
                      LeftOverCase{"LargerThanAnyBook", 3, false, 0, 1, true},
                      LeftOverCase{"NotABook", 4, false, 0, 1, true},
                      LeftOverCase{"ASecondNameInASharedFolder", 5, false, 0, 1, true},
                      LeftOverCase{"ALink", 6, false, 0, 1, true}),
    [](const ::testing::TestParamInfo<LeftOverCase>& p) { return std::string(p.param.what); });

}  // namespace
