// Shared fixture of the screen tests: a fresh temporary folder (tmp_) as the
// current folder, the headless console, and an empty Book as the_book; helpers to fill
// the Book and to read the screen back as trimmed text rows and attributes (a
// colour on black, as console/colours.h names it, is its own attribute byte).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/colours.h"
#include "console/console.h"
#include "console/headless.h"
#include "screens/save.h"
#include "screens/the_book.h"
#include "tests/test.h"

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(tmp_.dir);
        con_headless_start();
        book_ = static_cast<Book*>(std::calloc(1, sizeof(Book)));
        book_clear(*book_);
        the_book = book_;
        book_state.news = 0;
        file_bytes_free(book_state.known);
        file_bytes_free(book_state.base);
        book_state = BookState{};
    }

    void TearDown() override {
        EXPECT_EQ(con_headless_keys_left(), 0) << "keys left over; screen:\n" << con_headless_text();
        std::filesystem::current_path(old_cwd_);
        the_book = nullptr;
        std::free(book_);
        book_state.news = 0;
        file_bytes_free(book_state.known);
        file_bytes_free(book_state.base);
        book_state = BookState{};
    }

    Book& book() { return *book_; }

    void room(const char* name) { ASSERT_GE(book_add_room(*book_, name), 0) << name; }

    // Adds an item; cents NOT_VALUED makes it NOT VALUED.
    void item(const char* room, const char* name, const char* category, Cents cents, const char* serial = "",
              const char* purchased = "", const char* note = "") {
        ASSERT_EQ(book_add_item(*book_, test_item(room, name, category, cents, serial, purchased, note)), 0) << name;
    }

    // A screen row without its trailing blanks.
    static std::string row(int r) {
        std::string s = con_headless_row(r);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    // The first row from `from` on whose text equals text, or -1.
    static int find_row(const std::string& text, int from = 0) {
        for (int r = from; r < 25; ++r)
            if (row(r) == text) return r;
        return -1;
    }

    // The attribute shared by every non-blank cell of a row; 0 for a blank row, 0xFF when mixed.
    static int text_attr(int r) {
        int found = 0;
        for (int c = 0; c < 80; ++c) {
            if (con_headless_char(r, c) == ' ') continue;
            int a = con_headless_attr(r, c);
            if (found == 0)
                found = a;
            else if (found != a)
                return 0xFF;
        }
        return found;
    }

    static std::string screen() { return con_headless_text(); }

    ScopedTempDir tmp_{"hh-screens"};

private:
    std::filesystem::path old_cwd_;
    Book* book_ = nullptr;
};
