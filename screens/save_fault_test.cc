// The save step under forced faults of the file system: each step of the safe
// replacement failing once, or from then on. The user sees the red warning, the
// change stays in memory, the data file keeps the old book byte for byte with
// nothing beside it, and the first save that works writes the whole book.

#include <cerrno>
#include <set>
#include <string>

#include "screens/add.h"
#include "storage/book_file.h"
#include "storage/replace.h"
#include "tests/screen_fixture.h"

namespace {

struct FaultCase {
    const char* what;
    FileStep step;
    int error;
    int16_t sticky;
    const char* why;  // the line under the warning
};

class SaveStepFault : public ScreenTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void TearDown() override {
        file_fault = FileFault{};
        ScreenTest::TearDown();
    }

    // Adds a room through its screen; the row of the save message.
    std::string add_room(const char* name) {
        con_headless_start();
        con_headless_keys(name);
        con_headless_keys("\rk");
        screen_add_room();
        return row(9);
    }
};

const char* const RED = "  WARNING: could not save HRTHOLD.DAT!";
const char* const GREEN = "  Saved to HRTHOLD.DAT.";

TEST_P(SaveStepFault, WarnsKeepsOldFileThenSavesWholeBook) {
    const FaultCase& c = GetParam();
    ASSERT_EQ(add_room("Kitchen"), GREEN);
    const std::string old_file = read_file(DATA_FILE_NAME);
    const std::set<std::string> names = names_in(".");

    file_fault = FileFault{c.step, 0, c.sticky, c.error, 0};
    EXPECT_EQ(add_room("Garage"), RED);
    EXPECT_EQ(text_attr(9), LIGHT_RED);
    EXPECT_EQ(row(10), c.why);
    EXPECT_EQ(text_attr(10), LIGHT_RED);
    EXPECT_EQ(book().room_count, 2) << "the change stays in memory";
    EXPECT_EQ(read_file(DATA_FILE_NAME), old_file);
    EXPECT_EQ(names_in("."), names) << "a temporary file was left";

    // A fault that stays fails the next save as well; a one-off fault does not.
    EXPECT_EQ(add_room("Attic"), c.sticky ? RED : GREEN);
    if (c.sticky) {
        EXPECT_EQ(read_file(DATA_FILE_NAME), old_file);
        EXPECT_EQ(names_in("."), names);
        file_fault = FileFault{};
        EXPECT_EQ(add_room("Shed"), GREEN);
    }

    // What is on disk now is the whole book in memory.
    Book loaded;
    ASSERT_EQ(book_load(loaded, DATA_FILE_NAME), 0);
    EXPECT_EQ(book_compare(loaded, book()), -1);
    EXPECT_EQ(names_in("."), names);
}

const char* const NO_NEW_FILES = "  This folder does not let you make new files in it.";
const char* const FULL = "  The disk is full.";
const char* const EIO_TEXT = "  The system said: Input/output error.";

INSTANTIATE_TEST_SUITE_P(Steps, SaveStepFault,
                         ::testing::Values(FaultCase{"OpenOnce", FILE_STEP_OPEN, EACCES, 0, NO_NEW_FILES},
                                           FaultCase{"OpenFromThenOn", FILE_STEP_OPEN, EACCES, 1, NO_NEW_FILES},
                                           FaultCase{"WriteOnce", FILE_STEP_WRITE, ENOSPC, 0, FULL},
                                           FaultCase{"WriteFromThenOn", FILE_STEP_WRITE, ENOSPC, 1, FULL},
                                           FaultCase{"FsyncOnce", FILE_STEP_FSYNC, EIO, 0, EIO_TEXT},
                                           FaultCase{"FsyncFromThenOn", FILE_STEP_FSYNC, EIO, 1, EIO_TEXT},
                                           FaultCase{"CloseOnce", FILE_STEP_CLOSE, EIO, 0, EIO_TEXT},
                                           FaultCase{"CloseFromThenOn", FILE_STEP_CLOSE, EIO, 1, EIO_TEXT},
                                           FaultCase{"RenameOnce", FILE_STEP_RENAME, EIO, 0, EIO_TEXT},
                                           FaultCase{"RenameFromThenOn", FILE_STEP_RENAME, EIO, 1, EIO_TEXT},
                                           FaultCase{"FolderFsyncOnce", FILE_STEP_DIR_FSYNC, EIO, 0, EIO_TEXT},
                                           FaultCase{"FolderFsyncFromThenOn", FILE_STEP_DIR_FSYNC, EIO, 1, EIO_TEXT}),
                         CaseName());

}  // namespace
