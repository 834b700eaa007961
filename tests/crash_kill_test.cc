// The real program killed with SIGKILL at random moments while it saves, again
// and again in the same folder: after every kill the data file loads and holds
// the book as it was after one of the saves, never a mixture or a cut file,
// a room the screen showed as saved is in it, and the next run that is not
// killed leaves nothing else beside the data file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/book_file.h"
#include "tests/test.h"
#include "tests/vt_step.h"
#include "tests/vterm_harness.h"

namespace {

constexpr int KILLS = 200;
constexpr int ROOMS_PER_RUN = 10;

// Two rooms and 200 items: a file of about 20 kB, so a save takes a while.
std::unique_ptr<Book> base_book() {
    auto b = std::make_unique<Book>();
    book_clear(*b);
    book_add_room(*b, "Kitchen");
    book_add_room(*b, "Garage");
    for (int i = 0; i < MAX_ITEMS; ++i) {
        Item it{};
        std::snprintf(it.room, sizeof it.room, "%s", i % 2 ? "Garage" : "Kitchen");
        std::snprintf(it.name, sizeof it.name, "Thing number %03d on the shelf", i);
        std::snprintf(it.category, sizeof it.category, "Category %d", i % 9);
        it.valued = i % 4 ? 1 : 0;
        it.value_cents = it.valued ? 1234 * i : 0;
        std::snprintf(it.serial, sizeof it.serial, "SN-%06d", i);
        std::snprintf(it.note, sizeof it.note, "Kept since the move, box %d", i % 17);
        EXPECT_EQ(book_add_item(*b, it), 0);
    }
    return b;
}

class CrashKill : public ::testing::Test {
protected:
    void SetUp() override { data_ = tmp_.path("HRTHOLD.DAT"); }

    VtLaunch launch() const { return vt_launch_in(HH_PROGRAM, tmp_.dir); }

    ScopedTempDir tmp_{"hh-crash-kill"};
    std::string data_;
};

// Past the start-up: a version a killed save left behind is kept and named
// first (that pause is counted in kept), then the splash, to the main menu.
void past_start(VtTerm& t, int* kept) {
    ASSERT_TRUE(vt_wait_for(t, "Press any key")) << vt_text(t);
    // A save killed once its temporary file was whole left a version newer than the book.
    if (vt_find(t, "A save was cut short; the version it left is kept as HRTHOLD.") != -1 ||
        vt_find(t, "A version newer than HRTHOLD.DAT, left beside it, is kept as HRTHOLD.") != -1) {
        ++*kept;
        vt_send(t, "k");
        ASSERT_TRUE(vt_wait_for(t, "Press any key for the main menu...")) << vt_text(t);
    }
    vt_send(t, " ");
    ASSERT_TRUE(vt_wait_for(t, "Your pick:")) << vt_text(t);
}

// True when a save's temporary file is there.
bool has_helper(const std::set<std::string>& names) {
    for (const std::string& n : names)
        if (n.rfind(".HRTHOLD.DAT", 0) == 0) return true;
    return false;
}

// True when `now` is `before` with zero or more of `added` appended to its rooms, in order.
bool is_one_of_the_saves(const Book& before, const std::vector<std::string>& added, const Book& now, int* saved) {
    if (now.room_count < before.room_count || now.room_count > before.room_count + int(added.size())) return false;
    for (int r = 0; r < now.room_count; ++r) {
        const char* want = r < before.room_count ? before.room_names[r] : added[r - before.room_count].c_str();
        if (std::strcmp(now.room_names[r], want) != 0) return false;
    }
    if (now.item_count != before.item_count) return false;
    for (int i = 0; i < now.item_count; ++i)
        if (item_compare(now.item_records[i], before.item_records[i]) != 0) return false;
    *saved = now.room_count - before.room_count;
    return true;
}

TEST_F(CrashKill, EveryKillLeavesABookThatLoadsAndIsOneOfTheSaves) {
    auto base = base_book();
    ASSERT_EQ(book_save(*base, data_.c_str()), 0);
    auto before = std::make_unique<Book>();
    auto now = std::make_unique<Book>();
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    int next_room = 1, runs_that_saved = 0, saves = 0, kills_mid_save = 0, kills_after_saved_message = 0, kept = 0;

    for (int kill_no = 0; kill_no < KILLS; ++kill_no) {
        SCOPED_TRACE(testing::Message() << "kill " << kill_no + 1);
        ASSERT_EQ(book_load(*before, data_.c_str()), 0);
        // Room for every room of this run, and for the one of the run after the loop.
        if (before->room_count + ROOMS_PER_RUN >= MAX_ROOMS) {
            ASSERT_EQ(book_save(*base, data_.c_str()), 0);
            ASSERT_EQ(book_load(*before, data_.c_str()), 0);
        }
        std::vector<std::string> added;
        std::string keys;
        for (int k = 0; k < ROOMS_PER_RUN; ++k) {
            added.push_back("Room " + std::to_string(next_room++));
            keys += "3" + added.back() + "\rk";  // add a room, then the key for its pause
        }

        const std::set<std::string> names_before = names_in(tmp_.dir);
        VtTerm t;
        ASSERT_TRUE(vt_start(t, launch()));
        past_start(t, &kept);
        vt_send(t, keys);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill(t.pid, SIGKILL);
        ASSERT_TRUE(vt_wait_exit(t));
        vt_pump(t, 20);  // what it showed before it died
        // The room whose save the screen last called done, if any.
        std::string shown_saved;
        if (vt_find(t, SAVED) != -1) {
            for (const std::string& name : added)
                if (vt_find(t, "  Room name: " + name + " ") != -1) shown_saved = name;
        }
        vt_stop(t);

        int saved = 0;
        ASSERT_EQ(book_load(*now, data_.c_str()), 0) << "the data file does not load after a kill";
        ASSERT_TRUE(is_one_of_the_saves(*before, added, *now, &saved))
            << "rooms now: " << now->room_count << ", items now: " << now->item_count;
        // A save that ends removes its helper files, so one there now is from a
        // save the kill cut short (unless it was there before and nothing saved).
        if (has_helper(names_in(tmp_.dir)) && (saved > 0 || !has_helper(names_before))) ++kills_mid_save;
        if (!shown_saved.empty()) {
            // A change is on disk before the screen says it is saved.
            bool on_disk = false;
            for (int k = 0; k < saved; ++k) on_disk = on_disk || added[k] == shown_saved;
            EXPECT_TRUE(on_disk) << shown_saved << " was shown as saved but is not in the file";
            ++kills_after_saved_message;
        }
        saves += saved;
        if (saved > 0) ++runs_that_saved;
    }
    std::printf("%d kills: %d runs saved before the kill (%d saves in all); %d kills landed inside a save; "
                "%d kills came while a save was shown as done; %d starts kept a version a kill left behind\n",
                KILLS, runs_that_saved, saves, kills_mid_save, kills_after_saved_message, kept);
    EXPECT_GT(saves, 0) << "no run got as far as a save: the kills tested nothing";

    // A run that is not killed: whatever the kills left beside the data file is
    // judged at its start (kept under a numbered name, or removed) and none of
    // it is there when it ends. Every version kept loads as a book.
    ASSERT_EQ(book_load(*before, data_.c_str()), 0);
    VtTerm t;
    ASSERT_TRUE(vt_start(t, launch()));
    past_start(t, &kept);
    vt_send(t, "3Last room\r");
    ASSERT_TRUE(vt_wait_for(t, SAVED)) << vt_text(t);
    vt_send(t, "k8");
    ASSERT_TRUE(vt_wait_for(t, "back to DOS...")) << vt_text(t);
    vt_send(t, "k");
    ASSERT_TRUE(vt_wait_exit(t));
    EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0);
    std::set<std::string> left = names_in(tmp_.dir);
    for (auto it = left.begin(); it != left.end();) {
        if (it->size() == 11 && it->rfind("HRTHOLD.", 0) == 0 && *it != "HRTHOLD.DAT") {
            EXPECT_EQ(book_load(*now, tmp_.path(*it).c_str()), 0) << *it << " holds no whole version";
            it = left.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(left, (std::set<std::string>{"HRTHOLD.DAT", ".hrthold.lock"}));
    int saved = 0;
    ASSERT_EQ(book_load(*now, data_.c_str()), 0);
    EXPECT_TRUE(is_one_of_the_saves(*before, {"Last room"}, *now, &saved) && saved == 1);
}

// Killed the moment the screen says a change is saved: the change is in the file.
TEST_F(CrashKill, WhatTheScreenCallsSavedIsOnDisk) {
    auto base = base_book();
    ASSERT_EQ(book_save(*base, data_.c_str()), 0);
    auto now = std::make_unique<Book>();
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run + 1);
        const std::string name = "Shown " + std::to_string(run);
        VtTerm t;
        ASSERT_TRUE(vt_start(t, launch()));
        vt_send(t, " ");
        ASSERT_TRUE(vt_wait_for(t, "Your pick:")) << vt_text(t);
        vt_send(t, "3" + name + "\r");
        ASSERT_TRUE(vt_wait_for(t, SAVED)) << vt_text(t);
        kill(t.pid, SIGKILL);
        ASSERT_TRUE(vt_wait_exit(t));
        vt_stop(t);
        ASSERT_EQ(book_load(*now, data_.c_str()), 0);
        ASSERT_GT(now->room_count, 0);
        EXPECT_STREQ(now->room_names[now->room_count - 1], name.c_str());
        if (now->room_count == MAX_ROOMS) {
            ASSERT_EQ(book_save(*base, data_.c_str()), 0);
        }
    }
}

}  // namespace
