// Keys where the program waits for any key or a Y/N answer, keys of the newer
// keyboard protocols, and input that used to swallow typing, on the real
// program on a pseudo-terminal with exact byte timing: every special key ends a
// pause and reads No at a question; the protocols' ESC, Enter and Ctrl-C act as
// those keys; a mistyped string introducer loses typing only to its bound; a
// UTF-8 character typed under a locale that is not UTF-8 takes nothing with it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "tests/key_journey.h"
#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

// A special key as a terminal sends it.
struct SpecialKey {
    const char* what;
    const char* bytes;
};

// Keys whose own PC code could be taken for an answer (they give the neutral
// second code), two with codes of their own (F1, Up), and forms of the newer protocols.
const SpecialKey SPECIAL_KEYS[] = {
    {"F1", "\x1bOP"},
    {"Up", "\x1b[A"},
    {"F7", "\x1b[18~"},
    {"F10", "\x1b[21~"},
    {"Shift-F1", "\x1b[1;2P"},
    {"Ctrl-F5", "\x1b[15;5~"},
    {"Alt-F1", "\x1b[1;3P"},
    {"Alt-1", "\x1b" "1"},
    {"Alt-B", "\x1b" "b"},
    {"Alt-N", "\x1bn"},
    {"Alt-M", "\x1bm"},
    {"Ctrl-Shift-Up", "\x1b[1;6A"},
    {"Shift-F3 (the form of a cursor report at row 1)", "\x1b[1;2R"},
    {"kitty Super-D", "\x1b[100;9u"},
    {"modifyOtherKeys Ctrl-Alt-Y", "\x1b[27;7;121~"},
};

class KeyByPlace : public ::testing::TestWithParam<SpecialKey> {
protected:
    VtLaunch launch() const {
        VtLaunch l = vt_launch_in(HH_PROGRAM, tmp_.dir);
        l.env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
        return l;
    }
    std::string path(const char* name) const { return tmp_.path(name); }
    ScopedTempDir tmp_{"hh-journey-places"};
};

// The key at each place where the program waits: the start-up prompt and the
// splash pause go on (the splash still waits for a key of its own), the
// printer question reads No (its second code then ends the pause after it, as
// the next key read), the delete question reads No.
TEST_P(KeyByPlace, PausesGoOnQuestionsReadNo) {
    const std::string key = GetParam().bytes;
    const std::string unreadable = "HRTHOLD/1\r\nROOM Kitchen\r\nnonsense\r\nEND\r\n";
    {
        SCOPED_TRACE("start-up prompt and splash");
        write_file(path("HRTHOLD.DAT"), unreadable);
        VtTerm t;
        ASSERT_TRUE(vt_start(t, launch()));
        ASSERT_TRUE(vt_step(t, "", "Press any key..."));
        ASSERT_TRUE(vt_step(t, key, "Press any key for the main menu..."));
        vt_settle(t, 200);
        ASSERT_EQ(vt_find(t, PICK), -1) << "the splash did not wait\n" << vt_text(t);
        ASSERT_TRUE(vt_step(t, key, PICK));
        ASSERT_TRUE(vt_step(t, "8", "Press any key - back to DOS..."));
        vt_send(t, key);
        ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
        EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
        EXPECT_EQ(read_file(path("HRTHOLD.DAT")), unreadable);
    }
    {
        SCOPED_TRACE("printer and delete questions");
        write_file(path("HRTHOLD.DAT"), SAMPLE_BOOK);
        VtTerm t;
        ASSERT_TRUE(vt_start(t, launch()));
        ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
        ASSERT_TRUE(vt_step(t, " ", PICK));
        ASSERT_TRUE(vt_step(t, "6", "Send it to the printer on LPT1 now? (Y/N): "));
        vt_send(t, key);
        ASSERT_TRUE(vt_wait_gone(t, "Send it to the printer")) << vt_text(t);
        ASSERT_TRUE(vt_step(t, "", PICK));
        EXPECT_EQ(vt_find(t, "Sending"), -1);
        ASSERT_TRUE(vt_step(t, "1", "pick a room"));
        ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
        ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
        ASSERT_TRUE(vt_step(t, "D", "for good? (Y/N)"));
        vt_send(t, key);
        ASSERT_TRUE(vt_wait_gone(t, "for good? (Y/N)")) << vt_text(t);
        ASSERT_TRUE(vt_step(t, "", "E - edit this item"));
        vt_settle(t, 100);
        EXPECT_NE(vt_find(t, "Kettle"), -1) << vt_text(t);
        EXPECT_EQ(read_file(path("HRTHOLD.DAT")), SAMPLE_BOOK);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyByPlace, ::testing::ValuesIn(SPECIAL_KEYS),
                         [](const ::testing::TestParamInfo<SpecialKey>& k) { return case_name(k.param.what); });

// The journeys below run under one terminal type.
class ProtocolJourney : public KeysUnder {};

// Under modifyOtherKeys and the kitty protocol, the keys that act keep their
// meaning: Enter answers, ESC cancels the form, Ctrl-C leaves through the quit screen.
TEST_P(ProtocolJourney, NewerProtocolKeysAct) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
    ASSERT_TRUE(vt_step(t, "\x1b[13u", CATEGORY));
    ASSERT_TRUE(vt_step(t, "\x1b[27;5;13~", "Value in dollars, or NV [$25.00]: "));
    ASSERT_TRUE(leave(t, "\x1b[27u", "Value in dollars", "E - edit this item"));
    ASSERT_TRUE(vt_step(t, "\x1b[27;5;99~", "Press any key - back to DOS..."));
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_exit(t)) << vt_text(t);
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status;
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// A string introducer typed by mistake (Alt-] and a key at once) swallows
// typing only until its bound; alone, it is a key and swallows nothing.
TEST_P(ProtocolJourney, MistypedIntroducerLosesTypingOnlyToItsBound) {
    VtTerm t;
    ASSERT_TRUE(to_menu(t));
    vt_settle(t, 50);
    const std::string menu = vt_text(t);
    vt_send(t, "\x1b]");
    usleep(100 * 1000);
    vt_send(t, "8");  // swallowed by the string
    vt_settle(t, 500);
    ASSERT_EQ(vt_text(t), menu);
    // Past the bound (from the introducer), with 300 ms to spare.
    usleep(static_cast<useconds_t>(KEYS_STRING_MS + 300 - 600) * 1000);
    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    ASSERT_TRUE(leave(t, "\x1b", "Room name: ", PICK));
    vt_send(t, "\x1b]");
    usleep(400 * 1000);
    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

// A paste holding U+009D and more than 4096 bytes is text to its end: the next
// Enter answers at once.
TEST_P(ProtocolJourney, PasteHoldingAnOscIntroducerEndsAtItsEndCode) {
    VtTerm t;
    ASSERT_TRUE(to_item(t));
    ASSERT_TRUE(vt_step(t, "e", "Name [Kettle]: "));
    ASSERT_TRUE(vt_step(t, "\r", CATEGORY));
    vt_send(t, "\x1b[200~\xe2\x80\x9dOld\xc2\x9d" + std::string(5000, 'x') + "\x1b[201~");
    ASSERT_TRUE(vt_step(t, "", "Category [Appliances]: Old"));
    usleep(200 * 1000);
    ASSERT_TRUE(vt_step(t, "\r", "Value in dollars, or NV [$25.00]: "));
    ASSERT_TRUE(leave(t, "\x1b", "Value in dollars", "E - edit this item"));
    EXPECT_EQ(read_file(book()), SAMPLE_BOOK);
}

INSTANTIATE_TEST_SUITE_P(Xterm, ProtocolJourney, ::testing::Values("xterm-256color"),
                         [](const auto&) { return std::string("xterm"); });

// Under a locale that is not UTF-8, a UTF-8 character typed on a UTF-8
// terminal gives nothing and takes nothing with it, a stray 8-bit string
// introducer swallows nothing once 250 ms have passed, and an 8-bit control
// in UTF-8 (which no key types) is still a control.
TEST(LocaleJourney, Utf8TypedUnderTheCLocaleTakesNothingWithIt) {
    const ScopedTempDir tmp("hh-journey-locale");
    write_file(tmp.path("HRTHOLD.DAT"), SAMPLE_BOOK);
    VtLaunch l = vt_launch_in(HH_PROGRAM, tmp.dir);
    l.env = {"TERM=xterm-256color", "LANG=C", "LC_ALL=C"};
    VtTerm t;
    ASSERT_TRUE(vt_start(t, l));
    ASSERT_TRUE(vt_step(t, "", "Press any key for the main menu..."));
    ASSERT_TRUE(vt_step(t, " ", PICK));
    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    ASSERT_TRUE(vt_step(t, "Stra\xc3\x9f" "e5\r", "Room added. Press any key..."));
    EXPECT_EQ(read_file(tmp.path("HRTHOLD.DAT")), book_with_rooms("ROOM Strae5\r\n"));
    ASSERT_TRUE(vt_step(t, " ", PICK));
    vt_send(t, "\x90");
    usleep(400 * 1000);
    ASSERT_TRUE(vt_step(t, "3", "Room name: "));
    ASSERT_TRUE(vt_step(t, "\x1b", PICK));
    // An 8-bit CSI in UTF-8 is still a code there: its D and the y after it delete nothing.
    ASSERT_TRUE(vt_step(t, "1", "pick a room"));
    ASSERT_TRUE(vt_step(t, "1\r", "A to add an item here"));
    ASSERT_TRUE(vt_step(t, "1\r", "E - edit this item"));
    vt_send(t, "\xc2\x9b" "D");
    usleep(100 * 1000);
    vt_send(t, "y");
    vt_settle(t, 200);
    EXPECT_EQ(vt_find(t, "for good?"), -1) << vt_text(t);
    EXPECT_EQ(read_file(tmp.path("HRTHOLD.DAT")), book_with_rooms("ROOM Strae5\r\n"));
}

}  // namespace
