// The key decoder: turns the bytes a terminal sends into PC key codes. A pure
// state machine fed bytes and told when time passed; no curses and no I/O.
#pragma once

#include <cstdint>

// A key read from the terminal with this bit set is an extended key; the low byte is its scan
// code: never a digit, and a letter only for the cursor and editing keys (G-S, and s-w with Ctrl).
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
    uint8_t state;           // what the bytes so far have started (see keys.cc)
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
