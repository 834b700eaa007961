// The program idle and at work on a real pseudo-terminal: the context switches
// in 5 s idle at the main menu (each is a wake-up), the time from a lone ESC
// to the screen it leads to against an ordinary key, and the bytes sent to the
// terminal for one typed character.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sample_book.h"
#include "tests/test.h"
#include "tests/vterm_harness.h"

namespace {

// Voluntary plus involuntary context switches of a process, from /proc.
long switches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stol(line.substr(line.find(':') + 1));
    return total;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The time from sending keys to text standing on the screen.
double time_to(VtTerm& t, const std::string& keys, const char* text) {
    auto start = std::chrono::steady_clock::now();
    vt_send(t, keys);
    if (!vt_wait_for(t, text)) return -1;
    return ms_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

bool expect(VtTerm& t, const std::string& keys, const char* text) {
    vt_send(t, keys);
    if (vt_wait_for(t, text)) return true;
    std::fprintf(stderr, "did not see \"%s\":\n%s", text, vt_text(t).c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const char* term = argc > 1 ? argv[1] : "xterm-256color";
    const ScopedTempDir tmp("hh-termbench");
    write_file(tmp.path("HRTHOLD.DAT"), SAMPLE_BOOK);

    VtLaunch launch = vt_launch_in(HH_PROGRAM, tmp.dir);
    launch.env = {std::string("TERM=") + term, "LANG=C.UTF-8"};
    VtTerm t;
    int rc = 1;
    if (vt_start(t, launch) && expect(t, "", "Press any key for the main menu...") &&
        expect(t, " ", "  Your pick: ")) {
        vt_settle(t, 300);
        long before = switches(t.pid);
        sleep(5);
        long idle = switches(t.pid) - before;

        // A lone ESC at the item screen goes back to the room; so does B.
        std::vector<double> esc, plain;
        bool ok = expect(t, "1", "pick a room") && expect(t, "1\r", "A to add an item here");
        for (int i = 0; ok && i < 15; ++i) {
            ok = expect(t, "1\r", "E - edit this item");
            vt_settle(t, 50);
            double e = time_to(t, "\x1b", "A to add an item here");
            ok = ok && e >= 0 && expect(t, "1\r", "E - edit this item");
            vt_settle(t, 50);
            double b = time_to(t, "b", "A to add an item here");
            ok = ok && b >= 0;
            esc.push_back(e);
            plain.push_back(b);
        }

        // One character typed into the item form.
        ok = ok && expect(t, "1\r", "E - edit this item") && expect(t, "e", "Name [Kettle]: ");
        vt_settle(t, 100);
        size_t mark = t.bytes;
        ok = ok && expect(t, "K", "Name [Kettle]: K");
        vt_settle(t, 100);
        size_t per_char = t.bytes - mark;

        if (ok) {
            std::printf("TERM=%s\n", term);
            std::printf("  context switches in 5 s idle at the main menu: %ld\n", idle);
            std::printf("  lone ESC to the next screen: median %.1f ms (B: %.1f ms; the ESC delay is the difference)\n",
                        median(esc), median(plain));
            std::printf("  bytes sent for one typed character: %zu\n", per_char);
            rc = 0;
        }
    }
    vt_stop(t);
    return rc;
}
