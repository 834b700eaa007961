// The terminal layer: presents the cell screen on the user's terminal through
// curses and turns the bytes the terminal sends into PC key codes. terminal.cc
// is the only code that includes curses or knows terminal input codes.
#pragma once

#include <cstddef>
#include <cstdint>

// A key read from the terminal with this bit set is an extended key; the low byte is its scan code.
constexpr int TERM_EXT = 0x100;
// A character that arrived inside a bracketed paste (low byte: its code page 437 code).
constexpr int TERM_PASTED = 0x200;
// Ctrl-L: repaint the whole screen; no key.
constexpr int TERM_REPAINT = 0x400;

// A lone ESC becomes key 27 once this long has passed with no byte after it.
constexpr int KEYS_ESC_DELAY_MS = 75;
// An unfinished code (after ESC [ or ESC O, or inside a UTF-8 character) is
// dropped once this long has passed with no byte after it.
constexpr int KEYS_SEQ_DELAY_MS = 250;
// A paste whose end marker never comes ends once this long has passed with no byte.
constexpr int KEYS_PASTE_IDLE_MS = 1000;

// The key decoder: a plain record fed one byte at a time. The bytes one key
// press sends become one key or nothing; how long to wait for the rest of a
// code is the caller's clock, told through keys_wait_ms and keys_settle.
struct KeyDecoder {
    bool utf8;               // bytes 128-255 are UTF-8 (else each is a code of its own)
    uint8_t state;           // what the bytes so far have started (see terminal.cc)
    bool alt;                // the code began with an extra ESC (Alt held)
    bool paste;              // inside a bracketed paste
    uint8_t need;            // UTF-8 continuation bytes still expected
    uint32_t cp;             // the UTF-8 character so far
    uint8_t len;             // bytes kept of the code being read
    uint8_t seq[32];         // the code being read, from the byte after its ESC
    int out[4];              // decoded keys not yet taken
    uint8_t out_count;
};

// Starts a decoder with nothing pending.
void keys_start(KeyDecoder& d, bool utf8);
// Feeds one byte from the terminal.
void keys_feed(KeyDecoder& d, uint8_t byte);
// How long (ms) the decoder waits for the next byte before keys_settle, or -1 when it waits for none.
int keys_wait_ms(const KeyDecoder& d);
// The wait of keys_wait_ms passed with no byte: a lone ESC becomes 27, an unfinished code is dropped.
void keys_settle(KeyDecoder& d);
// Takes the next decoded key: 0-255, TERM_EXT | scan, TERM_PASTED | code, TERM_REPAINT; -1 when none.
int keys_next(KeyDecoder& d);

// Presents con_screen on the terminal (only what changed is sent).
void term_present();
// Presents the screen, then waits for one key: a code 0-255, or TERM_EXT | scan code. A paste
// gives its characters while editing is true and is dropped whole otherwise. Without an open
// terminal, reads standard input the same way (13 at end of input) without showing anything.
int term_read_key(bool editing);
// Drops every key already typed (the next key wait then shows the screen and waits afresh).
void term_drop_typeahead();
// 0 when standard output's terminal (TERM) can show the screen; else -1 and a one-line reason in why.
int16_t term_usable(char* why, size_t size);
// The Unicode character shown for each code page 437 code in a UTF-8 locale.
extern const char32_t CP437_UNICODE[256];
// The code page 437 code of a Unicode character typed in a UTF-8 locale, or -1.
int term_cp437_from_unicode(char32_t u);
