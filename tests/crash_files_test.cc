// The real program where the file system works against it: a full disk, a
// read-only folder, a data file it may not read, a data file that is a folder.
// Nothing is lost: the data file stays byte for byte, every failed save shows
// the red warning, the program goes on and ends normally, and nothing is left
// behind; once the disk has room again the next save writes the whole book.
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

#include "storage/book_file.h"
#include "tests/vterm_harness.h"
#include "tests/files.h"
#include "tests/sample_book.h"

namespace {

const std::string& BOOK = SAMPLE_BOOK;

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
    void SetUp() override {
        char tmpl[] = "/tmp/hh_crash_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
        chmod(dir_.c_str(), 0700);
        std::filesystem::remove_all(dir_);
    }

    bool root() const { return geteuid() == 0; }

    // Mounts a small tmpfs of its own on the test folder: false when not allowed.
    bool mount_small(const char* size) {
        mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        return mounted_;
    }

    // The program on a terminal; run as an ordinary user when the test runs as root.
    VtLaunch launch(bool as_nobody) const {
        VtLaunch s = vt_launch_in(HH_PROGRAM, dir_);
        if (as_nobody && root()) {
            s.program = "/usr/bin/setpriv";
            s.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", HH_PROGRAM};
        }
        return s;
    }

    // Starts the program, adds a room and quits. With unsaved true every save
    // must fail with the red warning; otherwise every save must work.
    void add_room_and_quit(const VtLaunch& s, bool messages, bool unsaved) {
        VtTerm t;
        ASSERT_TRUE(vt_start(t, s));
        if (messages) {
            ASSERT_TRUE(vt_wait_for(t, "No copy of it could be made, so this run will not save over it."))
                << vt_text(t);
            vt_send(t, "k");
        }
        ASSERT_TRUE(vt_wait_for(t, "Press any key for the main menu...")) << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_for(t, "Your pick: "));
        vt_send(t, "3Cellar\r");
        ASSERT_TRUE(vt_wait_for(t, "Room added. Press any key...")) << vt_text(t);
        const char* want = unsaved ? "  WARNING: could not save HRTHOLD.DAT!" : "  Saved to HRTHOLD.DAT.";
        EXPECT_NE(vt_find(t, want), -1) << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_for(t, "Your pick: "));
        EXPECT_NE(vt_find(t, "The house so far:"), -1);
        vt_send(t, "8");
        ASSERT_TRUE(vt_wait_for(t, "back to DOS...")) << vt_text(t);
        EXPECT_NE(vt_find(t, want), -1) << "the quit screen's save\n" << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    }

    std::string dir_;
    bool mounted_ = false;
};

TEST_F(HostileFiles, FullDiskKeepsTheOldBookThenSavesWhenThereIsRoom) {
    if (!root() || !mount_small("64k")) GTEST_SKIP() << "skipped: a full disk is a small tmpfs, which needs root and leave to mount";
    write_file(dir_ + "/HRTHOLD.DAT", BOOK);
    fill_up(dir_);
    const auto names = names_in(dir_);

    add_room_and_quit(launch(false), false, true);
    EXPECT_EQ(read_file(dir_ + "/HRTHOLD.DAT"), BOOK);
    auto now = names_in(dir_);
    now.erase(".hrthold.lock");
    EXPECT_EQ(now, names) << "nothing is left behind";

    // Room on the disk again: the next run's saves write the whole book.
    std::remove((dir_ + "/filler").c_str());
    add_room_and_quit(launch(false), false, false);
    Book b;
    ASSERT_EQ(book_load(b, (dir_ + "/HRTHOLD.DAT").c_str()), 0);
    ASSERT_EQ(b.room_count, 3);
    EXPECT_STREQ(b.room_names[2], "Cellar");
    EXPECT_EQ(b.item_count, 2);
}

TEST_F(HostileFiles, ReadOnlyFolderShowsTheBookAndWarnsAtEverySave) {
    write_file(dir_ + "/HRTHOLD.DAT", BOOK);
    chmod((dir_ + "/HRTHOLD.DAT").c_str(), 0644);
    chmod(dir_.c_str(), 0555);  // root may write anyway, so then the program runs as nobody
    add_room_and_quit(launch(true), false, true);
    EXPECT_EQ(read_file(dir_ + "/HRTHOLD.DAT"), BOOK);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"HRTHOLD.DAT"});
}

TEST_F(HostileFiles, DataFileWithoutReadPermissionIsNeverReplaced) {
    write_file(dir_ + "/HRTHOLD.DAT", BOOK);
    chmod((dir_ + "/HRTHOLD.DAT").c_str(), 0200);  // the owner may write it, not read it
    if (root()) {
        ASSERT_EQ(chown(dir_.c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(chown((dir_ + "/HRTHOLD.DAT").c_str(), NOBODY, NOBODY), 0);
    }
    add_room_and_quit(launch(true), true, true);
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/HRTHOLD.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0200u);
    chmod((dir_ + "/HRTHOLD.DAT").c_str(), 0600);
    EXPECT_EQ(read_file(dir_ + "/HRTHOLD.DAT"), BOOK);
    auto names = names_in(dir_);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("HRTHOLD", 0) == 0 || n.rfind(".HRTHOLD", 0) == 0; }), 1)
        << "no copy and no temporary file";
}

TEST_F(HostileFiles, DataFileThatIsAFolderIsLeftAlone) {
    std::filesystem::create_directory(dir_ + "/HRTHOLD.DAT");
    write_file(dir_ + "/HRTHOLD.DAT/inside", "mine");
    add_room_and_quit(launch(false), true, true);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/HRTHOLD.DAT"));
    EXPECT_EQ(read_file(dir_ + "/HRTHOLD.DAT/inside"), "mine");
}

}  // namespace
