#include "console/keys.h"

#include "console/cp437.h"

// Key decoding. A key press arrives as one byte, a UTF-8 character, or an
// escape code: ESC [ (CSI) or ESC O (SS3), parameter bytes 0x30-0x3F,
// intermediate bytes 0x20-0x2F and one final byte 0x40-0x7E, optionally after
// an extra ESC when Alt is held. The grammar finds where every code ends, so a
// code the program does not know is dropped whole, whatever the terminal type.
//
// What a terminal sends that is not a key press is read whole the same way and
// gives nothing: CSI and SS3 also in their 8-bit form (0x9B, 0x8F; U+009B and
// U+008F in UTF-8), the string controls OSC, DCS, APC, PM and SOS up to BEL or
// ST, the X10 mouse report (ESC [ M and three bytes of any value), and escape
// sequences with intermediate bytes. A code whose rest comes late is still read
// to its end, so its final byte never becomes a key of its own.

namespace {

enum DecoderState : uint8_t {
    GROUND,      // between keys
    ESCAPE,      // after ESC (and after ESC ESC when alt is set)
    CSI,         // after ESC [
    SS3,         // after ESC O
    LINUX_F,     // after ESC [ [ (the Linux console's F1-F5)
    UTF8,        // inside a UTF-8 character
    ESC_INTER,   // after ESC and intermediate bytes (an escape sequence, or Alt with one of them)
    MOUSE,       // the three bytes of an X10 mouse report (count: how many are still to come)
    STRING,      // inside a string control (count: its bytes so far)
    STRING_ESC,  // after ESC inside a string control: ESC \ ends it
    DRAIN,       // every byte is dropped until the input pauses
};

// Where the decoder is with respect to bracketed paste.
enum PasteState : uint8_t {
    PASTE_NONE,
    PASTE_ON,    // between the start and end markers: bytes are pasted text, never keys
    PASTE_LOST,  // the end marker never came: the next burst is dropped, then keys are keys again
};

// Named keys before the PC code is chosen.
enum NamedKey { K_NONE, K_UP, K_DOWN, K_LEFT, K_RIGHT, K_HOME, K_END, K_PGUP, K_PGDN, K_INS, K_DEL, K_BEGIN, K_BTAB,
                K_F1 };  // K_F1 + n - 1 is Fn, up to F12

constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;

// PC codes of the cursor and editing keys: plain (and with Shift), with Ctrl, with Alt.
struct PcCodes {
    int plain, ctrl, alt;
};
constexpr PcCodes NAV_CODES[] = {
    {0, 0, 0},        // K_NONE
    {72, 141, 152},   // K_UP
    {80, 145, 160},   // K_DOWN
    {75, 115, 155},   // K_LEFT
    {77, 116, 157},   // K_RIGHT
    {71, 119, 151},   // K_HOME
    {79, 117, 159},   // K_END
    {73, 132, 153},   // K_PGUP
    {81, 118, 161},   // K_PGDN
    {82, 146, 162},   // K_INS
    {83, 147, 163},   // K_DEL
    {76, 143, 0},     // K_BEGIN (the keypad's middle key)
    {15, 0, 0},       // K_BTAB (Shift-Tab)
};

// PC codes of Alt with a letter a-z, and with 1-9, 0, '-' and '='.
constexpr uint8_t ALT_LETTER[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The second code of an extended key is read by the next key read, so a
// reader that skips the 0 takes it as a key of its own. No extended key has a
// digit as its second code, and only the cursor and editing keys have a letter:
// G-S alone (Home 71 to Delete 83) and s-w with Ctrl (115-119). Every other key
// whose PC code is a digit or a letter (F10 is 68, 'D'; Alt-1 is 120, 'x') gives
// nothing, so a digit or a letter outside G-W, in either case, always comes
// from that key itself.
bool second_code_allowed(int scan) {
    if (scan >= '0' && scan <= '9') return false;
    if ((scan >= 'A' && scan <= 'Z') || (scan >= 'a' && scan <= 'z'))
        return (scan >= 'G' && scan <= 'S') || (scan >= 's' && scan <= 'w');
    return true;
}

void emit(KeyDecoder& d, int key) {
    if (d.out_count < sizeof d.out / sizeof d.out[0]) d.out[d.out_count++] = key;
}

void emit_ext(KeyDecoder& d, int scan) {
    if (scan > 0 && scan < 256 && second_code_allowed(scan)) emit(d, TERM_EXT | scan);
}

// The ESC key, unless inside a paste.
void emit_esc(KeyDecoder& d) {
    if (d.paste == PASTE_NONE) emit(d, 27);
}

// One byte outside any code, typed or pasted.
void emit_byte(KeyDecoder& d, uint8_t b) {
    if (d.paste != PASTE_NONE) {
        if (b >= 32 && b != 127) emit(d, TERM_PASTED | b);  // line ends and controls are dropped
        return;
    }
    switch (b) {
        case 13: d.cr = true; emit(d, 13); return;
        case 10: emit(d, 13); return;
        case 8: case 127: emit(d, 8); return;
        case 12: emit(d, TERM_REPAINT); return;
        // A NUL (Ctrl-@) is the PC's extended key 3, so that a lone 0 never
        // stands for the first half of another key.
        case 0: emit(d, TERM_EXT | 3); return;
        default: emit(d, b); return;
    }
}

// A named key with its modifiers, as a PC key or nothing.
void emit_named(KeyDecoder& d, int key, int mods) {
    if (d.paste != PASTE_NONE || key == K_NONE) return;
    if (key >= K_F1) {
        int n = key - K_F1;  // 0-11
        static constexpr int BASE[4][2] = {{59, 133}, {84, 135}, {94, 137}, {104, 139}};
        int row;
        switch (mods) {
            case 0: row = 0; break;
            case MOD_SHIFT: row = 1; break;
            case MOD_CTRL: row = 2; break;
            case MOD_ALT: row = 3; break;
            default: return;  // the PC has no code for two modifiers at once
        }
        emit_ext(d, n < 10 ? BASE[row][0] + n : BASE[row][1] + (n - 10));
        return;
    }
    const PcCodes& c = NAV_CODES[key];
    switch (mods) {
        case 0: case MOD_SHIFT: emit_ext(d, c.plain); return;
        case MOD_CTRL: emit_ext(d, c.ctrl); return;
        case MOD_ALT: emit_ext(d, c.alt); return;
        default: return;
    }
}

// ESC and one more byte (Alt with that key), as a PC key or nothing.
void emit_alt(KeyDecoder& d, uint8_t b) {
    if (d.paste != PASTE_NONE) return;
    if (b >= 'a' && b <= 'z') return emit_ext(d, ALT_LETTER[b - 'a']);
    if (b >= 'A' && b <= 'Z') return emit_ext(d, ALT_LETTER[b - 'A']);
    if (b >= '1' && b <= '9') return emit_ext(d, 120 + (b - '1'));
    if (b == '0') return emit_ext(d, 129);
    if (b == '-') return emit_ext(d, 130);
    if (b == '=') return emit_ext(d, 131);
}

// The numbers of a code's parameters ("1;5" gives 1 and 5); missing ones are 0.
void read_params(const KeyDecoder& d, int* first, int* second) {
    *first = 0;
    *second = 0;
    int* at = first;
    for (int i = 1; i + 1 < d.len; ++i) {  // seq[0] is '[' or 'O', the last byte the final
        uint8_t b = d.seq[i];
        if (b >= '0' && b <= '9') {
            if (*at < 10000) *at = *at * 10 + (b - '0');
        } else if (b == ';' && at == first) {
            at = second;
        } else {
            *first = -1;  // other parameter bytes (private codes, sub-parameters): unknown
            return;
        }
    }
}

// Modifier bits from a code's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...).
int mods_from_param(int p) { return p >= 2 && p <= 16 ? (p - 1) & 7 : (p <= 1 ? 0 : -1); }

int key_from_final(uint8_t f) {
    switch (f) {
        case 'A': return K_UP;
        case 'B': return K_DOWN;
        case 'C': return K_RIGHT;
        case 'D': return K_LEFT;
        case 'H': return K_HOME;
        case 'F': return K_END;
        case 'E': return K_BEGIN;
        case 'P': return K_F1;
        case 'Q': return K_F1 + 1;
        case 'R': return K_F1 + 2;
        case 'S': return K_F1 + 3;
        default: return K_NONE;
    }
}

int key_from_tilde(int n) {
    switch (n) {
        case 1: case 7: return K_HOME;
        case 2: return K_INS;
        case 3: return K_DEL;
        case 4: case 8: return K_END;
        case 5: return K_PGUP;
        case 6: return K_PGDN;
        case 11: case 12: case 13: case 14: case 15: return K_F1 + (n - 11);
        case 17: case 18: case 19: case 20: case 21: return K_F1 + 5 + (n - 17);
        case 23: case 24: return K_F1 + 10 + (n - 23);
        default: return K_NONE;
    }
}

// A whole CSI code: ESC [ params final. A late one gives nothing but the paste markers.
void finish_csi(KeyDecoder& d, int extra_mods, bool late) {
    uint8_t f = d.seq[d.len - 1];
    int a, b;
    read_params(d, &a, &b);
    if (a < 0) return;
    if (f == '~' && b == 0 && (a == 200 || a == 201)) {
        // A marker is honoured however late it comes: both ends keep keys and text apart.
        if (a == 200) d.paste = PASTE_ON;
        else if (d.paste == PASTE_ON) d.paste = PASTE_NONE;
        return;
    }
    if (late) return;
    if (f == '~' || f == '^' || f == '@') {
        // Editing and function keys by number; xterm gives the modifiers as a
        // second parameter, rxvt in the final byte (^ Ctrl, @ Ctrl and Shift).
        int mods = mods_from_param(b);
        if (f == '^') mods |= MOD_CTRL;
        if (f == '@') mods |= MOD_CTRL | MOD_SHIFT;
        if (mods >= 0) emit_named(d, key_from_tilde(a), mods | extra_mods);
        return;
    }
    if (f == 'Z' && a <= 1 && b == 0) return emit_named(d, K_BTAB, extra_mods);
    if (f >= 'a' && f <= 'd' && a == 0) {  // rxvt's Shift with a cursor key
        static constexpr int ARROWS[] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};
        return emit_named(d, ARROWS[f - 'a'], MOD_SHIFT | extra_mods);
    }
    int key = key_from_final(f);
    // Cursor keys come as ESC [ A or, with modifiers, ESC [ 1 ; m A.
    if (key == K_NONE || (a > 1) || (a == 0 && b != 0)) return;
    int mods = mods_from_param(b);
    if (mods >= 0) emit_named(d, key, mods | extra_mods);
}

// A whole SS3 code: ESC O [params] final. The keypad's characters count only
// when the whole code came together: ESC O from Alt-Shift-O and a key typed
// after it are never a keypad character.
void finish_ss3(KeyDecoder& d, int extra_mods, bool together) {
    uint8_t f = d.seq[d.len - 1];
    int a, b;
    read_params(d, &a, &b);
    if (a < 0) return;
    // Some terminals put the modifier as the only parameter (ESC O 5 P).
    int mods = mods_from_param(b != 0 ? b : a);
    if (mods < 0) return;
    mods |= extra_mods;
    if (f >= 'a' && f <= 'd') {  // rxvt's Ctrl with a cursor key
        static constexpr int ARROWS[] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};
        return emit_named(d, ARROWS[f - 'a'], MOD_CTRL | mods);
    }
    // The keypad in application mode: its characters and Enter.
    static constexpr char KEYPAD[] = "*+,-./0123456789";  // ESC O j to ESC O y
    if (f == 'M' || f == 'X' || (f >= 'j' && f <= 'y')) {
        if (mods != 0 || !together || d.paste != PASTE_NONE) return;
        if (f == 'M') return emit(d, 13);
        if (f == 'X') return emit(d, '=');
        return emit(d, KEYPAD[f - 'j']);
    }
    emit_named(d, key_from_final(f), mods);
}

void keep(KeyDecoder& d, uint8_t b) {
    // A code longer than the buffer is unknown anyway: its middle is not kept.
    if (d.len < sizeof d.seq) {
        d.seq[d.len++] = b;
    } else {
        d.seq[d.len - 1] = b;
        d.seq[1] = 0xFF;  // marks the code as unknown
    }
}

// Back between keys; the paste state and a pending CR stay.
void to_ground(KeyDecoder& d) {
    d.state = GROUND;
    d.stage = 0;
    d.alt = false;
    d.c1 = false;
    d.len = 0;
    d.count = 0;
    d.cp = 0;
    d.need = 0;
}

// Starts reading a code of the given state; introducer is '[' or 'O', or for a
// string control its letter after ESC (0 for its 8-bit form).
void start_code(KeyDecoder& d, uint8_t state, uint8_t introducer, bool alt, bool c1) {
    to_ground(d);
    d.state = state;
    d.alt = alt;
    d.c1 = c1;
    keep(d, introducer);
}

bool is_string_letter(uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }

// The code that ESC and this byte begin, if any: CSI, SS3 or a string control.
bool start_by_letter(KeyDecoder& d, uint8_t b, bool alt) {
    if (b == '[') start_code(d, CSI, b, alt, false);
    else if (b == 'O') start_code(d, SS3, b, alt, false);
    else if (is_string_letter(b)) start_code(d, STRING, b, alt, false);
    else return false;
    return true;
}

// An 8-bit control (0x80-0x9F, a byte or a UTF-8 character): CSI, SS3 and the
// string controls begin their codes; every other one is no key.
void c1_control(KeyDecoder& d, uint32_t c, bool alt) {
    switch (c) {
        case 0x9B: start_code(d, CSI, '[', alt, true); return;
        case 0x8F: start_code(d, SS3, 'O', alt, true); return;
        case 0x90: case 0x98: case 0x9D: case 0x9E: case 0x9F: start_code(d, STRING, 0, alt, true); return;
        default: to_ground(d); return;
    }
}

// The first byte of a UTF-8 character; a byte that cannot start one is dropped.
// The range of the next byte rules out overlong forms, surrogates and code
// points past U+10FFFF, so no character has two spellings.
void start_utf8(KeyDecoder& d, uint8_t b, bool alt) {
    to_ground(d);
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        d.need = 1;
        d.cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        d.need = 2;
        d.cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        d.need = 3;
        d.cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return;
    }
    d.state = UTF8;
    d.alt = alt;
    d.next_lo = lo;
    d.next_hi = hi;
}

void feed_ground(KeyDecoder& d, uint8_t b) {
    if (b == 27) {
        to_ground(d);
        d.state = ESCAPE;
    } else if (b >= 0x80 && b <= 0x9F) {
        // An 8-bit control; in UTF-8 a byte that can only continue a character
        // stands for itself where no character is open.
        c1_control(d, b, false);
    } else if (b >= 0x80 && d.utf8) {
        start_utf8(d, b, false);
    } else {
        emit_byte(d, b);
    }
}

void feed_escape(KeyDecoder& d, uint8_t b) {
    if (b == 27) {
        // ESC ESC: Alt with the code that follows, or ESC pressed more than once
        // within the delay, which is one ESC.
        d.alt = true;
        return;
    }
    if (start_by_letter(d, b, d.alt)) return;
    if (d.alt) {
        emit_esc(d);  // ESC ESC and a key: the ESC, then Alt with the key
        d.alt = false;
    }
    if (b >= 0x20 && b <= 0x2F) {
        to_ground(d);
        d.state = ESC_INTER;
        keep(d, b);
    } else if (b >= 0x80 && b <= 0x9F) {
        c1_control(d, b, true);
    } else if (b >= 0x80 && d.utf8) {
        start_utf8(d, b, true);  // Alt with a character: read it whole, then drop it
    } else {
        to_ground(d);
        emit_alt(d, b);
    }
}

void feed_code(KeyDecoder& d, uint8_t b) {
    bool is_csi = d.state == CSI;
    if (is_csi && d.len == 1 && b == '[') {
        d.state = LINUX_F;
        return;
    }
    if (is_csi && d.len == 1 && b == 'M') {
        // ESC [ M: an X10 mouse report; its three bytes may be anything.
        d.state = MOUSE;
        d.count = 3;
        return;
    }
    if (b >= 0x20 && b <= 0x3F) {
        keep(d, b);
    } else if (b >= 0x40 && b <= 0x7E) {
        keep(d, b);
        bool unknown = d.len >= 2 && d.seq[1] == 0xFF;
        int extra = d.alt ? MOD_ALT : 0;
        if (!unknown) {
            if (is_csi) finish_csi(d, extra, d.stage >= 1);
            else if (d.stage < 2) finish_ss3(d, extra, d.stage == 0);
        }
        to_ground(d);
    } else if (b == 27) {
        // A new code before this one ended: this one is dropped.
        to_ground(d);
        d.state = ESCAPE;
    } else {
        to_ground(d);  // a byte no code holds: the code and the byte are dropped
    }
}

// A byte of a string control. ST is ESC \, byte 0x9C, or in UTF-8 U+009C (a
// 0x9C that continues a character of the string is no ST).
void feed_string(KeyDecoder& d, uint8_t b) {
    bool st = b == 0x9C;
    if (d.utf8) {
        if (b >= 0x80 && b <= 0xBF && d.need > 0) {
            --d.need;
            st = d.cp == 0xC2 && b == 0x9C;
        } else {
            d.need = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
            d.cp = b;  // the character's first byte
        }
    }
    if (b == 7 || st) {
        to_ground(d);
    } else if (b == 27) {
        d.state = STRING_ESC;
    } else if (++d.count >= KEYS_STRING_MAX) {
        to_ground(d);
        d.state = DRAIN;
    }
}

}  // namespace

void keys_start(KeyDecoder& d, bool utf8) {
    d = KeyDecoder{};
    d.utf8 = utf8;
}

void keys_feed(KeyDecoder& d, uint8_t b) {
    bool cr = d.cr;
    d.cr = false;
    switch (d.state) {
        case GROUND:
            if (d.paste == PASTE_LOST) {
                // The first byte after a lost paste: the rest of it, or a key
                // pressed to wake the keyboard. Its whole burst is dropped.
                d.paste = PASTE_NONE;
                d.state = DRAIN;
                return;
            }
            if (cr && b == 10) return;  // CR LF together: one Enter
            feed_ground(d, b);
            return;
        case ESCAPE:
            feed_escape(d, b);
            return;
        case CSI:
        case SS3:
            feed_code(d, b);
            return;
        case LINUX_F: {
            int extra = d.alt ? MOD_ALT : 0;
            bool late = d.stage >= 1;
            to_ground(d);
            if (b >= 'A' && b <= 'E') {
                if (!late) emit_named(d, K_F1 + (b - 'A'), extra);
            } else if (b == 27) {
                d.state = ESCAPE;
            }
            return;
        }
        case UTF8:
            if (b < d.next_lo || b > d.next_hi) {
                // The character broke off: drop it and take this byte afresh.
                to_ground(d);
                keys_feed(d, b);
                return;
            }
            d.next_lo = 0x80;
            d.next_hi = 0xBF;
            d.cp = (d.cp << 6) | (b & 0x3F);
            if (--d.need > 0) return;
            {
                bool alt = d.alt;
                uint32_t cp = d.cp;
                to_ground(d);
                if (cp <= 0x9F) return c1_control(d, cp, alt);
                if (alt) return;
                int code = term_cp437_from_unicode(cp);
                if (code >= 0) emit_byte(d, static_cast<uint8_t>(code));
            }
            return;
        case ESC_INTER:
            if (b >= 0x20 && b <= 0x2F) {
                keep(d, b);
            } else if (b == 27) {
                to_ground(d);
                d.state = ESCAPE;
            } else {
                to_ground(d);  // its final byte, or a byte that breaks it: either way nothing
            }
            return;
        case MOUSE:
            if (--d.count == 0) to_ground(d);
            return;
        case STRING:
            feed_string(d, b);
            return;
        case STRING_ESC:
            // ESC \ ends the string; ESC and the start of another code end it and begin that one.
            to_ground(d);
            if (b == 27) d.state = ESCAPE;
            else if (b != '\\') start_by_letter(d, b, false);
            return;
        case DRAIN:
            return;
    }
}

int keys_wait_ms(const KeyDecoder& d) {
    switch (d.state) {
        case GROUND:
            if (d.cr) return 0;
            return d.paste == PASTE_ON ? KEYS_PASTE_LOST_MS : -1;
        case ESCAPE: return KEYS_ESC_DELAY_MS;
        case CSI:
        case LINUX_F: return d.stage == 0 ? KEYS_SPLIT_MS : KEYS_CODE_MS;
        case SS3: return d.stage == 0 ? 0 : d.stage == 1 ? KEYS_SPLIT_MS : KEYS_CODE_MS;
        case ESC_INTER: return 0;
        case STRING: return d.stage == 0 ? KEYS_SPLIT_MS : KEYS_STRING_MS;
        case STRING_ESC: return KEYS_STRING_MS;
        case DRAIN: return KEYS_DRAIN_MS;
        default: return KEYS_CODE_MS;  // UTF8, MOUSE
    }
}

void keys_settle(KeyDecoder& d) {
    switch (d.state) {
        case GROUND:
            if (d.cr) d.cr = false;
            else if (d.paste == PASTE_ON) d.paste = PASTE_LOST;
            return;
        case ESCAPE:
            // A lone ESC, or ESC pressed twice within the delay: one ESC either way.
            to_ground(d);
            emit_esc(d);
            return;
        case CSI:
        case LINUX_F:
            if (d.stage == 0) d.stage = 1;  // late: read on to the final byte, which gives nothing
            else to_ground(d);
            return;
        case SS3:
            if (d.stage < 2) {
                // ESC O with nothing after it is Alt with O; a byte that comes
                // later still ends the code and gives nothing.
                if (++d.stage == 2 && d.len == 1 && !d.alt && !d.c1) emit_alt(d, 'O');
                return;
            }
            to_ground(d);
            return;
        case ESC_INTER: {
            // ESC and one intermediate byte on its own is Alt with that key.
            bool alt_key = d.len == 1 && !d.alt;
            uint8_t b = d.seq[0];
            to_ground(d);
            if (alt_key) emit_alt(d, b);
            return;
        }
        case STRING:
            if (d.stage == 0) {
                // ESC P or ESC X with nothing after it is Alt with that letter;
                // the string still runs on until its wait is over.
                d.stage = 1;
                if (d.count == 0 && !d.c1 && !d.alt) emit_alt(d, d.seq[0]);
                return;
            }
            to_ground(d);
            return;
        default:  // UTF8, MOUSE, STRING_ESC, DRAIN
            to_ground(d);
            return;
    }
}

int keys_next(KeyDecoder& d) {
    if (d.out_count == 0) return -1;
    int k = d.out[0];
    for (int i = 1; i < d.out_count; ++i) d.out[i - 1] = d.out[i];
    --d.out_count;
    return k;
}
