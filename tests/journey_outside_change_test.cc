// Journeys of the real program while another program changes its book: an
// editor that saves by rename, one that rewrites the file in place at the same
// size, and a deletion. A changed book is copied byte for byte to HRTHOLD.001
// before the program's own save replaces it, the screen names the copy, and
// one outside change makes one copy; a deleted book is simply written again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "console/colours.h"
#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

const char* const KEPT = "  Another program changed HRTHOLD.DAT - its version is kept as HRTHOLD.001.";

// What the other program leaves in the file: each holds a line a save would
// not write back as it stands, so no merge takes it in and it is kept whole.
const std::string BY_RENAME = "HRTHOLD/1\r\nROOM Pantry\r\nEND\r\nnote\r\n";

// The sample book with an item renamed in place, its value written as no
// save writes it: the same size as before.
std::string same_size_edit() {
    std::string b = SAMPLE_BOOK;
    b.replace(b.find("Kettle"), 6, "Teapot");
    b.replace(b.find("2500"), 4, "+250");
    return b;
}

struct EditCase {
    const char* what;
    void (*edit)(const std::string& data);  // path of HRTHOLD.DAT
    bool kept;                                // a copy is made
    std::string outside;                      // what the copy holds
};

class OutsideEdit : public ::testing::TestWithParam<EditCase> {
protected:
    void SetUp() override { write_file(data(), SAMPLE_BOOK); }
    std::string data() const { return tmp_.path("HRTHOLD.DAT"); }

    ScopedTempDir tmp_{"hh-journey-outside-change"};
};

TEST_P(OutsideEdit, KeptOnceThenTheProgramsChangeIsSaved) {
    const EditCase& c = GetParam();
    VtTerm t;
    ASSERT_TRUE(vt_start(t, vt_launch_in(HH_PROGRAM, tmp_.dir)));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, "k", PICK));

    c.edit(data());
    ASSERT_TRUE(vt_step(t, "3Cellar\r", "Room added. Press any key..."));
    int saved = vt_find(t, SAVED);
    ASSERT_NE(saved, -1) << vt_text(t);
    if (c.kept) {
        EXPECT_EQ(vt_find(t, KEPT), saved - 1) << "named on its own line before the green one\n" << vt_text(t);
        EXPECT_EQ(vt_fg(t, saved - 1, 2), YELLOW);
        EXPECT_EQ(read_file(tmp_.path("HRTHOLD.001")), c.outside) << "byte for byte";
    } else {
        EXPECT_EQ(vt_find(t, "Another program"), -1) << vt_text(t);
        EXPECT_EQ(read_file(tmp_.path("HRTHOLD.001")), "<missing>");
    }
    EXPECT_EQ(read_file(data()), book_with_rooms("ROOM Cellar\r\n"));

    // A second save with no new outside change makes no new copy.
    const std::set<std::string> names = names_in(tmp_.dir);
    ASSERT_TRUE(vt_step(t, "k", PICK));
    ASSERT_TRUE(vt_step(t, "3Attic\r", "Room added. Press any key..."));
    EXPECT_NE(vt_find(t, SAVED), -1) << vt_text(t);
    EXPECT_EQ(vt_find(t, "Another program"), -1) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "k", PICK));
    ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
    EXPECT_EQ(vt_find(t, "Another program"), -1) << vt_text(t);
    vt_send(t, "k");
    ASSERT_TRUE(vt_wait_exit(t));
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    EXPECT_EQ(names_in(tmp_.dir), names);
    EXPECT_EQ(read_file(data()), book_with_rooms("ROOM Cellar\r\nROOM Attic\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, OutsideEdit,
    ::testing::Values(
        // An editor writes a new file beside the book and renames it over the book.
        EditCase{"ReplacedByRename",
                 [](const std::string& data) {
                     write_file(data + ".swp", BY_RENAME);
                     ASSERT_EQ(std::rename((data + ".swp").c_str(), data.c_str()), 0);
                 },
                 true, BY_RENAME},
        // The same file (same inode) rewritten at the same size, its times put back.
        EditCase{"RewrittenInPlaceSameSizeAndTime",
                 [](const std::string& data) {
                     const std::string edit = same_size_edit();
                     int fd = open(data.c_str(), O_WRONLY);
                     ASSERT_GE(fd, 0);
                     struct stat before {};
                     ASSERT_EQ(fstat(fd, &before), 0);
                     ASSERT_EQ(pwrite(fd, edit.data(), edit.size(), 0), static_cast<ssize_t>(edit.size()));
                     const struct timespec times[2] = {before.st_atim, before.st_mtim};
                     ASSERT_EQ(futimens(fd, times), 0);
                     close(fd);
                 },
                 true, same_size_edit()},
        EditCase{"Deleted", [](const std::string& data) { ASSERT_EQ(std::remove(data.c_str()), 0); }, false, ""}),
    CaseName());

// A quit with nothing new after another program changed the book: the other
// program's version is the newest and stays the book; this window's version,
// which it only loaded and never changed, needs no copy.
TEST_F(OutsideEdit, QuitWithNothingNewLeavesTheOtherProgramsVersion) {
    VtTerm t;
    ASSERT_TRUE(vt_start(t, vt_launch_in(HH_PROGRAM, tmp_.dir)));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, "k", PICK));
    write_file(data(), BY_RENAME);
    ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
    int stays = vt_find(t, "  Another program changed HRTHOLD.DAT - its version stays the book.");
    ASSERT_NE(stays, -1) << vt_text(t);
    EXPECT_EQ(vt_find(t, "This window's version"), -1) << vt_text(t);
    EXPECT_EQ(vt_fg(t, stays, 2), YELLOW);
    EXPECT_EQ(vt_find(t, SAVED), -1) << "nothing was saved over it";
    vt_send(t, "k");
    ASSERT_TRUE(vt_wait_exit(t));
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    EXPECT_EQ(read_file(data()), BY_RENAME);
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.001")), "<missing>");
}

}  // namespace
