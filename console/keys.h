// The key decoder: turns the bytes a terminal sends into PC key codes. A pure
// state machine fed bytes with the time they came and told when time passed;
// no curses and no I/O.
//
// What the caller (the terminal's read loop) relies on:
// - Every wait is counted from the last byte fed. When the decoder has been
//   given every byte already read, the caller reads whatever else is there
//   already; when nothing is, it sleeps until keys_wait_ms has passed since the
//   last byte and then calls keys_settle (and asks keys_wait_ms again: a code
//   may have more than one wait). A wait of 0 means "unless more bytes are here
//   already": bytes read together with the ones before them.
// - CR and an LF read together with it (before the wait of 0 after the CR is
//   settled) are one Enter; CR alone and LF alone are each Enter (13).
// - Every key press gives a key: a special key whose own PC code could be
//   taken for an answer gives TERM_EXT | KEYS_NEUTRAL instead of nothing.
// - A paste gives TERM_PASTED characters and never a key, whatever its pauses
//   and whatever it holds: inside it only its end code is read as a control.
//   Bytes that come within KEYS_BURST_MS of the end code still belong to it
//   (a paste that holds an end code of its own goes on after it). One whose end code has not come after
//   KEYS_PASTE_LOST_MS with no byte ends, and the next burst of bytes (up to a
//   pause of KEYS_DRAIN_MS) is dropped.
// - Bytes 3 (Ctrl-C) and 28 (Ctrl-\) are plain keys 3 and 28 when typed and
//   nothing inside a paste, and byte 26 (Ctrl-Z) likewise; the decoder never
//   treats them as signals. What they do is the caller's choice.
// - Only key presses give keys: control sequences the program does not know,
//   terminal replies (a cursor position report among them), string controls,
//   mouse reports and key releases give nothing.
#pragma once

#include <cstdint>

// A key read from the terminal with this bit set is an extended key; the low byte is its scan
// code: never a digit, and a letter only for the cursor and editing keys (G-S, and s-w with Ctrl).
constexpr int TERM_EXT = 0x100;
// A character that arrived inside a bracketed paste (low byte: its code page 437 code, 32-255 but 127).
constexpr int TERM_PASTED = 0x200;
// Ctrl-L: repaint the whole screen; no key.
constexpr int TERM_REPAINT = 0x400;

// The second code of a special key whose own code could be an answer (a digit, a letter
// other than a cursor key's, a key with two modifiers): one no screen uses, so the key goes
// on from a pause, reads No at a question and does nothing anywhere else.
constexpr int KEYS_NEUTRAL = 0xFF;

// A lone ESC becomes key 27 once this long has passed with no byte after it.
constexpr int KEYS_ESC_DELAY_MS = 75;
// A code (ESC [, ESC O, a UTF-8 character) gives its key when no gap between its bytes is longer than this.
constexpr int KEYS_SPLIT_MS = 250;
// A code with a longer gap is still read to its final byte, and gives nothing; it is dropped
// after this long with no byte (so a final byte up to this late never acts as a key of its own).
constexpr int KEYS_CODE_MS = 1000;
// A string control (OSC, DCS, APC, PM, SOS) is read to its BEL or ST, and ends at the latest
// this long after its first byte, whatever follows and however long it is.
constexpr int KEYS_STRING_MS = 3000;
// Bytes a program sends at once come with gaps under this, a person's key presses never:
// input within this long after a paste's end code is still the paste's, and when a string
// control ends at its bound, the rest of the burst under way (no gap this long) is dropped.
constexpr int KEYS_BURST_MS = 50;
// A paste whose end code has not come after this long with no byte is over: the burst of
// bytes that comes next is dropped whole (the rest of the paste, or the first key pressed).
constexpr int KEYS_PASTE_LOST_MS = 15000;
// A dropped burst ends once this long has passed with no byte.
constexpr int KEYS_DRAIN_MS = 1000;

// The key decoder: a plain record fed one byte at a time. The bytes one key
// press sends become one key or nothing; how long to wait for the rest of a
// code is the caller's clock, told through keys_wait_ms and keys_settle.
struct KeyDecoder {
    bool utf8;          // bytes 128-255 are UTF-8; 128-159 start controls only as U+0080-U+009F
    uint32_t c1_chars;  // without UTF-8: bit i set when byte 0x80 + i is a character of the locale, never a control
    uint8_t state;      // what the bytes so far have started (see keys.cc)
    uint8_t stage;      // how many waits of the code being read have passed
    bool alt;           // the code began with an extra ESC (Alt held)
    bool c1;            // the code began with an 8-bit control, not ESC
    bool cr;            // a CR was the last byte: an LF read with it is the same Enter
    bool foreign;       // the UTF-8 character being read comes under a locale that is not UTF-8: it gives no key
    bool mouse_lead;    // a mouse report item's first UTF-8 byte was read
    uint8_t paste;      // outside a paste, inside one, right after its end code, or after one whose end never came
    uint8_t end_match;  // inside a paste: bytes of its end code read so far
    uint8_t need;       // UTF-8 continuation bytes still expected (also inside a string control)
    uint8_t next_lo;    // the range the next UTF-8 continuation byte must be in
    uint8_t next_hi;
    uint32_t cp;        // the UTF-8 character so far; inside a string control, its last character's first byte
    uint16_t count;     // bytes of a string control so far, or mouse report items still to come
    uint16_t drain_ms;  // while dropping a burst: the pause that ends it
    int64_t last_ms;    // when the last byte came
    int64_t string_ms;  // when the string control being read began
    int64_t paste_end_ms;  // when the last end code of a paste came
    uint8_t len;        // bytes kept of the code being read
    uint8_t seq[32];    // the code being read, from its introducer ('[', 'O', or a string's letter)
    int out[8];         // decoded keys not yet taken
    uint8_t out_count;
};

// Starts a decoder with nothing pending; utf8 and c1_chars (see KeyDecoder) say how bytes 128-255 are read, for good.
void keys_start(KeyDecoder& d, bool utf8, uint32_t c1_chars);
// Feeds one byte from the terminal that came at now_ms (a clock in ms that never goes back).
void keys_feed(KeyDecoder& d, uint8_t byte, int64_t now_ms);
// How long (ms) after the last byte fed the decoder must be settled, or -1 when it waits for nothing.
int keys_wait_ms(const KeyDecoder& d);
// That wait passed with no byte: a lone ESC becomes 27, a code goes on to its next wait or is dropped.
void keys_settle(KeyDecoder& d);
// Takes the next decoded key: 0-255, TERM_EXT | scan, TERM_PASTED | code, TERM_REPAINT; -1 when none.
int keys_next(KeyDecoder& d);
