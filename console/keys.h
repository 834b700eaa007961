// The key decoder: turns the bytes a terminal sends into keys (Key). A pure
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
//   taken for an answer gives KEYS_NEUTRAL as its code instead of nothing.
// - A paste gives KEY_PASTED characters and never a key, whatever its pauses
//   and whatever it holds: inside it only its end code, in the form its start
//   code came in (ESC [, the byte 0x9B or the character U+009B, then 201~), is
//   read as a control. A paste ends when its bytes stop: bytes that come within
//   KEYS_BURST_MS of the one before, after its end code, still belong to it (a
//   paste that holds an end code of its own goes on after it).
// - A stream that stops short of its end is told from the keys a person
//   presses by how what comes next arrives. After a paste stalled (no byte for
//   KEYS_PASTE_STALL_MS), an arrival that holds one key press alone, with no
//   byte for KEYS_ALONE_MS after it, ends it and is that key; any other
//   arrival is the paste's text. After a string control's bound, its rest is
//   dropped while it streams, and typing ends it: a key press that comes alone
//   (KEYS_TYPING_MS or more from the bytes around it) once KEYS_STREAM_QUIET_MS
//   have passed with nothing that streamed (bytes closer together than that,
//   or more than one key press at once), the string's own bytes included. A
//   reply goes on in runs of bytes, or a byte at a time with gaps shorter than
//   a person's; a person's keys come one at a time.
// - A lone ESC is key 27 after KEYS_ESC_DELAY_MS, or while a line is edited
//   after KEYS_SPLIT_MS; ESC [ alone is Alt-[ after KEYS_SPLIT_MS, and what
//   comes after it is typed unless it ends as a key's code would (a late
//   code's rest, which gives nothing).
// - Bytes 3 (Ctrl-C) and 28 (Ctrl-\) are keys 3 and 28 with KEY_CTRL when
//   typed and nothing inside a paste, and byte 26 (Ctrl-Z) likewise; the
//   decoder never treats them as signals. What they do is the caller's choice.
// - Only key presses give keys: control sequences the program does not know,
//   terminal replies (a cursor position report among them), string controls,
//   mouse reports and key releases give nothing.
#pragma once

#include <cstdint>

// What a decoded key is.
enum KeyKind : uint8_t {
    KEY_CHAR,     // a key with a code of its own: code is that code page 437 code (Enter 13, ESC 27, Backspace 8)
    KEY_SPECIAL,  // a key without one (cursor, editing and function keys, Alt or two modifiers with a key, a
                  // character the code page lacks): code is its PC scan code, never a digit and a letter only for
                  // the cursor and editing keys (G-S, and s-w with Ctrl), else KEYS_NEUTRAL
    KEY_PASTED,   // a character of a paste: code is its code page 437 code (32-255 but 127)
    KEY_REPAINT,  // Ctrl-L: repaint the whole screen; no key
};

// Modifier bits of a key (as the terminal gave them; a control code typed has KEY_CTRL).
constexpr uint8_t KEY_SHIFT = 1;
constexpr uint8_t KEY_ALT = 2;
constexpr uint8_t KEY_CTRL = 4;

// One decoded key.
struct Key {
    uint8_t kind;  // KeyKind
    uint8_t code;
    uint8_t mods;  // KEY_SHIFT, KEY_ALT, KEY_CTRL and the higher modifier bits of the newer protocols
};

// A code no screen uses: the code of a special key whose own PC code could be an answer (a
// digit, a letter other than a cursor key's, a key with two modifiers), and the second code
// the console gives every special key, so that it goes on from a pause, reads No at a
// question and does nothing anywhere else.
constexpr int KEYS_NEUTRAL = 0xFF;

// A lone ESC becomes key 27 once this long has passed with no byte after it.
constexpr int KEYS_ESC_DELAY_MS = 75;
// While a line is edited (keys_set_editing), a lone ESC waits as long as the rest
// of any code may (KEYS_SPLIT_MS): a key whose code a slow link splits does not
// cancel the answers typed.
// A code (ESC [, ESC O, a UTF-8 character) gives its key when no gap between its bytes is longer than this.
constexpr int KEYS_SPLIT_MS = 250;
// A code with a longer gap is still read to its final byte, and gives nothing; it is dropped
// after this long with no byte (so a final byte up to this late never acts as a key of its own).
constexpr int KEYS_CODE_MS = 1000;
// A string control (OSC, DCS, APC, PM, SOS) is read to its BEL or ST, and ends at the latest
// this long after its first byte, whatever follows and however long it is; the rest of a
// longer one is dropped (see the top of this file).
constexpr int KEYS_STRING_MS = 3000;
// Bytes a program sends at once come with gaps under this, a person's key presses never:
// after a paste's end code, input within this long of the byte before is still the
// paste's, and bytes with gaps under this are one arrival (see the top of this file).
constexpr int KEYS_BURST_MS = 50;
// A paste with no byte for this long has stalled: what arrives next is its text, unless
// it is one key press alone, which ends the paste.
constexpr int KEYS_PASTE_STALL_MS = 500;
// An arrival of more bytes than this is never one key press.
constexpr int KEYS_ARRIVAL_MAX = 16;
// After a paste stalled, an arrival is one key press only with no byte for this long
// after it: a paste slowed down to single bytes (a loaded machine, a slow link) keeps
// shorter gaps than a person's keys.
constexpr int KEYS_ALONE_MS = 250;
// A person's key presses come at least this far apart (typing steadily, 100 ms or
// more); bytes closer together are a program's. After a string control's bound, a key
// press is typing only with no byte this close before or after it.
constexpr int KEYS_TYPING_MS = 80;
// After a string control's bound, typing ends the dropping of its rest only once this
// long has passed with nothing that streamed (see the top of this file).
constexpr int KEYS_STREAM_QUIET_MS = 500;

// Without UTF-8, what a byte 0x80-0xFF is in the locale (KeyDecoder::high): its code page
// 437 code (0-255), or one of these.
constexpr int16_t KEYS_HIGH_FOREIGN = -1;  // a character the code page lacks: a special key
constexpr int16_t KEYS_HIGH_NONE = -2;     // no character: 0x80-0x9F are 8-bit controls, and UTF-8 is read whole

// The key decoder: a plain record fed one byte at a time. The bytes one key
// press sends become one key or nothing; how long to wait for the rest of a
// code is the caller's clock, told through keys_wait_ms and keys_settle.
struct KeyDecoder {
    bool utf8;          // bytes 128-255 are UTF-8; a lone 128-159 that continues no character is a control
    int16_t high[128];  // without UTF-8: what byte 0x80 + i is in the locale (KEYS_HIGH_*, or a code page 437 code)
    uint8_t state;      // what the bytes so far have started (see keys.cc)
    uint8_t waits;      // how many waits of the code being read have passed (see each state's rules in keys.cc)
    bool alt;           // the code began with an extra ESC (Alt held)
    uint8_t c1;         // the code began with an 8-bit control, not ESC: 1 as a byte, 2 as a UTF-8 character
    bool cr;            // a CR was the last byte: an LF read with it is the same Enter
    bool foreign;       // the UTF-8 character being read comes under a locale that is not UTF-8: a special key
    bool mouse_lead;    // a mouse report item's first UTF-8 byte was read
    uint8_t paste;      // outside a paste, inside one, or right after its end code
    uint8_t end_match;  // inside a paste: how much of its end code was read (1 ESC, 2 its introducer, then 201~)
    uint8_t paste_form;  // the form the paste's start code came in (as c1: 0 ESC [, 1 the byte 0x9B, 2 U+009B)
    bool bracket_key;   // ESC [ alone gave Alt-[: what follows is a late code's rest only if it ends as a key's
    bool editing;       // a line is being edited: a lone ESC waits KEYS_SPLIT_MS
    bool restart;       // right after an end code: what is read is a start code (a paste that follows at once)
    uint8_t stalled;    // a stream stopped short of its end: a paste that stalled, or a string dropped at its bound
    bool holding;       // an arrival is held until it is known whether it is one key press alone
    uint8_t held_len;
    uint8_t held[KEYS_ARRIVAL_MAX];
    uint8_t need;       // UTF-8 continuation bytes still expected (also inside a string control)
    uint8_t next_lo;    // the range the next UTF-8 continuation byte must be in
    uint8_t next_hi;
    uint32_t cp;        // the UTF-8 character so far; inside a string control, its last character's first byte
    uint16_t count;     // bytes of a string control so far, or mouse report items still to come
    int64_t last_ms;    // when the last byte came
    int64_t string_ms;  // when the string control being read began
    int64_t gap_ms;     // the gap before the byte being fed
    int64_t stream_ms;  // the last byte of a string control that streamed (see the top of this file)
    int64_t held_ms;    // when the held arrival's first byte came
    uint8_t len;        // bytes kept of the code being read
    uint8_t seq[32];    // the code being read, from its introducer ('[', 'O', or a string's letter)
    Key out[KEYS_ARRIVAL_MAX + 8];  // decoded keys not yet taken
    uint8_t out_count;
};

// Starts a decoder with nothing pending; utf8 and high (see KeyDecoder; nullptr: no byte 128-255 is a character)
// say how bytes 128-255 are read, for good.
void keys_start(KeyDecoder& d, bool utf8, const int16_t* high);
// Feeds one byte from the terminal that came at now_ms (a clock in ms that never goes back).
void keys_feed(KeyDecoder& d, uint8_t byte, int64_t now_ms);
// How long (ms) after the last byte fed the decoder must be settled, or -1 when it waits for nothing.
int keys_wait_ms(const KeyDecoder& d);
// That wait passed with no byte: a lone ESC becomes 27, a code goes on to its next wait or is dropped.
void keys_settle(KeyDecoder& d);
// Whether a line is being edited from now on (a lone ESC then waits KEYS_SPLIT_MS); pending bytes stay.
void keys_set_editing(KeyDecoder& d, bool editing);
// Takes the next decoded key into k: 0; -1 when there is none (k left alone).
int16_t keys_next(KeyDecoder& d, Key& k);
