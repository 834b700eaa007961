// A small program on the console for the end-to-end tests: a header, colours
// and glyphs, and a line editor loop. Typed commands: "page" draws a new
// screen under the same header, "keys" shows key codes, "abort" and "segv"
// crash on purpose; ESC ends the program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/colours.h"
#include "console/console.h"

namespace {

// Runs one loop: paint the main screen, read a line, act on it if it is a command, then keep it to
// show on the next paint. The page and key screens return into that loop, so a command's own text
// also becomes the last line. Everything between con_open and con_close draws through the con_
// calls.
const char* const TITLE = "CONSOLE DEMO";

void draw_main(const char* last) {
    con_header(TITLE);
    con_printf("  Colours: ");
    for (int fg = BLACK; fg <= WHITE; ++fg) {
        con_set_fg(fg);
        con_putc('#');
    }
    con_set_fg(LIGHT_GREY);
    con_printf("\r\n  Glyphs: ");
    // Codes 8, 10 and 13 are skipped, which leaves 28 glyphs; the eight codes below make 36, the
    // width the end-to-end test checks.
    for (int c = 1; c < 32; ++c)
        if (c != 8 && c != 10 && c != 13) con_putc(c);
    con_putc(127);
    con_putc(219);
    con_putc(176);
    con_putc(177);
    con_putc(178);
    con_putc(130);
    con_putc(156);
    con_putc(225);
    con_printf("\r\n  Last line: [");
    con_set_fg(WHITE);
    con_printf("%s", last);
    con_set_fg(LIGHT_GREY);
    con_printf("]\r\n\r\n");
}

void draw_page() {
    con_header(TITLE);
    for (int i = 1; i <= 10; ++i) con_printf("    %2d  A line of a different screen\r\n", i);
    con_pause("Press any key for the demo...");
}

void show_keys() {
    con_header("KEY CODES");
    con_printf("  Keys end a group with '.', and 'q' ends.\r\n");
    std::vector<int> now;
    int groups = 0;
    std::string last = "Group 0:";
    for (;;) {
        // Each round repaints the same two rows, so the codes gathered so far stay in place.
        con_row = 7;
        con_col = 0;
        std::string line = "  Now:";
        for (int k : now) line += " " + std::to_string(k);
        // Padding to 78 columns wipes what a longer earlier list left behind.
        con_printf("%-78s\r\n", line.c_str());
        con_printf("  %-76s", last.c_str());
        con_row = 7;
        con_col = static_cast<int16_t>(line.size());
        con_set_cursor();
        // A special key takes two rounds, as 0 and then 255.
        int16_t k = con_read_key();
        if (k == 'q') return;
        if (k == '.') {
            last = "Group " + std::to_string(++groups) + ":";
            for (int c : now) last += " " + std::to_string(c);
            now.clear();
        } else {
            now.push_back(k);
        }
    }
}

}  // namespace

int main() {
    if (con_open() != 0) {
        std::fprintf(stderr, "console_demo: needs a terminal\n");
        return 2;
    }
    con_set_bg(BLACK);
    con_set_fg(LIGHT_GREY);
    char last[31] = "";
    for (;;) {
        draw_main(last);
        char buf[31];
        if (con_read_line("Type a line: ", buf, 30) != 0) break;
        if (std::strcmp(buf, "abort") == 0) std::abort();
        if (std::strcmp(buf, "segv") == 0) std::raise(SIGSEGV);
        if (std::strcmp(buf, "page") == 0) draw_page();
        if (std::strcmp(buf, "keys") == 0) show_keys();
        // Both buffers hold 31 bytes, so the copy fits.
        std::strcpy(last, buf);
    }
    // Closing comes first so that the farewell lands on the shell's own screen.
    con_close();
    std::printf("console_demo: ended\n");
    return 0;
}
