// A signal while the program waits for the key after an unreadable data file
// (before the full screen is opened) gives the terminal back as it was and
// leaves the data file alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/test.h"
#include "tests/vterm_harness.h"

namespace {

TEST(StartUpKeyWait, SignalRestoresTheTerminalAndKeepsTheFile) {
    // Ctrl-C typed there is a key (see the non-key journeys); these come by kill.
    struct Case {
        const char* what;
        int signal;
    };
    const Case cases[] = {
        {"SIGINT", SIGINT},
        {"SIGTERM", SIGTERM},
        {"SIGHUP", SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedTempDir tmp("hh-journey-startup-signal");
        const std::string bad = "HRTHOLD/1\r\nROOM Kitchen\r\nnonsense\r\nEND\r\n";
        std::ofstream(tmp.path("HRTHOLD.DAT"), std::ios::binary) << bad;

        VtTerm t;
        ASSERT_TRUE(vt_start(t, vt_launch_in(HH_PROGRAM, tmp.dir)));
        ASSERT_TRUE(vt_wait_for(t, "Press any key...")) << vt_text(t);
        vt_settle(t, 100);
        EXPECT_EQ(vt_modes(t).c_lflag & ECHO, 0u) << "the key wait reads without echo";
        kill(t.pid, c.signal);
        ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
        EXPECT_TRUE(WIFSIGNALED(t.status) && WTERMSIG(t.status) == c.signal) << t.status;
        struct termios after = vt_modes(t);
        EXPECT_EQ(after.c_lflag, t.start_modes.c_lflag);
        EXPECT_EQ(after.c_iflag, t.start_modes.c_iflag);
        EXPECT_EQ(read_file(tmp.path("HRTHOLD.DAT")), bad);
    }
}

}  // namespace
