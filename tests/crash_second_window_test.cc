// One book, one window: a second run in the same folder is refused while the
// first one runs, and the first goes on saving as before.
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
        EXPECT_NE(vt_find(second, "HRTHOLD.DAT is open in another window - close that one first."), -1)
            << vt_text(second);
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

}  // namespace
