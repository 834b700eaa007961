// How often a version another program writes while a save runs is lost: rounds
// of one save of the interactive run against one other program, started at
// random moments around the save. A round loses the other program's text when
// it is found neither in the book (whole, or merged in) nor in any numbered
// copy afterwards. Three programs: a quick editor that empties the book on
// open and writes its text at once; a slow one that empties it and writes its
// text 16 bytes every 100 microseconds; and a holder that opened the book for
// appending before the save (as a shell's `exec 3>>HRTHOLD.DAT`) and writes a
// line after it. Each against the three ways of a save: an exchange of names,
// a rewrite in place (the book has a second name), and a file system with no
// exchange. Prints a table; nothing is asserted. The first argument, if any,
// is the rounds per cell (840).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "storage/book_file.h"
#include "storage/keeper.h"

namespace {

int rounds = 840;

enum Kind { QUICK, SLOW, HOLDER };

struct Editor {
    const char* what;
    Kind kind;
};

struct Way {
    const char* what;
    bool in_place;
    bool no_exchange;
};

std::string read_all(const std::string& path) {
    FileBytes f{};
    std::string text = file_look(path.c_str(), f) == FILE_READ ? std::string(f.data, f.size) : "";
    file_bytes_free(f);
    return text;
}

// The editor's version: opened with truncation, written at once or 16 bytes every 100 microseconds.
void edit(const std::string& path, const std::string& text, int start_us, bool slow) {
    std::this_thread::sleep_for(std::chrono::microseconds(start_us));
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return;
    for (size_t at = 0; at < text.size();) {
        size_t n = slow ? std::min<size_t>(16, text.size() - at) : text.size() - at;
        if (write(fd, text.data() + at, n) < 0) std::perror("write");
        at += n;
        if (slow) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    close(fd);
}

// True when every ROOM and ITEM line of text is in the book: a save merged that version in.
bool merged_into_book(const std::string& text) {
    const std::string book = read_all("HRTHOLD.DAT");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if ((line.rfind("ROOM ", 0) == 0 || line.rfind("ITEM ", 0) == 0) && book.find(line + "\r\n") == std::string::npos)
            return false;
        at = end + 2;
    }
    return true;
}

// True when the book or one of the numbered copies in the current folder is text (or, whole: holds it), or, whole,
// the book holds all of it merged in.
bool kept_somewhere(const std::string& text, bool whole) {
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        std::string name = e.path().filename().string();
        if (name != "HRTHOLD.DAT" && name.rfind("HRTHOLD.", 0) != 0) continue;
        std::string there = read_all(name);
        if (whole ? there == text : there.find(text) != std::string::npos) return true;
    }
    return whole && merged_into_book(text);
}

int lost_in_rounds(const Editor& e, const Way& w, std::mt19937& random) {
    std::uniform_int_distribution<int> start_us(0, 400);
    Book* book = static_cast<Book*>(std::malloc(sizeof(Book)));
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& f : std::filesystem::directory_iterator(".")) std::filesystem::remove(f.path());
        const std::string base = "HRTHOLD/1\r\nROOM Kitchen\r\nEND\r\n";
        FILE* out = std::fopen("HRTHOLD.DAT", "wb");
        std::fwrite(base.data(), 1, base.size(), out);
        std::fclose(out);
        if (w.in_place) std::filesystem::create_hard_link("HRTHOLD.DAT", "second-name");
        BookState state{};
        file_look("HRTHOLD.DAT", state.known);
        file_look("HRTHOLD.DAT", state.base);  // as the start-up took it in
        book_clear(*book);
        book_add_room(*book, "Kitchen");
        book_add_room(*book, "Hall");
        file_fault = FileFault{};
        file_fault.no_exchange = w.no_exchange ? 1 : 0;
        OutsideChange seen{};
        if (e.kind == HOLDER) {
            const std::string note = "ITEM Kitchen|Note " + std::to_string(round) + "|Misc|NV|||\r\n";
            int holder = open("HRTHOLD.DAT", O_WRONLY | O_APPEND);
            book_save_state(*book, "HRTHOLD.DAT", state, 1, seen);
            if (write(holder, note.data(), note.size()) < 0) std::perror("write");
            close(holder);
            if (!kept_somewhere(note, false)) ++lost;
        } else {
            const std::string theirs = "HRTHOLD/1\r\nROOM Editor " + std::to_string(round) + "\r\nEND\r\n";
            std::thread editor(edit, std::string("HRTHOLD.DAT"), theirs, start_us(random), e.kind == SLOW);
            std::this_thread::sleep_for(std::chrono::microseconds(start_us(random)));
            book_save_state(*book, "HRTHOLD.DAT", state, 1, seen);
            editor.join();
            if (!kept_somewhere(theirs, true)) ++lost;
        }
        file_fault = FileFault{};
        file_bytes_free(state.known);
        file_bytes_free(state.base);
    }
    std::free(book);
    return lost;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) rounds = std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : rounds;
    std::string dir = std::filesystem::temp_directory_path().string() + "/hh-editor-race-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return 1;
    std::filesystem::current_path(dir);
    std::mt19937 random(20261216);
    const Editor editors[] = {{"quick editor", QUICK}, {"slow editor", SLOW}, {"holder", HOLDER}};
    const Way ways[] = {{"exchange", false, false}, {"in place", true, false}, {"no exchange", false, true}};
    std::printf("versions lost of %d rounds each\n%-14s", rounds, "");
    for (const Way& w : ways) std::printf("%14s", w.what);
    std::printf("\n");
    for (const Editor& e : editors) {
        std::printf("%-14s", e.what);
        for (const Way& w : ways) {
            std::printf("%14d", lost_in_rounds(e, w, random));
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
