// One step of a journey on the terminal, as a GoogleTest assertion.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/vterm_harness.h"

// Lines of the program's screens that journeys in several files wait for.
inline const char* const PICK = "  Your pick: ";
inline const char* const SAVED = "  Saved to HRTHOLD.DAT.";
inline const char* const NOT_SAVED = "  WARNING: could not save HRTHOLD.DAT!";

// Sends keys, waits for a text of the next screen, then for the rest of that
// screen: a text can show while rows of the screen before still stand, and a
// key sent then would come too early.
inline ::testing::AssertionResult vt_step(VtTerm& t, const std::string& keys, const char* expect) {
    if (!keys.empty()) vt_send(t, keys);
    if (!vt_wait_for(t, expect))
        return ::testing::AssertionFailure() << "waited for \"" << expect << "\" after \"" << keys << "\"; screen:\n"
                                             << vt_text(t);
    vt_settle(t, 50);
    return ::testing::AssertionSuccess();
}
