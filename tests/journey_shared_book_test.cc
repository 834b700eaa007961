// Journeys of the real program on a book that several people and programs
// share: an editor saving while the program's save flushes, a hand-written
// note after END and a value the reader reads as less than it says, a book
// that cannot be read, a group folder saved by a second member of the
// household, a second name of the book, and every refusal with its reason.
// Cases that need other users run them through setpriv and skip when the
// test does not run as root.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "console/colours.h"
#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

const char* const ADDED = "Room added. Press any key...";
const char* const BYE = "Press any key - back to DOS...";

class SharedBook : public ::testing::Test {
protected:
    void TearDown() override {
        if (mounted_) umount2(tmp_.dir.c_str(), MNT_DETACH);
    }

    static bool root() { return geteuid() == 0; }
    std::string data() const { return tmp_.path("HRTHOLD.DAT"); }

    // The program in the test folder, as the user uid (with these groups) when root runs the test.
    VtLaunch launch(uid_t uid = 0, gid_t gid = 0, const std::string& groups = "") const {
        VtLaunch s = vt_launch_in(HH_PROGRAM, tmp_.dir);
        if (uid != 0 && root()) {
            s.program = "/usr/bin/setpriv";
            s.args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid)};
            s.args.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
            s.args.insert(s.args.end(), {"--", HH_PROGRAM});
        }
        return s;
    }

    // Starts the program and waits at the main menu.
    void start(VtTerm& t, const VtLaunch& s) {
        ASSERT_TRUE(vt_start(t, s));
        ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    // Quits from the main menu; the quit screen must show want. Exit code 0.
    void quit(VtTerm& t, const char* want) {
        ASSERT_TRUE(vt_step(t, "8", BYE));
        EXPECT_NE(vt_find(t, want), -1) << vt_text(t);
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_exit(t));
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    }

    // Adds a room from the main menu; the save must show want, with above on the line before it.
    void add_room(VtTerm& t, const char* name, const char* want, const char* above = nullptr) {
        ASSERT_TRUE(vt_step(t, std::string("3") + name + "\r", ADDED));
        int row = vt_find(t, want);
        EXPECT_NE(row, -1) << vt_text(t);
        if (above != nullptr) {
            EXPECT_EQ(vt_find(t, above), row - 1) << vt_text(t);
            EXPECT_EQ(vt_fg(t, row - 1, 2), YELLOW);
        }
        ASSERT_TRUE(vt_step(t, "k", PICK));
    }

    ScopedTempDir tmp_{"hh-journey-shared"};
    bool mounted_ = false;
};

// An editor replaces the book while the program's save flushes (the preload
// library makes the edit land there): the exchange takes the editor's version
// off the name, and it is kept and named, not lost.
TEST_F(SharedBook, OutsideEditDuringTheFlushIsKept) {
    write_file(data(), SAMPLE_BOOK);
    const std::string edit = "HRTHOLD/1\r\nROOM Pantry\r\nEND\r\n";
    write_file(tmp_.path("edit.swp"), edit);
    VtLaunch s = launch();
    s.env.push_back(std::string("LD_PRELOAD=") + HH_DISK_SHIM);
    s.env.push_back("HH_TEST_SWAP_FROM=" + tmp_.path("edit.swp"));
    s.env.push_back("HH_TEST_SWAP_TO=" + data());
    // A program built with the address sanitizer wants its runtime first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    VtTerm t;
    start(t, s);
    add_room(t, "Cellar", SAVED, "  Another program changed HRTHOLD.DAT during the save - kept as HRTHOLD.001.");
    quit(t, SAVED);
    if (asan != nullptr)
        setenv("ASAN_OPTIONS", asan, 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.001")), edit);
    EXPECT_EQ(read_file(data()), book_with_rooms("ROOM Cellar\r\n"));
    auto names = names_in(tmp_.dir);
    names.erase(".hrthold.lock");
    EXPECT_EQ(names, (std::set<std::string>{"HRTHOLD.DAT", "HRTHOLD.001"})) << "no temporary file";
}

// What a person wrote that the writer would not write back: a run that
// changes nothing leaves it where it is, with no copy; the first change keeps
// it as it was, named in yellow, once; the next run makes no copy.
TEST_F(SharedBook, NotesAfterEndAndADecimalValueAreKept) {
    std::string hand = SAMPLE_BOOK;
    hand.replace(hand.find("2500"), 4, "12.50");
    hand += "Kettle was a wedding present.\r\n";
    write_file(data(), hand);
    for (int run = 0; run < 2; ++run) {
        VtTerm t;
        start(t, launch());
        quit(t, "  Nothing changed - HRTHOLD.DAT was left as it was.");
        EXPECT_EQ(read_file(data()), hand);
        EXPECT_EQ(read_file(tmp_.path("HRTHOLD.001")), "<missing>") << "no copy of a version only loaded";
    }
    {
        VtTerm t;
        start(t, launch());
        add_room(t, "Cellar", SAVED, "  HRTHOLD.DAT held text that a save would drop - it is kept as HRTHOLD.001.");
        quit(t, SAVED);
    }
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.001")), hand) << "byte for byte";
    const auto names = names_in(tmp_.dir);
    VtTerm t;
    start(t, launch());
    quit(t, SAVED);
    EXPECT_EQ(vt_find(t, "would drop"), -1);
    EXPECT_EQ(names_in(tmp_.dir), names) << "no second copy";
}

// A book the reader refuses: the start-up names the line and the rule; a run
// that changes nothing leaves it byte for byte; the first change keeps it.
TEST_F(SharedBook, UnreadableBookStaysUntilAChangeAndItsLineIsNamed) {
    const std::string bad = "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Kitchen\r\nEND\r\n";
    write_file(data(), bad);
    const auto names = names_in(tmp_.dir);
    {
        VtTerm t;
        ASSERT_TRUE(vt_start(t, launch()));
        ASSERT_TRUE(vt_step(t, "", "Press any key..."));
        EXPECT_NE(vt_find(t, "HRTHOLD.DAT is here but I could not read it."), -1) << vt_text(t);
        EXPECT_NE(vt_find(t, "Line 3: the room Kitchen is named twice."), -1) << vt_text(t);
        EXPECT_NE(vt_find(t, "Starting with an empty book - your file was NOT touched."), -1);
        ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
        ASSERT_TRUE(vt_step(t, "k", PICK));
        quit(t, "  Nothing changed - HRTHOLD.DAT was left as it was.");
    }
    EXPECT_EQ(read_file(data()), bad);
    auto now = names_in(tmp_.dir);
    now.erase(".hrthold.lock");
    EXPECT_EQ(now, names) << "no copy, no temporary file";

    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    ASSERT_TRUE(vt_step(t, "", "Press any key..."));
    ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, "k", PICK));
    add_room(t, "Den", SAVED, "  The book that could not be read is kept as HRTHOLD.001.");
    quit(t, SAVED);
    EXPECT_EQ(read_file(tmp_.path("HRTHOLD.001")), bad);
    EXPECT_EQ(read_file(data()), "HRTHOLD/1\r\nROOM Den\r\nEND\r\n");
}

// A second name of the book (a hard link) still names it after every save.
TEST_F(SharedBook, HardLinkStaysTheSameBook) {
    write_file(data(), SAMPLE_BOOK);
    ASSERT_EQ(link(data().c_str(), tmp_.path("household.dat").c_str()), 0);
    VtTerm t;
    start(t, launch());
    add_room(t, "Cellar", SAVED);
    quit(t, SAVED);
    EXPECT_EQ(read_file(tmp_.path("household.dat")), book_with_rooms("ROOM Cellar\r\n"));
    struct stat st {};
    ASSERT_EQ(stat(data().c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
}

// A group folder: the book belongs to one member and the group; another
// member saves it. The owner, group and mode stay, so the owner keeps access
// and no one else gains any; nothing the save leaves is readable more widely.
struct GroupCase {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t saver;
    std::string saver_groups;  // supplementary groups of the saver
};

class GroupFolder : public SharedBook, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupFolder, OwnerGroupAndModeStay) {
    if (!root()) GTEST_SKIP() << "skipped: playing two users needs root";
    const GroupCase& c = GetParam();
    ASSERT_EQ(chown(tmp_.dir.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(tmp_.dir.c_str(), 0775), 0);  // no set-group-id: a new file would get the saver's group
    write_file(data(), SAMPLE_BOOK);
    ASSERT_EQ(chown(data().c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(data().c_str(), c.mode), 0);
    const mode_t old_umask = umask(077);  // the saver's own files private
    VtTerm t;
    start(t, launch(c.saver, c.saver, c.saver_groups));
    add_room(t, "Cellar", SAVED);
    quit(t, SAVED);
    umask(old_umask);
    struct stat st {};
    ASSERT_EQ(stat(data().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(read_file(data()), book_with_rooms("ROOM Cellar\r\n"));
    for (const std::string& name : names_in(tmp_.dir)) {
        if (name == "HRTHOLD.DAT" || name == ".hrthold.lock") continue;
        ADD_FAILURE() << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Users, GroupFolder,
                         ::testing::Values(GroupCase{"OtherMemberSavesTheOwnersBook", 1001, 2000, 0660, 1002, "2000"},
                                           GroupCase{"OwnerOutsideTheBooksGroup", 1002, 2001, 0640, 1002, "2000"}),
                         CaseName());

// Every refusal says why, in one line under the warning, and leaves the book.
struct RefusalCase {
    const char* what;
    bool as_other_user;  // the setup relies on a user without root's rights
    void (*setup)(const std::string& dir);
    const char* why;
};

class Refusal : public SharedBook, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, SaysWhyUnderTheWarning) {
    const RefusalCase& c = GetParam();
    if (c.as_other_user && !root()) GTEST_SKIP() << "skipped: needs root to play another user";
    write_file(data(), SAMPLE_BOOK);
    if (root()) {
        ASSERT_EQ(chown(tmp_.dir.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(data().c_str(), 65534, 65534), 0);
    }
    c.setup(tmp_.dir);
    VtTerm t;
    start(t, c.as_other_user ? launch(65534, 65534) : launch());
    ASSERT_TRUE(vt_step(t, "3Cellar\r", ADDED));
    int warning = vt_find(t, NOT_SAVED);
    ASSERT_NE(warning, -1) << vt_text(t);
    EXPECT_EQ(vt_row(t, warning + 1).substr(0, std::string(c.why).size()), c.why) << vt_text(t);
    EXPECT_EQ(vt_fg(t, warning + 1, 2), LIGHT_RED);
    vt_stop(t);
    chmod(tmp_.dir.c_str(), 0700);
    EXPECT_EQ(read_file(data()), SAMPLE_BOOK);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Refusal,
    ::testing::Values(RefusalCase{"FolderRefusesNewFiles", true,
                                  [](const std::string& dir) {
                                      chmod((dir + "/HRTHOLD.DAT").c_str(), 0666);
                                      chmod(dir.c_str(), 0555);
                                  },
                                  "  This folder does not let you make new files in it."},
                      RefusalCase{"ReadOnlyFile", true,
                                  [](const std::string& dir) { chmod((dir + "/HRTHOLD.DAT").c_str(), 0444); },
                                  "  HRTHOLD.DAT is read-only for you."}),
    CaseName());

// Each save writes first to a temporary file of a name its own: anything left
// at the fixed name earlier releases used (here a folder) is named at start,
// left alone, and blocks no save.
TEST_F(SharedBook, SomethingAtTheOldTemporaryNameBlocksNoSave) {
    write_file(data(), SAMPLE_BOOK);
    std::filesystem::create_directory(tmp_.path(".HRTHOLD.DAT.tmp"));
    write_file(tmp_.path(".HRTHOLD.DAT.tmp/x"), "x");
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    ASSERT_TRUE(vt_step(t, "", "Press any key..."));
    EXPECT_NE(vt_find(t, ".HRTHOLD.DAT.tmp is no file a save of yours left - it is left alone."), -1) << vt_text(t);
    ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, "k", PICK));
    add_room(t, "Cellar", SAVED);
    quit(t, SAVED);
    EXPECT_EQ(read_file(data()), book_with_rooms("ROOM Cellar\r\n"));
    EXPECT_EQ(read_file(tmp_.path(".HRTHOLD.DAT.tmp/x")), "x");
}

// A link to nothing: said at start, and at every save that cannot write where it leads.
TEST_F(SharedBook, LinkToNothingIsNamedAtStartAndAtTheSave) {
    ASSERT_EQ(symlink("gone/HRTHOLD.DAT", data().c_str()), 0);
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    ASSERT_TRUE(vt_step(t, "", "Press any key..."));
    EXPECT_NE(vt_find(t, "HRTHOLD.DAT is a link that points nowhere - there is no file where it leads."), -1)
        << vt_text(t);
    ASSERT_TRUE(vt_step(t, "k", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, "k", PICK));
    ASSERT_TRUE(vt_step(t, "3Cellar\r", ADDED));
    int warning = vt_find(t, NOT_SAVED);
    ASSERT_NE(warning, -1) << vt_text(t);
    EXPECT_EQ(vt_find(t, "  HRTHOLD.DAT is a link that points nowhere."), warning + 1) << vt_text(t);
    vt_stop(t);
}

// A full disk: a small file system of its own.
TEST_F(SharedBook, FullDiskSaysSo) {
    if (!root()) GTEST_SKIP() << "skipped: a full disk is a small tmpfs, which needs root";
    mounted_ = mount("tmpfs", tmp_.dir.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted_) GTEST_SKIP() << "skipped: no leave to mount";
    write_file(data(), SAMPLE_BOOK);
    FILE* f = std::fopen(tmp_.path("filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    static const char block[1024] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    while (std::fwrite(block, 1, 1, f) == 1) {
    }
    std::fclose(f);
    VtTerm t;
    start(t, launch());
    ASSERT_TRUE(vt_step(t, "3" + std::string(27, 'C') + "\r", ADDED));
    int warning = vt_find(t, NOT_SAVED);
    ASSERT_NE(warning, -1) << vt_text(t);
    EXPECT_EQ(vt_find(t, "  The disk is full."), warning + 1) << vt_text(t);
    vt_stop(t);
    EXPECT_EQ(read_file(data()), SAMPLE_BOOK);
}

}  // namespace
