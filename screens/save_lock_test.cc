// The save step and the one-window lock: a run that started where its
// book's folder was not there yet writes nothing once another window holds
// the book, says why, and takes the lock and the book a save made.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "storage/lock.h"
#include "tests/screen_fixture.h"

namespace {

const std::string BOOK = "HRTHOLD/1\r\nROOM Den\r\nEND\r\n";

class SaveLock : public ScreenTest {
protected:
    void TearDown() override {
        lock_release();
        if (other_ >= 0) close(other_);
        ScreenTest::TearDown();
    }

    // The book is a link into the folder "shared", which is not there yet: no
    // lock can be taken at start, so the run holds nothing yet.
    void start_with_no_room_for_the_lock() {
        ASSERT_EQ(symlink("shared/HRTHOLD.DAT", DATA_FILE_NAME), 0);
        LockWhy why = LOCK_BUSY;
        ASSERT_EQ(lock_take(DATA_FILE_NAME, LOCK_FILE_NAME, why), 0);
        std::filesystem::create_directory("shared");
        room("Den");
    }

    // The first save's lines (the green or red line and what follows it).
    std::string save_lines() {
        save_with_message();
        return row(0) + "|" + row(1);
    }

    // Another window's lock on the file at path (open for writing): true when it got it.
    static bool window_lock(int fd) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = LOCK_GAP;
        if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return false;
        fl.l_start = LOCK_GAP + 1;
        fl.l_len = 0;
        return fcntl(fd, F_OFD_SETLK, &fl) == 0;
    }

    int other_ = -1;
};

TEST_F(SaveLock, AnotherWindowTookTheLockMeanwhile) {
    start_with_no_room_for_the_lock();
    write_file("shared/HRTHOLD.DAT", BOOK);
    other_ = open("shared/HRTHOLD.DAT", O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(window_lock(other_));
    EXPECT_EQ(save_lines(),
              "  WARNING: could not save HRTHOLD.DAT!|  Another window may have HRTHOLD.DAT open - close it, then save "
              "again.");
    EXPECT_EQ(text_attr(1), LIGHT_RED);
    EXPECT_EQ(read_file("shared/HRTHOLD.DAT"), BOOK) << "nothing written";
    EXPECT_EQ(book_state.news, 1);
}

// A lock over the whole file is no window of this program's: the save says
// another program locked the book, not that a window may have it open.
TEST_F(SaveLock, AnotherProgramsLockMeanwhileIsNamedAsSuch) {
    start_with_no_room_for_the_lock();
    write_file("shared/HRTHOLD.DAT", BOOK);
    other_ = open("shared/HRTHOLD.DAT", O_RDWR | O_CLOEXEC);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(other_, F_OFD_SETLK, &whole), 0);
    EXPECT_EQ(save_lines(),
              "  WARNING: could not save HRTHOLD.DAT!|  Another program has locked HRTHOLD.DAT - save again once it lets "
              "go.");
    EXPECT_EQ(read_file("shared/HRTHOLD.DAT"), BOOK) << "nothing written";
}

TEST_F(SaveLock, FolderThatTakesFilesNowGetsTheLockBeforeTheSave) {
    start_with_no_room_for_the_lock();
    EXPECT_EQ(save_lines(), "  Saved to HRTHOLD.DAT.|");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(read_file("shared/" LOCK_FILE_NAME), std::string(host) + " " + std::to_string(getpid()) + "\n")
        << "the lock file holds this window's record";
    // The book the save made is held: a hard link to it elsewhere is the same book.
    int book = open("shared/HRTHOLD.DAT", O_RDWR | O_CLOEXEC);
    ASSERT_GE(book, 0);
    EXPECT_FALSE(window_lock(book));
    close(book);
}

}  // namespace
