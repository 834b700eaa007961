// How often a version another program writes while a save runs is lost:
// rounds of one save of the interactive run against one editor that empties
// the book on open and writes its own text, started at random moments around
// the save. A round loses the editor's version when its text is found neither
// in the book nor in any numbered copy afterwards. Three editors: a quick one
// (open, write, close at once), a slow one (a pause between open and write),
// and the quick one while the save rewrites in place (the book has a second
// name). Prints one line per editor; nothing is asserted.
#include <fcntl.h>
#include <unistd.h>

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

constexpr int ROUNDS = 120;

struct Editor {
    const char* what;
    int pause_us;  // most microseconds between open and write
    bool in_place;
};

std::string read_all(const std::string& path) {
    FileBytes f{};
    std::string text = file_look(path.c_str(), f) == FILE_READ ? std::string(f.data, f.size) : "";
    file_bytes_free(f);
    return text;
}

// The editor's version: opened with truncation, written after a pause.
void edit(const std::string& path, const std::string& text, int start_us, int pause_us) {
    std::this_thread::sleep_for(std::chrono::microseconds(start_us));
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return;
    if (pause_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    if (write(fd, text.data(), text.size()) < 0) std::perror("write");
    close(fd);
}

// True when text is the book or one of the numbered copies in the current folder.
bool kept_somewhere(const std::string& text) {
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        std::string name = e.path().filename().string();
        if ((name == "HRTHOLD.DAT" || name.rfind("HRTHOLD.", 0) == 0) && read_all(name) == text) return true;
    }
    return false;
}

int lost_in_rounds(const Editor& e, std::mt19937& random) {
    std::uniform_int_distribution<int> start_us(0, 400);
    std::uniform_int_distribution<int> pause_us(0, e.pause_us);
    Book* book = static_cast<Book*>(std::malloc(sizeof(Book)));
    int lost = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        for (const auto& f : std::filesystem::directory_iterator(".")) std::filesystem::remove(f.path());
        const std::string base = "HRTHOLD/1\r\nROOM Kitchen\r\nEND\r\n";
        FILE* out = std::fopen("HRTHOLD.DAT", "wb");
        std::fwrite(base.data(), 1, base.size(), out);
        std::fclose(out);
        if (e.in_place) std::filesystem::create_hard_link("HRTHOLD.DAT", "second-name");
        BookState state{};
        file_look("HRTHOLD.DAT", state.known);
        book_clear(*book);
        book_add_room(*book, "Kitchen");
        book_add_room(*book, "Hall");
        const std::string theirs = "HRTHOLD/1\r\nROOM Editor " + std::to_string(round) + "\r\nEND\r\n";
        std::thread editor(edit, std::string("HRTHOLD.DAT"), theirs, start_us(random), pause_us(random));
        std::this_thread::sleep_for(std::chrono::microseconds(start_us(random)));
        OutsideChange seen{};
        book_save_state(*book, "HRTHOLD.DAT", state, 1, seen);
        editor.join();
        if (!kept_somewhere(theirs)) ++lost;
        file_bytes_free(state.known);
    }
    std::free(book);
    return lost;
}

}  // namespace

int main() {
    std::string dir = std::filesystem::temp_directory_path().string() + "/hh-editor-race-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return 1;
    std::filesystem::current_path(dir);
    std::mt19937 random(20261216);
    const Editor editors[] = {
        {"quick editor", 0, false}, {"slow editor", 2000, false}, {"quick editor, save in place", 0, true}};
    for (const Editor& e : editors)
        std::printf("%-28s %3d of %d versions lost\n", e.what, lost_in_rounds(e, random), ROUNDS);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
