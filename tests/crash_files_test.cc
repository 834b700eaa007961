// The real program where the file system works against it: a full disk, a
// read-only folder, a data file it may not read, a data file that is a folder
// or a named pipe, a book changed outside that cannot be copied. Nothing is
// lost: the data file stays byte for byte, every failed save shows the red
// warning, the program goes on, and nothing is left behind. A quit with
// changes on no disk asks first: Y ends with exit code 1, any other key goes
// back to the menu; once the disk has room again the next save writes the
// whole book.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/colours.h"
#include "storage/book_file.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"
#include "tests/sample_book.h"

namespace {

constexpr uid_t NOBODY = 65534;

// Fills the file system under dir until a write fails for lack of space.
void fill_up(const std::string& dir) {
    FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    std::fclose(f);
    FILE* g = std::fopen((dir + "/filler2").c_str(), "wb");  // the last partial block
    if (g != nullptr) {
        std::setvbuf(g, nullptr, _IONBF, 0);
        while (std::fwrite(block, 1, 1, g) == 1) {
        }
        std::fclose(g);
    }
}

class HostileFiles : public ::testing::Test {
protected:
    void TearDown() override {
        if (mounted_) umount2(tmp_.dir.c_str(), MNT_DETACH);
    }

    bool root() const { return geteuid() == 0; }

    // Mounts a small tmpfs of its own on the test folder: false when not allowed.
    bool mount_small(const char* size) {
        mounted_ = mount("tmpfs", tmp_.dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        return mounted_;
    }

    // The program on a terminal; run as an ordinary user when the test runs as root.
    VtLaunch launch(bool as_nobody) const {
        VtLaunch s = vt_launch_in(HH_PROGRAM, tmp_.dir);
        if (as_nobody && root()) {
            s.program = "/usr/bin/setpriv";
            s.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", HH_PROGRAM};
        }
        return s;
    }

    // Starts the program and waits at the main menu; with messages, the
    // start-up messages of a file that cannot be read or copied come first.
    void start(VtTerm& t, const VtLaunch& s, bool messages) {
        ASSERT_TRUE(vt_start(t, s));
        if (messages) {
            ASSERT_TRUE(vt_wait_for(t, "Starting with an empty book - your file was NOT touched.")) << vt_text(t);
            vt_send(t, "k");
        }
        // With every copy name taken, the start says so first.
        ASSERT_TRUE(vt_wait_for(t, "Press any key")) << vt_text(t);
        if (vt_find(t, "copy names are free.") != -1) vt_send(t, "k");
        ASSERT_TRUE(vt_wait_for(t, "Press any key for the main menu...")) << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_for(t, "Your pick: "));
    }

    // Adds a room from the main menu and comes back to it; the save must show
    // want, and the line above it must be above when one is given.
    void add_room(VtTerm& t, const char* name, const char* want, const char* above = nullptr) {
        vt_send(t, std::string("3") + name + "\r");
        ASSERT_TRUE(vt_wait_for(t, "Room added. Press any key...")) << vt_text(t);
        int row = vt_find(t, want);
        EXPECT_NE(row, -1) << vt_text(t);
        if (above != nullptr) {
            EXPECT_EQ(vt_find(t, above), row - 1) << vt_text(t);
        }
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_for(t, "Your pick: "));
        EXPECT_NE(vt_find(t, "The house so far:"), -1);
    }

    // Quits from the main menu when the quit save fails after a change that
    // could not be saved: the question under the red warning.
    void quit_to_question(VtTerm& t) {
        vt_send(t, "8");
        ASSERT_TRUE(vt_wait_for(t, "  Leave without them? (Y/N): ")) << vt_text(t);
        int warning = vt_find(t, NOT_SAVED);
        ASSERT_NE(warning, -1) << vt_text(t);
        EXPECT_GT(vt_row(t, warning + 1).find_first_not_of(' '), 1u) << "the reason under the warning";
        EXPECT_EQ(vt_find(t, "  Changes that could not be saved are lost if you leave now."), warning + 2);
        EXPECT_EQ(vt_fg(t, warning + 2, 2), LIGHT_RED);
        EXPECT_EQ(vt_find(t, "back to DOS..."), -1) << "no farewell before the answer";
    }

    // Answers the question with Y: the farewell, and exit code 1.
    void leave_unsaved(VtTerm& t) {
        vt_send(t, "y");
        ASSERT_TRUE(vt_wait_for(t, "back to DOS...")) << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 1) << t.status;
    }

    // The sample book with the given mode, in a folder that refuses new files
    // (root may write anyway, so then the program runs as nobody).
    void book_in_read_only_folder(mode_t mode) {
        write_file(tmp_.path("HRTHOLD.DAT"), SAMPLE_BOOK);
        chmod(tmp_.path("HRTHOLD.DAT").c_str(), mode);
        chmod(tmp_.dir.c_str(), 0555);
    }

    // The book on disk is the sample book with the room Cellar added.
    void expect_cellar_saved() {
        Book b;
        ASSERT_EQ(book_load(b, tmp_.path("HRTHOLD.DAT").c_str()), 0);
        ASSERT_EQ(b.room_count, 3);
        EXPECT_STREQ(b.room_names[2], "Cellar");
        EXPECT_EQ(b.item_count, 2);
    }

    // Quits from the main menu with no question: the farewell, and exit code 0.
    void quit_clean(VtTerm& t, const char* want) {
        vt_send(t, "8");
        ASSERT_TRUE(vt_wait_for(t, "back to DOS...")) << vt_text(t);
        EXPECT_NE(vt_find(t, want), -1) << "the quit screen's save\n" << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    }

    // Starts the program, adds a room and quits. With unsaved true every save
    // must fail with the red warning, and the quit leaves the change behind on
    // the user's Y with exit code 1; otherwise every save must work (code 0).
    void add_room_and_quit(const VtLaunch& s, bool messages, bool unsaved) {
        VtTerm t;
        start(t, s, messages);
        const char* want = unsaved ? NOT_SAVED : SAVED;
        add_room(t, "Cellar", want);
        if (unsaved) {
            quit_to_question(t);
            leave_unsaved(t);
        } else {
            quit_clean(t, want);
        }
    }

    ScopedTempDir tmp_{"hh-crash-files"};
    bool mounted_ = false;
};

TEST_F(HostileFiles, FullDiskKeepsTheOldBookThenSavesWhenThereIsRoom) {
    if (!root() || !mount_small("64k")) GTEST_SKIP() << "skipped: a full disk is a small tmpfs, which needs root and leave to mount";
    write_file(tmp_.path("HRTHOLD.DAT"), SAMPLE_BOOK);
    fill_up(tmp_.dir);
    const auto names = names_in(tmp_.dir);

    add_room_and_quit(launch(false), false, true);
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT")), SAMPLE_BOOK);
    auto now = names_in(tmp_.dir);
    now.erase(".hrthold.lock");
    EXPECT_EQ(now, names) << "nothing is left behind";

    // Room on the disk again: the next run's saves write the whole book.
    std::remove(tmp_.path("filler").c_str());
    add_room_and_quit(launch(false), false, false);
    expect_cellar_saved();
}

TEST_F(HostileFiles, ReadOnlyFolderShowsTheBookAndWarnsAtEverySave) {
    book_in_read_only_folder(0644);
    add_room_and_quit(launch(true), false, true);
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT")), SAMPLE_BOOK);
    EXPECT_EQ(names_in(tmp_.dir), std::set<std::string>{"HRTHOLD.DAT"});
}

TEST_F(HostileFiles, DataFileWithoutReadPermissionIsNeverReplaced) {
    write_file(tmp_.path("HRTHOLD.DAT"), SAMPLE_BOOK);
    chmod(tmp_.path("HRTHOLD.DAT").c_str(), 0200);  // the owner may write it, not read it
    if (root()) {
        ASSERT_EQ(chown(tmp_.dir.c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(chown(tmp_.path("HRTHOLD.DAT").c_str(), NOBODY, NOBODY), 0);
    }
    add_room_and_quit(launch(true), true, true);
    struct stat st {};
    ASSERT_EQ(stat(tmp_.path("HRTHOLD.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0200u);
    chmod(tmp_.path("HRTHOLD.DAT").c_str(), 0600);
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT")), SAMPLE_BOOK);
    auto names = names_in(tmp_.dir);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("HRTHOLD", 0) == 0 || n.rfind(".HRTHOLD", 0) == 0; }), 1)
        << "no copy and no temporary file";
}

TEST_F(HostileFiles, DataFileThatIsAFolderIsLeftAlone) {
    std::filesystem::create_directory(tmp_.path("HRTHOLD.DAT"));
    write_file(tmp_.path("HRTHOLD.DAT/inside"), "mine");
    add_room_and_quit(launch(false), true, true);
    EXPECT_TRUE(std::filesystem::is_directory(tmp_.path("HRTHOLD.DAT")));
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT/inside")), "mine");
}

// A quit that goes back to the menu keeps the change; once the folder takes
// writes again, quitting saves it and the exit code is 0.
TEST_F(HostileFiles, FailedQuitGoesBackToTheMenuThenSavesOnceTheFolderTakesWrites) {
    book_in_read_only_folder(0666);
    VtTerm t;
    start(t, launch(true), false);
    add_room(t, "Cellar", NOT_SAVED);
    quit_to_question(t);
    vt_send(t, "n");
    ASSERT_TRUE(vt_wait_for(t, "Your pick: ")) << vt_text(t);
    EXPECT_NE(vt_find(t, "  The house so far: 2 items in 3 rooms"), -1) << "the change is still in the book\n"
                                                                         << vt_text(t);
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT")), SAMPLE_BOOK);

    chmod(tmp_.dir.c_str(), 0777);  // the user fixes the folder
    quit_clean(t, SAVED);
    expect_cellar_saved();
}

TEST_F(HostileFiles, ReadOnlyFolderWithNothingChangedQuitsAtOnceWithZero) {
    book_in_read_only_folder(0644);
    VtTerm t;
    start(t, launch(true), false);
    quit_clean(t, SAVED);  // the book on disk is the book: nothing needs writing
    EXPECT_EQ(vt_find(t, "Leave without them?"), -1);
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.DAT")), SAMPLE_BOOK);
}

// A named pipe no program writes to: a plain open for reading would wait for ever.
TEST_F(HostileFiles, DataFileThatIsANamedPipeIsNeverWaitedOn) {
    ASSERT_EQ(mkfifo(tmp_.path("HRTHOLD.DAT").c_str(), 0644), 0);
    add_room_and_quit(launch(false), true, true);
    struct stat st {};
    ASSERT_EQ(lstat(tmp_.path("HRTHOLD.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left in place";
    auto names = names_in(tmp_.dir);
    names.erase(".hrthold.lock");
    EXPECT_EQ(names, std::set<std::string>{"HRTHOLD.DAT"}) << "no copy and no temporary file";
}

// The book is changed outside while the program runs, and no copy of that
// version can be made: the save is refused and the outside version stays.
struct NoCopyCase {
    const char* what;
    bool read_only_folder;  // else every copy name HRTHOLD.001 to .999 is taken
};

class NoCopyPossible : public HostileFiles, public ::testing::WithParamInterface<NoCopyCase> {};

TEST_P(NoCopyPossible, SaveIsRefusedAndTheOutsideVersionStays) {
    const std::string data = tmp_.path("HRTHOLD.DAT");
    write_file(data, SAMPLE_BOOK);
    chmod(data.c_str(), 0666);
    if (GetParam().read_only_folder) {
        chmod(tmp_.dir.c_str(), 0555);
    } else {
        for (int n = 1; n <= 999; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "/HRTHOLD.%03d", n);
            write_file(tmp_.dir + name, "taken");
        }
    }
    VtTerm t;
    start(t, launch(GetParam().read_only_folder), false);
    auto names = names_in(tmp_.dir);

    std::string outside = SAMPLE_BOOK;
    outside.replace(outside.find("Kettle"), 6, "Teapot");  // the same size, rewritten in place
    outside.replace(outside.find("2500"), 4, "+250");      // as no save writes it: no merge takes it in
    write_file(data, outside);
    add_room(t, "Cellar", NOT_SAVED, "  Another program changed HRTHOLD.DAT, and no copy of it could be made.");
    EXPECT_EQ(read_file(data), outside);

    quit_to_question(t);
    leave_unsaved(t);
    EXPECT_EQ(read_file(data), outside);
    EXPECT_EQ(names_in(tmp_.dir), names) << "no copy and no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Folders, NoCopyPossible,
                         ::testing::Values(NoCopyCase{"AllNumbersTaken", false},
                                           NoCopyCase{"FolderRefusesNewFiles", true}),
                         CaseName());

}  // namespace
