/*
 * Runs term_usable under a table of TERM values, checking result and reason for each, then puts
 * the environment back.
 */
#include "console/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct UsableCase {
    const char* term;  // nullptr: TERM not set
    int16_t want;
    const char* says;
};

TEST(Terminal, UsableOnlyWithCursorAddressing) {
    const UsableCase cases[] = {
        {"xterm-256color", 0, ""},
        {"screen", 0, ""},
        {"dumb", -1, "TERM=dumb has no cursor addressing"},
        {"no-such-terminal", -1, "TERM=no-such-terminal is not known here."},
        {"", -1, "TERM is not set"},
        {nullptr, -1, "TERM is not set"},
    };
    const char* old = std::getenv("TERM");
    // Copied because setenv and unsetenv below may invalidate the text old points to; old then
    // serves only as a was-it-set flag.
    const std::string saved = old ? old : "";
    for (const UsableCase& c : cases) {
        if (c.term) setenv("TERM", c.term, 1);
        else unsetenv("TERM");
        // term_usable writes why only when it refuses, so it must start as a readable string for
        // the searches below.
        char why[200] = "";
        EXPECT_EQ(term_usable(why, sizeof why), c.want) << (c.term ? c.term : "(unset)");
        EXPECT_NE(std::string(why).find(c.says), std::string::npos) << why;
        if (c.want != 0) {
            EXPECT_EQ(std::string(why).find('\n'), std::string::npos);
        }
    }
    if (old) setenv("TERM", saved.c_str(), 1);
    else unsetenv("TERM");
}

}  // namespace
