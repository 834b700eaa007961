// Screen output with arbitrary bytes: con_putc, con_printf, colours, clear,
// scroll and the header, in any order. A shadow screen follows the rules of
// the text screen (CR, LF, BS, write-and-advance, wrap, scroll in 0x07; in
// formatted text a BS and a CR without its LF are glyphs) and must match the
// real cells and cursor after every operation.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "console/cells.h"
#include "console/console.h"
#include "console/headless.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Shadow {
    ConCell cell[CON_ROWS][CON_COLS];
    int row, col;
    uint8_t attr;
};

Shadow s;

void shadow_scroll() {
    std::memmove(&s.cell[0], &s.cell[1], sizeof(s.cell[0]) * (CON_ROWS - 1));
    for (auto& c : s.cell[CON_ROWS - 1]) c = ConCell{' ', 0x07};
}

// Writes c as a cell and moves on one cell, wrapping and scrolling.
void shadow_glyph(uint8_t c) {
    s.cell[s.row][s.col] = ConCell{c, s.attr};
    if (++s.col > CON_COLS - 1) {
        s.col = 0;
        if (++s.row > CON_ROWS - 1) {
            shadow_scroll();
            s.row = CON_ROWS - 1;
        }
    }
}

void shadow_putc(uint8_t c) {
    if (c == 13) {
        s.col = 0;
    } else if (c == 10) {
        if (++s.row > CON_ROWS - 1) {
            shadow_scroll();
            s.row = CON_ROWS - 1;
        }
    } else if (c == 8) {
        if (s.col > 0) {
            --s.col;
        } else if (s.row > 0) {
            s.col = CON_COLS - 1;
            --s.row;
        }
    } else {
        shadow_glyph(c);
    }
}

void shadow_take_real() {
    std::memcpy(s.cell, con_screen.cell, sizeof s.cell);
    s.row = con_row;
    s.col = con_col;
    s.attr = con_attr;
}

void check_same() {
    FUZZ_CHECK(con_row == s.row && con_col == s.col);
    FUZZ_CHECK(con_screen.cursor_row == con_row && con_screen.cursor_col == con_col);
    FUZZ_CHECK(con_attr == s.attr);
    FUZZ_CHECK(std::memcmp(s.cell, con_screen.cell, sizeof s.cell) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    con_headless_start();
    shadow_take_real();
    FUZZ_CHECK(s.row == 0 && s.col == 0 && s.attr == 0x07);

    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++];
        // Length of the text an operation takes from the input (up to 1200 bytes).
        size_t len = 0;
        if (i < size) {
            size_t want = data[i] * 5u;
            ++i;
            len = std::min(want, size - i);
        }
        std::string text(reinterpret_cast<const char*>(data + i), len);
        switch (op % 8) {
            case 0:  // single characters
            case 1:
                for (unsigned char c : text) {
                    con_putc(c);
                    shadow_putc(c);
                }
                i += len;
                break;
            case 2: {  // formatted text, cut at its first zero byte and at the buffer
                std::string z = text.c_str();
                int16_t n = con_printf("%s", z.c_str());
                size_t want = std::min<size_t>(z.size(), CON_PRINTF_MAX - 1);
                FUZZ_CHECK(n == static_cast<int16_t>(want));
                for (size_t k = 0; k < want; ++k) {
                    uint8_t c = static_cast<uint8_t>(z[k]);
                    // In written text a BS, and a CR with no LF after it, show as glyphs.
                    bool glyph = c == 8 || (c == 13 && (k + 1 >= want || z[k + 1] != '\n'));
                    if (glyph) {
                        shadow_glyph(c);
                    } else {
                        shadow_putc(c);
                    }
                }
                i += len;
                break;
            }
            case 3:
                con_set_fg(static_cast<int>(static_cast<int8_t>(op)));
                s.attr = static_cast<uint8_t>((s.attr & 0xF0) | (op & 0x0F));
                break;
            case 4:
                con_set_bg(static_cast<int>(static_cast<int8_t>(op)));
                s.attr = static_cast<uint8_t>((s.attr & 0x0F) | ((op & 7) << 4));
                break;
            case 5:
                con_clear();
                for (auto& row : s.cell)
                    for (auto& c : row) c = ConCell{' ', s.attr};
                s.row = s.col = 0;
                break;
            case 6:
                con_scroll_up();
                shadow_scroll();
                break;
            case 7: {  // the header with a title of any bytes
                std::string title = text.substr(0, 100).c_str();
                con_header(title.c_str());
                i += len;
                // The screen content always starts at row 6 in light grey on black.
                FUZZ_CHECK(con_col == 0 && con_attr == 0x07);
                if (title.size() <= 76 && title.find_first_of("\b\n\r") == std::string::npos)
                    FUZZ_CHECK(con_row == 6);
                shadow_take_real();
                break;
            }
        }
        check_same();
    }
    return 0;
}
