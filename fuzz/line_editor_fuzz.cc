// The line editor driven by arbitrary key codes. The first byte sets the limit;
// the rest are keys, read by one editor call after another until none are left.
// Checked against the plain rules of the editor: only codes 32-126 are stored,
// never more than the limit, ESC empties the answer, Backspace takes off one
// character, an extended key (0 and one more code) does nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/cells.h"
#include "console/console.h"
#include "console/headless.h"
#include "fuzz/fuzz_check.h"

namespace {

void check_cursor() {
    FUZZ_CHECK(con_row >= 0 && con_row < CON_ROWS);
    FUZZ_CHECK(con_col >= 0 && con_col < CON_COLS);
    FUZZ_CHECK(con_screen.cursor_row == con_row && con_screen.cursor_col == con_col);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int16_t limit = static_cast<int16_t>(data[0] % 64);
    con_headless_start();
    for (size_t i = 1; i < size; ++i) con_headless_key(data[i]);
    // Two Enters end the last call even when the keys end inside an extended key.
    con_headless_key(13);
    con_headless_key(13);

    size_t next = 1;  // index of the next fuzz key, to follow the editor in step
    while (con_headless_keys_left() > 0) {
        // Exactly limit + 1 bytes on the heap, so a write past the end is caught.
        std::vector<char> buf(static_cast<size_t>(limit) + 1, 'Z');
        int16_t r = con_read_line("Answer: ", buf.data(), limit);
        FUZZ_CHECK(r == 0 || r == -1);

        // What the keys of this call should have left in the buffer.
        std::string want;
        int16_t want_r = 0;
        for (;;) {
            int k = next < size ? data[next] : 13;
            ++next;
            if (k == 13) break;
            if (k == 27) {
                want.clear();
                want_r = -1;
                break;
            }
            if (k == 0) {
                ++next;  // the second code of an extended key is dropped
            } else if (k == 8) {
                if (!want.empty()) want.pop_back();
            } else if (k >= 32 && k <= 126 && static_cast<int16_t>(want.size()) < limit) {
                want.push_back(static_cast<char>(k));
            }
        }
        if (next > size) next = size;  // the closing Enters are not fuzz keys

        FUZZ_CHECK(r == want_r);
        const char* end = static_cast<const char*>(std::memchr(buf.data(), 0, buf.size()));
        FUZZ_CHECK(end != nullptr);
        std::string got(buf.data(), static_cast<size_t>(end - buf.data()));
        FUZZ_CHECK(static_cast<int16_t>(got.size()) <= limit);
        for (unsigned char c : got) FUZZ_CHECK(c >= 32 && c <= 126);
        FUZZ_CHECK(got == want);
        FUZZ_CHECK(con_attr == 0x07);
        check_cursor();
    }
    return 0;
}
