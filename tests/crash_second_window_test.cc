// One book, one window: a second run in the same folder is refused while the
// first one runs, and the first goes on saving as before; also when a sync
// tool renames a new book and a new lock file over the first one's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"
#include "tests/sample_book.h"

namespace {

const char* const IN_ANOTHER_WINDOW = "HRTHOLD.DAT is open in another window - close that one first.";

TEST(SecondWindow, RefusedWhileTheFirstKeepsSaving) {
    const ScopedTempDir tmp("hh-crash-second-window");
    std::ofstream(tmp.path("HRTHOLD.DAT"), std::ios::binary) << KITCHEN_BOOK;
    const VtLaunch s = vt_launch_in(HH_PROGRAM, tmp.dir);

    VtTerm first;
    ASSERT_TRUE(vt_start(first, s));
    ASSERT_TRUE(vt_wait_for(first, "Press any key for the main menu..."));
    vt_send(first, "k3Hall");  // in the middle of typing a new room
    ASSERT_TRUE(vt_wait_for(first, "Room name: Hall"));

    // The second window at every moment of the first: at the prompt, and after its save.
    for (int attempt = 0; attempt < 2; ++attempt) {
        VtTerm second;
        ASSERT_TRUE(vt_start(second, s));
        ASSERT_TRUE(vt_wait_exit(second));
        EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1);
        EXPECT_NE(vt_find(second, IN_ANOTHER_WINDOW), -1) << vt_text(second);
        EXPECT_EQ(read_file(tmp.path("HRTHOLD.DAT")),
                  attempt == 0 ? KITCHEN_BOOK : KITCHEN_BOOK.substr(0, 25) + "ROOM Hall\r\nEND\r\n");
        if (attempt == 0) {
            vt_send(first, "\r");
            ASSERT_TRUE(vt_wait_for(first, SAVED)) << vt_text(first);
        }
    }
    vt_send(first, "k8");
    ASSERT_TRUE(vt_wait_for(first, "back to DOS..."));
    EXPECT_NE(vt_find(first, SAVED), -1);
    vt_send(first, "k");
    ASSERT_TRUE(vt_wait_exit(first));
    EXPECT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 0);
    EXPECT_EQ(read_file(tmp.path("HRTHOLD.DAT")), "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Hall\r\nEND\r\n");
}

// A sync tool writes each file it brings as a new file and renames it over
// the old one: here the other machine's lock file (its record) and its book.
// A second window is refused all the same, before and after the first one's
// next save; that save keeps the version the sync brought, then the first
// window's lock and record are on the new files.
TEST(SecondWindow, RefusedAfterASyncRenamedOverTheLockFileAndTheBook) {
    const ScopedTempDir tmp("hh-crash-sync-rename");
    const std::string book = tmp.path("HRTHOLD.DAT"), lock = tmp.path(".hrthold.lock");
    std::ofstream(book, std::ios::binary) << KITCHEN_BOOK;
    const VtLaunch s = vt_launch_in(HH_PROGRAM, tmp.dir);
    VtTerm first;
    ASSERT_TRUE(vt_start(first, s));
    ASSERT_TRUE(vt_step(first, "", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(first, "k", PICK));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string record = std::string(host) + " " + std::to_string(first.pid) + "\n";
    ASSERT_EQ(read_file(lock), record);

    const std::string theirs = "HRTHOLD/1\r\nROOM Loft\r\nEND\r\n";
    for (const auto& [path, bytes] : {std::pair{lock, std::string("laptop 4242\n")}, std::pair{book, theirs}}) {
        write_file(tmp.path(".sync-tmp"), bytes);
        ASSERT_EQ(rename(tmp.path(".sync-tmp").c_str(), path.c_str()), 0);
    }
    auto refused = [&] {
        VtRun r = vt_run(vt_launch_in(HH_PROGRAM, tmp.dir));
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, std::string(IN_ANOTHER_WINDOW) + "\n");
    };
    refused();
    EXPECT_EQ(read_file(book), theirs);

    ASSERT_TRUE(vt_step(first, "3Hall\r", "Press any key..."));
    EXPECT_NE(vt_find(first, SAVED), -1) << vt_text(first);
    EXPECT_NE(vt_find(first, "  HRTHOLD.DAT was changed elsewhere: 1 room brought in."), -1) << vt_text(first);
    EXPECT_EQ(read_file(tmp.path("HRTHOLD.001")), "<missing>") << "merged: no copy";
    EXPECT_EQ(read_file(lock), record) << "the new lock file holds the first window's record";
    refused();
    ASSERT_TRUE(vt_step(first, "k", PICK));
    ASSERT_TRUE(vt_step(first, "8", "back to DOS..."));
    vt_send(first, "k");
    ASSERT_TRUE(vt_wait_exit(first));
    EXPECT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 0);
    EXPECT_EQ(read_file(book), "HRTHOLD/1\r\nROOM Kitchen\r\nROOM Hall\r\nROOM Loft\r\nEND\r\n");
    EXPECT_EQ(read_file(lock), "") << "its record goes with it";
}

}  // namespace
