// The fixture of the key journeys: the real program on a pseudo-terminal of
// one terminal type, in a fresh folder holding the sample book, and the steps
// to its main menu, its item screen and its item form.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/test.h"
#include "tests/sample_book.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

// The terminal types a user is likely to have: a terminal window, two multiplexers and the Linux console.
#define JOURNEY_TERMINALS ::testing::Values("xterm-256color", "screen", "tmux-256color", "linux")

// A terminal type as a test name ("xterm_256color").
inline std::string journey_terminal_name(const ::testing::TestParamInfo<const char*>& term) {
    std::string n = term.param;
    for (char& c : n)
        if (c == '-') c = '_';
    return n;
}

// The program in a fresh folder holding the sample book, on a terminal of one type.
class KeysUnder : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { write_file(book(), SAMPLE_BOOK); }
    std::string book() const { return tmp_.path("HRTHOLD.DAT"); }
    VtLaunch launch() const {
        VtLaunch l = vt_launch_in(HH_PROGRAM, tmp_.dir);
        l.env = {std::string("TERM=") + GetParam(), "LANG=C.UTF-8"};
        return l;
    }
    // Splash to the main menu.
    ::testing::AssertionResult to_menu(VtTerm& t) {
        if (!vt_start(t, launch())) return ::testing::AssertionFailure() << "did not start";
        auto r = vt_step(t, "", "Press any key for the main menu...");
        return r ? vt_step(t, " ", PICK) : r;
    }
    // Main menu to the Kettle's item screen.
    ::testing::AssertionResult to_item(VtTerm& t) {
        auto r = to_menu(t);
        if (r) r = vt_step(t, "1", "pick a room");
        if (r) r = vt_step(t, "1\r", "A to add an item here");
        if (r) r = vt_step(t, "1\r", "E - edit this item");
        return r;
    }
    // The Kettle's edit form at its second question, with "Kitchen" typed into it.
    ::testing::AssertionResult to_category_typed(VtTerm& t) {
        auto r = to_item(t);
        if (r) r = vt_step(t, "e", "Name [Kettle]: ");
        if (r) r = vt_step(t, "\r", "  Category [Appliances]: ");
        if (r) r = vt_step(t, "Kitchen", "Category [Appliances]: Kitchen");
        return r;
    }
    // In a folder the program may not write (root plays nobody, who may not), a
    // room added at the main menu: a change on no disk, back at the menu.
    ::testing::AssertionResult to_menu_with_a_change_on_no_disk(VtTerm& t) {
        chmod(tmp_.dir.c_str(), 0555);
        VtLaunch l = launch();
        if (geteuid() == 0) {
            l.program = "/usr/bin/setpriv";
            l.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", HH_PROGRAM};
        }
        if (!vt_start(t, l)) return ::testing::AssertionFailure() << "did not start";
        auto r = vt_step(t, "", "Press any key for the main menu...");
        if (r) r = vt_step(t, " ", PICK);
        if (r) r = vt_step(t, "3", "Room name: ");
        if (r) r = vt_step(t, "Cellar\r", "Room added. Press any key...");
        if (r && vt_find(t, NOT_SAVED) == -1) r = ::testing::AssertionFailure() << "saved after all:\n" << vt_text(t);
        if (r) r = leave(t, " ", "Room added.", PICK);
        return r;
    }
    // As vt_step, for a key that leaves a screen: first the text of the screen left must go.
    static ::testing::AssertionResult leave(VtTerm& t, const std::string& keys, const char* gone, const char* expect) {
        vt_send(t, keys);
        if (!vt_wait_gone(t, gone))
            return ::testing::AssertionFailure() << "\"" << gone << "\" stayed; screen:\n" << vt_text(t);
        return vt_step(t, "", expect);
    }
    ScopedTempDir tmp_{"hh-journey-keys"};
};

// The second question of the Kettle's edit form.
inline const char* const CATEGORY = "  Category [Appliances]: ";

// A row of text as the screen shows it: blanks up to column 80.
inline std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }
