#include "console/keys.h"

#include "console/cp437.h"

// Key decoding. A key press arrives as one byte, a UTF-8 character, or an
// escape code: ESC [ (CSI) or ESC O (SS3), parameter bytes 0x30-0x3F,
// intermediate bytes 0x20-0x2F and one final byte 0x40-0x7E, optionally after
// an extra ESC when Alt is held. The grammar finds where every code ends, so a
// code the program does not know is dropped whole, whatever the terminal type.
// The newer keyboard protocols name a key by its character code: CSI code ;
// mods u, and CSI 27 ; mods ; code ~; both are read as the key they name.
//
// What a terminal sends that is not a key press is read whole the same way and
// gives nothing: CSI and SS3 also in their 8-bit form (U+009B and U+008F in
// UTF-8, and the bytes 0x9B and 0x8F wherever they are part of no character), the
// string controls OSC, DCS, APC, PM and SOS up to BEL or ST or their time
// bound, the X10 mouse report (ESC [ M and three items, each a byte or a
// UTF-8 character), key releases, cursor position reports, and escape
// sequences with intermediate bytes. A code whose rest comes late is still
// read to its end, so its final byte never becomes a key of its own.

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
    DRAIN,       // a string control went past its bound: its rest is dropped (see stalled)
};

// Where the decoder is with respect to bracketed paste.
enum PasteState : uint8_t {
    PASTE_NONE,
    PASTE_ON,    // between the start and end codes: bytes are pasted text, never keys
    PASTE_TAIL,  // right after an end code: what comes within KEYS_BURST_MS of it is still the paste's
};

// The form an 8-bit control came in (KeyDecoder::c1, and the form of a paste's start code).
enum C1Form : uint8_t {
    C1_NONE,  // ESC and its letter
    C1_BYTE,  // a byte 0x80-0x9F that is part of no character
    C1_CHAR,  // the character U+0080-U+009F in UTF-8
};

// A stream that stopped short of its end: what arrives next is its, unless it is one key press alone.
enum Stalled : uint8_t {
    STALL_NONE,
    STALL_PASTE,   // a paste with no byte for KEYS_PASTE_STALL_MS: an arrival of text goes on with it
    STALL_STRING,  // a string control past its bound (state DRAIN): its rest is dropped
};

// The end code of a paste after its introducer (ESC [, the byte 0x9B or U+009B), the one control a paste holds.
constexpr uint8_t PASTE_END_TAIL[] = {'2', '0', '1', '~'};
constexpr uint8_t PASTE_END_TAIL_LEN = sizeof PASTE_END_TAIL;

// Named keys before the PC code is chosen.
enum NamedKey { K_NONE, K_UP, K_DOWN, K_LEFT, K_RIGHT, K_HOME, K_END, K_PGUP, K_PGDN, K_INS, K_DEL, K_BEGIN, K_BTAB,
                K_F1 };  // K_F1 + n - 1 is Fn, up to F12

constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;
// The lock keys' bits of a modifier parameter, which change no key.
constexpr int MOD_LOCKS = 64 | 128;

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
// KEYS_NEUTRAL instead, so a digit or a letter outside G-W, in either case,
// always comes from that key itself, and the key still ends a pause.
bool second_code_allowed(int scan) {
    if (scan >= '0' && scan <= '9') return false;
    if ((scan >= 'A' && scan <= 'Z') || (scan >= 'a' && scan <= 'z'))
        return (scan >= 'G' && scan <= 'S') || (scan >= 's' && scan <= 'w');
    return true;
}

// Every key goes out here, the one place that knows a paste: inside one
// (and in the burst after its end code) only its characters go out.
void emit(KeyDecoder& d, Key k) {
    if (d.paste != PASTE_NONE && k.kind != KEY_PASTED) return;
    if (d.out_count < sizeof d.out / sizeof d.out[0]) d.out[d.out_count++] = k;
}

void emit_char(KeyDecoder& d, int code, int mods = 0) {
    emit(d, Key{KEY_CHAR, static_cast<uint8_t>(code), static_cast<uint8_t>(mods)});
}

void emit_pasted(KeyDecoder& d, int code) { emit(d, Key{KEY_PASTED, static_cast<uint8_t>(code), 0}); }

// A special key: its own PC code, or the neutral one where its own could be an answer.
void emit_ext(KeyDecoder& d, int scan, int mods = 0) {
    int code = scan > 0 && scan < 256 && second_code_allowed(scan) ? scan : KEYS_NEUTRAL;
    emit(d, Key{KEY_SPECIAL, static_cast<uint8_t>(code), static_cast<uint8_t>(mods & 0xFF)});
}

// The ESC key.
void emit_esc(KeyDecoder& d) { emit_char(d, 27); }

// One byte outside any code, typed: a control byte is Ctrl with its key.
void emit_byte(KeyDecoder& d, uint8_t b) {
    switch (b) {
        case 13:
            d.cr = true;
            emit_char(d, 13);
            return;
        case 10: emit_char(d, 13); return;
        case 8:
        case 127: emit_char(d, 8); return;
        case 9:
        case 27: emit_char(d, b); return;
        case 12: emit(d, Key{KEY_REPAINT, 0, 0}); return;
        // A NUL (Ctrl-@) is the PC's extended key 3, so that a lone 0 never
        // stands for the first half of another key.
        case 0: emit_ext(d, 3, MOD_CTRL); return;
        default: emit_char(d, b, b < 32 ? MOD_CTRL : 0); return;
    }
}

// A named key with its modifiers, as a PC key; the PC has no code for two
// modifiers at once, so such a key gives the neutral one.
void emit_named(KeyDecoder& d, int key, int mods) {
    if (key == K_NONE) return;
    mods &= ~MOD_LOCKS;
    if (key >= K_F1) {
        int n = key - K_F1;  // 0-11
        static constexpr int BASE[4][2] = {{59, 133}, {84, 135}, {94, 137}, {104, 139}};
        int row;
        switch (mods) {
            case 0: row = 0; break;
            case MOD_SHIFT: row = 1; break;
            case MOD_CTRL: row = 2; break;
            case MOD_ALT: row = 3; break;
            default: return emit_ext(d, KEYS_NEUTRAL, mods);
        }
        emit_ext(d, n < 10 ? BASE[row][0] + n : BASE[row][1] + (n - 10), mods);
        return;
    }
    const PcCodes& c = NAV_CODES[key];
    switch (mods) {
        case 0:
        case MOD_SHIFT: emit_ext(d, c.plain, mods); return;
        case MOD_CTRL: emit_ext(d, c.ctrl, mods); return;
        case MOD_ALT: emit_ext(d, c.alt, mods); return;
        default: emit_ext(d, KEYS_NEUTRAL, mods); return;
    }
}

// ESC and one more byte (Alt with that key), as a PC key: letters, digits,
// '-' and '=' have their own codes, every other key the neutral one.
void emit_alt(KeyDecoder& d, uint32_t b) {
    if (b >= 'a' && b <= 'z') return emit_ext(d, ALT_LETTER[b - 'a'], MOD_ALT);
    if (b >= 'A' && b <= 'Z') return emit_ext(d, ALT_LETTER[b - 'A'], MOD_ALT);
    if (b >= '1' && b <= '9') return emit_ext(d, 120 + static_cast<int>(b - '1'), MOD_ALT);
    if (b == '0') return emit_ext(d, 129, MOD_ALT);
    if (b == '-') return emit_ext(d, 130, MOD_ALT);
    if (b == '=') return emit_ext(d, 131, MOD_ALT);
    emit_ext(d, KEYS_NEUTRAL, MOD_ALT);
}

// A code's parameters: up to four, each with up to three sub-parameters
// (separated by ':'); a missing one is 0.
struct Params {
    int v[4][3];
    int n;         // how many parameters were given
    bool unknown;  // a private marker, an intermediate byte or too many parameters
};

Params read_params(const KeyDecoder& d) {
    Params p{};
    int at = 0, sub = 0;
    for (int i = 1; i + 1 < d.len; ++i) {  // seq[0] is '[' or 'O', the last byte the final
        uint8_t b = d.seq[i];
        if (b >= '0' && b <= '9') {
            if (p.n == 0) p.n = 1;
            int& v = p.v[at][sub];
            if (v < 100000) v = v * 10 + (b - '0');
        } else if (b == ';' && at < 3) {
            if (p.n == 0) p.n = 1;
            ++at;
            sub = 0;
            p.n = at + 1;
        } else if (b == ':' && sub < 2) {
            if (p.n == 0) p.n = 1;
            ++sub;
        } else {
            p.unknown = true;  // private codes, intermediates: no key
            return p;
        }
    }
    return p;
}

// Modifier bits from a code's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4,
// and for the other modifiers and the lock keys higher bits.
int mods_from_param(int p) { return p <= 1 ? 0 : p - 1; }

// A key named by its character code with modifiers (the newer protocols);
// shifted is the character Shift makes of it when the terminal says so, else 0.
void emit_by_code(KeyDecoder& d, int code, int shifted, int mods) {
    mods &= ~MOD_LOCKS;
    int plain_mods = mods & ~MOD_SHIFT;
    if (code >= 57344 && code <= 63743) {
        // The functional keys of the private use area.
        if (code >= 57399 && code <= 57416) {  // the keypad's characters and Enter
            static constexpr char KEYPAD[] = "0123456789./*-+\r=,";
            if (mods != 0) return emit_ext(d, KEYS_NEUTRAL, mods);
            char c = KEYPAD[code - 57399];
            return emit_byte(d, static_cast<uint8_t>(c));
        }
        if (code >= 57417 && code <= 57427) {  // the keypad's cursor and editing keys
            static constexpr int KP_KEYS[] = {K_LEFT, K_RIGHT, K_UP,  K_DOWN, K_PGUP, K_PGDN,
                                              K_HOME, K_END,   K_INS, K_DEL,  K_BEGIN};
            return emit_named(d, KP_KEYS[code - 57417], mods);
        }
        // A modifier or lock key pressed alone is no key, as on the PC.
        if ((code >= 57441 && code <= 57454) || (code >= 57358 && code <= 57360)) return;
        return emit_ext(d, KEYS_NEUTRAL, mods);  // F13-F35, media keys, Print, Pause, Menu
    }
    switch (code) {
        case 27: return emit_char(d, 27);  // ESC is ESC whatever is held with it, as terminals send it
        case 13:
            if (plain_mods & ~MOD_CTRL) return emit_ext(d, KEYS_NEUTRAL, mods);
            return emit_byte(d, 13);
        case 9:
            if (mods == 0) return emit_byte(d, 9);
            return mods == MOD_SHIFT ? emit_named(d, K_BTAB, 0) : emit_ext(d, KEYS_NEUTRAL, mods);
        case 8:
        case 127:
            if (plain_mods & ~MOD_CTRL) return emit_ext(d, KEYS_NEUTRAL, mods);
            return emit_byte(d, 8);
        default: break;
    }
    if (code < 32 || (code >= 127 && code < 160) || code > 0x10FFFF) return;
    if (mods == 0 || mods == MOD_SHIFT) {
        int c = code;
        if (mods == MOD_SHIFT) {
            if (shifted > 0)
                c = shifted;
            else if (code >= 'a' && code <= 'z')
                c = code - 'a' + 'A';
            else if (!(code >= 'A' && code <= 'Z'))
                return emit_ext(d, KEYS_NEUTRAL, mods);  // its shifted character is unknown
        }
        if (c < 128) return emit_byte(d, static_cast<uint8_t>(c));
        int cp = term_cp437_from_unicode(static_cast<char32_t>(c));
        if (cp >= 0) emit_byte(d, static_cast<uint8_t>(cp));
        return;
    }
    if (plain_mods == MOD_CTRL) {
        // Ctrl with a letter or one of @ [ \ ] ^ _ and space is the control byte terminals send for it.
        int u = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
        if ((u >= '@' && u <= '_') || u == ' ') return emit_byte(d, static_cast<uint8_t>(u & 0x1F));
        return emit_ext(d, KEYS_NEUTRAL, mods);
    }
    if (mods == MOD_ALT && code < 128) return emit_alt(d, static_cast<uint32_t>(code));
    emit_ext(d, KEYS_NEUTRAL, mods);
}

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

// The numbers rxvt gives Shift with F3 to F10 (where others have F13 to F20).
int shifted_key_from_tilde(int n) {
    switch (n) {
        case 25:
        case 26: return K_F1 + 2 + (n - 25);
        case 28:
        case 29: return K_F1 + 4 + (n - 28);
        case 31:
        case 32:
        case 33:
        case 34: return K_F1 + 6 + (n - 31);
        default: return K_NONE;
    }
}

// A whole CSI code: ESC [ params final. A late one gives nothing but the paste markers.
void finish_csi(KeyDecoder& d, int extra_mods, bool late) {
    uint8_t f = d.seq[d.len - 1];
    Params p = read_params(d);
    if (p.unknown) return;
    int a = p.v[0][0], b = p.v[1][0];
    if (f == '~' && p.n == 1 && (a == 200 || a == 201)) {
        // A start marker is honoured however late it comes; an end marker here
        // (outside a paste, or after a lost one) is nothing.
        if (a == 200) {
            d.paste = PASTE_ON;
            d.paste_form = d.c1;
        }
        return;
    }
    if (late) return;
    if (p.v[1][1] == 3) return;  // a key's release (the kitty protocol's event type 3)
    if (f == 'u') {
        // CSI code[:shifted] ; mods[:event] ; text: a key by its character code.
        int shifted = p.v[0][1] > 0 ? p.v[0][1] : p.n >= 3 ? p.v[2][0] : 0;
        return emit_by_code(d, a, shifted, mods_from_param(b) | extra_mods);
    }
    if (f == '~' && a == 27 && p.n >= 3) {
        // CSI 27 ; mods ; code ~ (modifyOtherKeys): the code is the character with Shift applied.
        int code = p.v[2][0];
        return emit_by_code(d, code, code, mods_from_param(b) | extra_mods);
    }
    if (f == '~' || f == '^' || f == '@' || f == '$') {
        // Editing and function keys by number; xterm gives the modifiers as a
        // second parameter, rxvt in the final byte (^ Ctrl, @ Ctrl and Shift, $ Shift).
        int mods = mods_from_param(b) | extra_mods;
        if (f == '^') mods |= MOD_CTRL;
        if (f == '@') mods |= MOD_CTRL | MOD_SHIFT;
        if (f == '$') mods |= MOD_SHIFT;
        int key = key_from_tilde(a);
        if (key == K_NONE && (key = shifted_key_from_tilde(a)) != K_NONE) mods |= MOD_SHIFT;
        if (p.n <= 2) emit_named(d, key, mods);
        return;
    }
    if (f == 'Z' && a <= 1 && p.n <= 2) return emit_named(d, K_BTAB, mods_from_param(b) | extra_mods);
    if (f >= 'a' && f <= 'd' && p.n == 0) {  // rxvt's Shift with a cursor key
        static constexpr int ARROWS[] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};
        return emit_named(d, ARROWS[f - 'a'], MOD_SHIFT | extra_mods);
    }
    int key = key_from_final(f);
    // Cursor keys come as ESC [ A or, with modifiers, ESC [ 1 ; m A.
    if (key == K_NONE || p.n > 2 || a > 1 || (a == 0 && b != 0)) return;
    // ESC [ row ; col R is a cursor position report, which no key sends: F3
    // is ESC [ R, or ESC [ 1 ; m R with a modifier (m 2 or more).
    if (f == 'R' && p.n == 2 && b < 2) return;
    emit_named(d, key, mods_from_param(b) | extra_mods);
}

// A whole SS3 code: ESC O [params] final. The keypad's characters count only
// when the whole code came together: ESC O from Alt-Shift-O and a key typed
// after it are never a keypad character.
void finish_ss3(KeyDecoder& d, int extra_mods, bool together) {
    uint8_t f = d.seq[d.len - 1];
    Params p = read_params(d);
    if (p.unknown) return;
    // Some terminals put the modifier as the only parameter (ESC O 5 P).
    int mods = mods_from_param(p.n >= 2 ? p.v[1][0] : p.v[0][0]) | extra_mods;
    if (f >= 'a' && f <= 'd') {  // rxvt's Ctrl with a cursor key
        static constexpr int ARROWS[] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};
        return emit_named(d, ARROWS[f - 'a'], MOD_CTRL | mods);
    }
    // The keypad in application mode: its characters and Enter.
    static constexpr char KEYPAD[] = "*+,-./0123456789";  // ESC O j to ESC O y
    if (f == 'M' || f == 'X' || (f >= 'j' && f <= 'y')) {
        if (!together) return;
        if ((mods & ~MOD_LOCKS) != 0) return emit_ext(d, KEYS_NEUTRAL, mods);
        if (f == 'M') return emit_char(d, 13);
        if (f == 'X') return emit_char(d, '=');
        return emit_char(d, KEYPAD[f - 'j']);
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
    d.waits = 0;
    d.alt = false;
    d.c1 = C1_NONE;
    d.bracket_key = false;
    d.foreign = false;
    d.mouse_lead = false;
    d.len = 0;
    d.count = 0;
    d.cp = 0;
    d.need = 0;
}

// Starts reading a code of the given state; introducer is '[' or 'O', or for a
// string control its letter after ESC (0 for its 8-bit form).
void start_code(KeyDecoder& d, uint8_t state, uint8_t introducer, bool alt, uint8_t c1) {
    to_ground(d);
    d.state = state;
    d.alt = alt;
    d.c1 = c1;
    keep(d, introducer);
    if (state == STRING) d.string_ms = d.stream_ms = d.last_ms;
}

bool is_string_letter(uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }

// The code that ESC and this byte begin, if any: CSI, SS3 or a string control.
bool start_by_letter(KeyDecoder& d, uint8_t b, bool alt) {
    if (b == '[') start_code(d, CSI, b, alt, C1_NONE);
    else if (b == 'O') start_code(d, SS3, b, alt, C1_NONE);
    else if (is_string_letter(b)) start_code(d, STRING, b, alt, C1_NONE);
    else return false;
    return true;
}

// An 8-bit control (U+0080-U+009F, or a byte 0x80-0x9F that is no character
// here; form says which): CSI, SS3 and the string controls begin their codes;
// every other one is no key.
void c1_control(KeyDecoder& d, uint32_t c, bool alt, uint8_t form) {
    switch (c) {
        case 0x9B: start_code(d, CSI, '[', alt, form); return;
        case 0x8F: start_code(d, SS3, 'O', alt, form); return;
        case 0x90: case 0x98: case 0x9D: case 0x9E: case 0x9F: start_code(d, STRING, 0, alt, form); return;
        default: to_ground(d); return;
    }
}

// Without UTF-8: what byte b (0x80-0xFF) is in the locale (KEYS_HIGH_*, or its code page 437 code).
int locale_byte(const KeyDecoder& d, uint8_t b) { return d.high[b - 0x80]; }

// Whether a byte 0x80-0x9F read on its own (continuing no character) is the 8-bit control it names.
bool lone_c1(const KeyDecoder& d, uint8_t b) {
    return b >= 0x80 && b <= 0x9F && (d.utf8 || locale_byte(d, b) == KEYS_HIGH_NONE);
}

// The first byte of a UTF-8 character; false for a byte that cannot start one.
// The range of the next byte rules out overlong forms, surrogates and code
// points past U+10FFFF, so no character has two spellings. Under a locale that
// is not UTF-8 and has no character at that byte, the character is read whole
// all the same (foreign) and is a special key, unless it is one of
// U+0080-U+009F, which no key types.
bool start_utf8(KeyDecoder& d, uint8_t b, bool alt, bool foreign) {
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
        return false;
    }
    d.state = UTF8;
    d.alt = alt;
    d.foreign = foreign;
    d.next_lo = lo;
    d.next_hi = hi;
    return true;
}

enum Utf8Step { UTF8_BROKEN, UTF8_MORE, UTF8_DONE };

// One more byte of the UTF-8 character being read (its code point in d.cp once done).
Utf8Step utf8_continue(KeyDecoder& d, uint8_t b) {
    if (b < d.next_lo || b > d.next_hi) return UTF8_BROKEN;
    d.next_lo = 0x80;
    d.next_hi = 0xBF;
    d.cp = (d.cp << 6) | (b & 0x3F);
    return --d.need > 0 ? UTF8_MORE : UTF8_DONE;
}

// A character of the locale typed (its code page 437 code, or KEYS_HIGH_FOREIGN).
void emit_locale_char(KeyDecoder& d, int code, bool alt) {
    if (code < 0x80 || alt) return emit_ext(d, KEYS_NEUTRAL);  // no code page 437 code, or Alt with it
    emit_byte(d, static_cast<uint8_t>(code));
}

// A byte 0x80-0xFF between keys (alt: after ESC). Under UTF-8 it starts a
// character, or (0x80-0x9F continuing none) is the 8-bit control it names.
// Otherwise the locale says what it is: a character, or none, and then a
// UTF-8 character typed on a terminal that sends UTF-8 under a locale that is
// not, or the 8-bit control it names.
void feed_high(KeyDecoder& d, uint8_t b, bool alt) {
    if (d.utf8) {
        if (start_utf8(d, b, alt, false)) return;
    } else {
        int code = locale_byte(d, b);
        if (code != KEYS_HIGH_NONE) {
            to_ground(d);
            return emit_locale_char(d, code, alt);
        }
        if (start_utf8(d, b, alt, true)) return;
    }
    if (lone_c1(d, b)) return c1_control(d, b, alt, C1_BYTE);
    // A byte that is part of no character here: a key the code page lacks, except a stray continuation byte.
    to_ground(d);
    if (!d.utf8) emit_ext(d, KEYS_NEUTRAL);
}

void feed_ground(KeyDecoder& d, uint8_t b) {
    if (b == 27) {
        to_ground(d);
        d.state = ESCAPE;
    } else if (b < 0x80) {
        emit_byte(d, b);
    } else {
        feed_high(d, b, false);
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
    } else if (b < 0x80) {
        to_ground(d);
        emit_alt(d, b);
    } else {
        feed_high(d, b, true);  // Alt with a character, read whole, or an 8-bit control
    }
}

// Whether a final byte ends a code some key sends (cursor, editing and
// function keys, the newer protocols' keys).
bool key_final(uint8_t b) {
    return (b >= 'A' && b <= 'H') || (b >= 'P' && b <= 'S') || b == 'Z' || (b >= 'a' && b <= 'd') || b == 'u' ||
           b == '~' || b == '^' || b == '@';
}

// After Alt-[ (ESC [ alone): the bytes kept after the [ were typed, not a late code's rest.
void type_after_bracket(KeyDecoder& d) {
    uint8_t typed[sizeof d.seq];
    uint8_t n = d.len > 0 ? d.len - 1 : 0;
    for (uint8_t i = 0; i < n; ++i) typed[i] = d.seq[i + 1];
    to_ground(d);
    for (uint8_t i = 0; i < n; ++i) feed_ground(d, typed[i]);
}

void feed_code(KeyDecoder& d, uint8_t b) {
    bool is_csi = d.state == CSI;
    if (d.bracket_key && !(b >= 0x20 && b <= 0x3F) && !(b >= 0x40 && b <= 0x7E && key_final(b))) {
        // After Alt-[, a byte that ends no key's code shows that what was kept
        // was typed (a final byte that does ends a late code, below).
        type_after_bracket(d);
        feed_ground(d, b);
        return;
    }
    if (is_csi && d.len == 1 && b == '[') {
        d.state = LINUX_F;
        return;
    }
    if (is_csi && d.len == 1 && b == 'M') {
        // ESC [ M: an X10 mouse report; its three items may be anything.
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
            if (is_csi)
                finish_csi(d, extra, d.waits >= 1);
            else if (d.waits < 2)
                finish_ss3(d, extra, d.waits == 0);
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

// ESC [ digits $ with nothing after it at once: rxvt's Shift with an editing
// or function key (a reply such as ESC [ 4 ; 2 $ y comes whole).
bool rxvt_dollar(const KeyDecoder& d) {
    if (d.state != CSI || d.waits != 0 || d.len < 3 || d.seq[d.len - 1] != '$') return false;
    for (int i = 1; i + 1 < d.len; ++i)
        if (d.seq[i] < '0' || d.seq[i] > '9') return false;
    return true;
}

// A byte of a string control. ST is ESC \, byte 0x9C, or in UTF-8 U+009C (a
// 0x9C that continues a character of the string is no ST).
void feed_string(KeyDecoder& d, uint8_t b) {
    if (d.gap_ms < KEYS_TYPING_MS) d.stream_ms = d.last_ms;  // closer than a person types: the string streams
    bool st = b == 0x9C && (d.utf8 || locale_byte(d, b) == KEYS_HIGH_NONE);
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
    } else if (d.count < 0xFFFF) {
        ++d.count;
    }
}

// How long a string control may still run, from the last byte.
int string_left(const KeyDecoder& d) {
    int64_t left = d.string_ms + KEYS_STRING_MS - d.last_ms;
    return left < 0 ? 0 : static_cast<int>(left);
}

// A string control at its bound: it is over, and what arrives next is dropped until a key press arrives alone.
void end_string_at_bound(KeyDecoder& d) {
    to_ground(d);
    d.state = DRAIN;
    d.stalled = STALL_STRING;
    d.holding = false;
}

// A byte of a paste's text: characters are pasted, controls (C0, C1, DEL) dropped.
void paste_text(KeyDecoder& d, uint8_t b) {
    if (d.state == UTF8) {
        Utf8Step step = utf8_continue(d, b);
        if (step == UTF8_MORE) return;
        if (step == UTF8_DONE) {
            uint32_t cp = d.cp;
            bool foreign = d.foreign;
            to_ground(d);
            if (cp == 0x9B && d.paste_form == C1_CHAR) {  // U+009B: the 8-bit CSI the paste began with
                d.end_match = 2;
                return;
            }
            if (foreign || cp <= 0x9F) return;
            int code = term_cp437_from_unicode(cp);
            if (code >= 32) emit_pasted(d, code);
            return;
        }
        to_ground(d);  // the character broke off: this byte is taken afresh
    }
    if (b < 0x80) {
        if (b >= 32 && b != 127) emit_pasted(d, b);  // line ends and controls are dropped
        return;
    }
    if (!d.utf8) {
        int code = locale_byte(d, b);
        if (code >= 32) return emit_pasted(d, code);
        if (code == KEYS_HIGH_FOREIGN) return;  // a character the code page lacks
    }
    if (start_utf8(d, b, false, !d.utf8)) return;
    if (b == 0x9B && d.paste_form == C1_BYTE && lone_c1(d, b)) d.end_match = 2;  // the paste's 8-bit CSI
}

// A byte inside a paste: only the end code, in the form the paste's start code
// came in, is a control; everything else, ESC sequences, 8-bit controls and end
// codes of another form included, is the paste's text (the controls dropped).
void feed_paste(KeyDecoder& d, uint8_t b) {
    if (d.end_match == 1) {
        d.end_match = 0;
        if (b == '[') {
            d.end_match = 2;
            return;
        }
    } else if (d.end_match >= 2) {
        // Right after an end code, a start code begins the next paste at once
        // (its 200 in place of 201): the text goes on as a paste.
        bool start = d.paste == PASTE_TAIL && d.end_match == 4 && b == '0';
        if (b == PASTE_END_TAIL[d.end_match - 2] || start) {
            if (start) d.restart = true;
            if (++d.end_match - 2 == PASTE_END_TAIL_LEN) {
                d.end_match = 0;
                d.paste = d.restart ? PASTE_ON : PASTE_TAIL;
                d.restart = false;
            }
            return;
        }
        // Not the end code after all: what was read of it is text, its introducer a control.
        uint8_t n = d.end_match - 2;
        bool bracket = d.paste_form == C1_NONE;
        bool restart = d.restart;
        d.restart = false;
        d.end_match = 0;
        if (bracket) paste_text(d, '[');
        for (uint8_t i = 0; i < n; ++i) paste_text(d, i == 2 && restart ? '0' : PASTE_END_TAIL[i]);
    }
    if (b == 27 && d.paste_form == C1_NONE) {  // ESC may begin the end code of a paste begun with ESC [
        if (d.state == UTF8) to_ground(d);  // a character cut by the ESC
        d.end_match = 1;
        return;
    }
    paste_text(d, b);
}

// How long a held arrival waits for more bytes: after a string's bound, no
// longer than a person's keys are apart (so steady typing is each key alone).
int hold_wait(const KeyDecoder& d) { return d.stalled == STALL_STRING ? KEYS_TYPING_MS : KEYS_ALONE_MS; }

// The held arrival after a stalled stream: when it is one key press alone,
// the stream is over and the key is given; otherwise the arrival is the
// stream's. Either way nothing is held any more.
void settle_arrival(KeyDecoder& d) {
    KeyDecoder k = d;
    k.stalled = STALL_NONE;
    k.holding = false;
    k.paste = PASTE_NONE;
    k.end_match = 0;
    k.cr = false;
    k.out_count = 0;
    to_ground(k);
    // One key alone: no byte comes after the one that gave it.
    bool alone = true;
    for (uint8_t i = 0; i < d.held_len && alone; ++i) {
        alone = k.out_count == 0;
        keys_feed(k, d.held[i], d.last_ms);
    }
    for (int i = 0; i < 8 && keys_wait_ms(k) >= 0; ++i) keys_settle(k);
    bool one_key = alone && k.state == GROUND && k.paste == PASTE_NONE && k.out_count == 1 &&
                   k.out[0].kind != KEY_PASTED;
    d.holding = false;
    if (d.stalled == STALL_STRING) {
        // A string's rest: a key press alone is typing only once nothing has streamed for a while.
        if (!one_key) d.stream_ms = d.last_ms;
        if (d.held_ms - d.stream_ms < KEYS_STREAM_QUIET_MS) one_key = false;
    }
    if (one_key) {
        d.stalled = STALL_NONE;
        d.paste = PASTE_NONE;
        d.end_match = 0;
        to_ground(d);
        emit(d, k.out[0]);
        return;
    }
    if (d.stalled == STALL_PASTE) {
        // The paste goes on: the arrival is its text.
        d.stalled = STALL_NONE;
        for (uint8_t i = 0; i < d.held_len; ++i) feed_paste(d, d.held[i]);
    }
    d.held_len = 0;
}

// A byte after a stream stalled: held while it may be one key press arriving alone.
void feed_stalled(KeyDecoder& d, uint8_t b, int64_t gap) {
    if (d.stalled == STALL_STRING) {
        // The string's own end (BEL or ST) ends what is dropped of it. Under
        // UTF-8 a byte 0x9C is ST after an ASCII byte or as U+009C, never when
        // it may continue a character (a missed ST only drops more).
        bool st = b == 0x9C && (d.utf8 ? d.cp < 0x80 || d.cp == 0xC2 : locale_byte(d, b) == KEYS_HIGH_NONE);
        bool end = b == 7 || (b == '\\' && d.cp == 27) || st;
        d.cp = b;
        if (end) {
            d.stalled = STALL_NONE;
            d.holding = false;
            d.held_len = 0;
            to_ground(d);
            return;
        }
    }
    if (!d.holding && gap < (d.stalled == STALL_STRING ? KEYS_TYPING_MS : KEYS_BURST_MS)) {
        // The stream goes on without a pause: a string's rest is dropped.
        if (d.stalled == STALL_PASTE) {
            d.stalled = STALL_NONE;
            feed_paste(d, b);
        } else {
            d.stream_ms = d.last_ms;
        }
        return;
    }
    if (!d.holding) {
        d.holding = true;
        d.held_len = 0;
        d.held_ms = d.last_ms;
    }
    if (d.held_len < KEYS_ARRIVAL_MAX) {
        d.held[d.held_len++] = b;
        return;
    }
    // Too long for one key press: the stream's, and so is this byte.
    uint8_t stalled = d.stalled;
    d.held_len = KEYS_ARRIVAL_MAX;
    d.holding = false;
    d.stream_ms = d.last_ms;
    if (stalled == STALL_PASTE) {
        d.stalled = STALL_NONE;
        for (uint8_t i = 0; i < d.held_len; ++i) feed_paste(d, d.held[i]);
        feed_paste(d, b);
    }
    d.held_len = 0;
}

// The rules of each state of the decoder, side by side: what a byte does
// there (feed), how long the state waits for the next byte (wait: -1 for no
// limit, counted from the last byte), and what the end of that wait does
// (settle). A paste, a stalled stream and a held arrival come before any
// state (keys_feed, keys_wait_ms, keys_settle).

// GROUND: between keys. Its only wait is the one after a CR, for an LF read with it.
void ground_feed(KeyDecoder& d, uint8_t b) { feed_ground(d, b); }
int ground_wait(const KeyDecoder& d) { return d.cr ? 0 : -1; }
void ground_settle(KeyDecoder& d) { d.cr = false; }

// ESCAPE: after ESC. With nothing after it within the delay it is the ESC key
// (ESC pressed twice within the delay is one ESC either way). While a line is
// edited the delay is as long as a code's split may be.
void escape_feed(KeyDecoder& d, uint8_t b) { feed_escape(d, b); }
int escape_wait(const KeyDecoder& d) { return d.editing ? KEYS_SPLIT_MS : KEYS_ESC_DELAY_MS; }
void escape_settle(KeyDecoder& d) {
    to_ground(d);
    emit_esc(d);
}

// CSI: after ESC [. After one wait the code is late: it is read on to its
// final byte, which gives nothing; after a second it is dropped. ESC [ alone
// at the first wait is Alt-[, typed: what follows it is a late code's rest
// only when it ends as a key's code does, and is typed otherwise (the
// bracket_key rules of feed_code). ESC [ digits $ alone is rxvt's Shift with
// a key, its $ the final byte.
void csi_feed(KeyDecoder& d, uint8_t b) { feed_code(d, b); }
int csi_wait(const KeyDecoder& d) {
    if (rxvt_dollar(d)) return 0;
    return d.waits == 0 ? KEYS_SPLIT_MS : KEYS_CODE_MS;
}
void csi_settle(KeyDecoder& d) {
    if (rxvt_dollar(d)) {
        finish_csi(d, d.alt ? MOD_ALT : 0, false);
        to_ground(d);
    } else if (d.waits == 0) {
        d.waits = 1;
        if (d.len == 1 && !d.alt && d.c1 == C1_NONE) {
            emit_alt(d, '[');
            d.bracket_key = true;
        }
    } else if (d.bracket_key) {
        type_after_bracket(d);
    } else {
        to_ground(d);
    }
}

// SS3: after ESC O. The first wait (0) tells whether the code came whole;
// after the second, ESC O alone is Alt with O and a byte still to come ends
// the code and gives nothing; after the third it is dropped.
void ss3_feed(KeyDecoder& d, uint8_t b) { feed_code(d, b); }
int ss3_wait(const KeyDecoder& d) { return d.waits == 0 ? 0 : d.waits == 1 ? KEYS_SPLIT_MS : KEYS_CODE_MS; }
void ss3_settle(KeyDecoder& d) {
    if (d.waits >= 2) return to_ground(d);
    if (++d.waits == 2 && d.len == 1 && !d.alt && !d.c1) emit_alt(d, 'O');
}

// LINUX_F: after ESC [ [, the Linux console's F1-F5; late after one wait, as CSI.
void linux_f_feed(KeyDecoder& d, uint8_t b) {
    int extra = d.alt ? MOD_ALT : 0;
    bool late = d.waits >= 1;
    to_ground(d);
    if (b >= 'A' && b <= 'E') {
        if (!late) emit_named(d, K_F1 + (b - 'A'), extra);
    } else if (b == 27) {
        d.state = ESCAPE;
    }
}
int linux_f_wait(const KeyDecoder& d) { return d.waits == 0 ? KEYS_SPLIT_MS : KEYS_CODE_MS; }
void linux_f_settle(KeyDecoder& d) {
    if (d.waits == 0)
        d.waits = 1;
    else
        to_ground(d);
}

// UTF8: inside a UTF-8 character; one left unfinished is dropped.
void utf8_feed(KeyDecoder& d, uint8_t b) {
    Utf8Step step = utf8_continue(d, b);
    if (step == UTF8_BROKEN) {
        // The character broke off: drop it and take this byte afresh.
        to_ground(d);
        keys_feed(d, b, d.last_ms);
        return;
    }
    if (step == UTF8_MORE) return;
    bool alt = d.alt;
    bool foreign = d.foreign;
    uint32_t cp = d.cp;
    to_ground(d);
    // No key types U+0080-U+009F: as UTF-8 it is the 8-bit control a
    // terminal sends, under any locale. Any other character typed under
    // a locale that is not UTF-8, or that the code page lacks, is a
    // special key; so is Alt with a character.
    if (cp <= 0x9F) return c1_control(d, cp, alt, C1_CHAR);
    int code = foreign ? -1 : term_cp437_from_unicode(cp);
    if (code < 0x80 || alt) return emit_ext(d, KEYS_NEUTRAL, alt ? MOD_ALT : 0);
    emit_byte(d, static_cast<uint8_t>(code));
}
int utf8_wait(const KeyDecoder&) { return KEYS_CODE_MS; }
void utf8_settle(KeyDecoder& d) { to_ground(d); }

// ESC_INTER: after ESC and intermediate bytes: an escape sequence, which gives
// nothing, or (ESC and one of them alone) Alt with that key.
void esc_inter_feed(KeyDecoder& d, uint8_t b) {
    if (b >= 0x20 && b <= 0x2F) {
        keep(d, b);
    } else if (b == 27) {
        to_ground(d);
        d.state = ESCAPE;
    } else {
        to_ground(d);  // its final byte, or a byte that breaks it: either way nothing
    }
}
int esc_inter_wait(const KeyDecoder&) { return 0; }
void esc_inter_settle(KeyDecoder& d) {
    bool alt_key = d.len == 1 && !d.alt;
    uint8_t b = d.seq[0];
    to_ground(d);
    if (alt_key) emit_alt(d, b);
}

// MOUSE: the three items of an X10 mouse report (count: how many are still to
// come), each a byte or (mode 1005) a UTF-8 character of two bytes.
void mouse_feed(KeyDecoder& d, uint8_t b) {
    if (d.mouse_lead) {
        d.mouse_lead = false;
        if (b >= 0x80 && b <= 0xBF) {
            if (--d.count == 0) to_ground(d);
            return;
        }
        if (--d.count == 0) {  // the lead byte was an item of its own, and the last
            to_ground(d);
            keys_feed(d, b, d.last_ms);
            return;
        }
    }
    if (b >= 0xC2 && b <= 0xDF) {
        d.mouse_lead = true;
        return;
    }
    if (--d.count == 0) to_ground(d);
}
int mouse_wait(const KeyDecoder&) { return KEYS_CODE_MS; }
void mouse_settle(KeyDecoder& d) { to_ground(d); }

// STRING: inside a string control (count: its bytes so far), up to BEL or ST
// or its bound. ESC P, ESC ] and the like with nothing after them within the
// first wait are Alt with that key, typed: no string follows.
void string_feed(KeyDecoder& d, uint8_t b) { feed_string(d, b); }
int string_wait(const KeyDecoder& d) {
    int left = string_left(d);
    return d.waits == 0 && left > KEYS_SPLIT_MS ? KEYS_SPLIT_MS : left;
}
void string_settle(KeyDecoder& d) {
    if (d.waits == 0 && d.count == 0 && string_left(d) > 0) {
        bool key = !d.c1 && !d.alt;
        uint8_t letter = d.seq[0];
        to_ground(d);
        if (key) emit_alt(d, letter);
    } else if (d.waits == 0 && string_left(d) > 0) {
        d.waits = 1;
    } else {
        end_string_at_bound(d);
    }
}

// STRING_ESC: after ESC inside a string control: ESC \ ends it; ESC and the
// start of another code end it and begin that one.
void string_esc_feed(KeyDecoder& d, uint8_t b) {
    to_ground(d);
    if (b == 27)
        d.state = ESCAPE;
    else if (b != '\\')
        start_by_letter(d, b, false);
}
int string_esc_wait(const KeyDecoder& d) { return string_left(d); }
void string_esc_settle(KeyDecoder& d) { end_string_at_bound(d); }

// DRAIN: a string control went past its bound; its bytes are taken while stalled.
void drain_feed(KeyDecoder&, uint8_t) {}
int drain_wait(const KeyDecoder&) { return -1; }
void drain_settle(KeyDecoder& d) { to_ground(d); }

struct StateRules {
    void (*feed)(KeyDecoder&, uint8_t);
    int (*wait)(const KeyDecoder&);
    void (*settle)(KeyDecoder&);
};

// One row per state, in the order of DecoderState.
constexpr StateRules RULES[] = {
    {ground_feed, ground_wait, ground_settle},
    {escape_feed, escape_wait, escape_settle},
    {csi_feed, csi_wait, csi_settle},
    {ss3_feed, ss3_wait, ss3_settle},
    {linux_f_feed, linux_f_wait, linux_f_settle},
    {utf8_feed, utf8_wait, utf8_settle},
    {esc_inter_feed, esc_inter_wait, esc_inter_settle},
    {mouse_feed, mouse_wait, mouse_settle},
    {string_feed, string_wait, string_settle},
    {string_esc_feed, string_esc_wait, string_esc_settle},
    {drain_feed, drain_wait, drain_settle},
};
static_assert(sizeof RULES / sizeof RULES[0] == DRAIN + 1, "one row of rules per state");

}  // namespace

void keys_set_editing(KeyDecoder& d, bool editing) { d.editing = editing; }

void keys_start(KeyDecoder& d, bool utf8, const int16_t* high) {
    d = KeyDecoder{};
    d.utf8 = utf8;
    for (int i = 0; i < 128; ++i) d.high[i] = high != nullptr && !utf8 ? high[i] : KEYS_HIGH_NONE;
}

void keys_feed(KeyDecoder& d, uint8_t b, int64_t now_ms) {
    int64_t gap = now_ms - d.last_ms;
    // A held arrival whose wait passed before this byte came is over.
    if (d.holding && gap >= hold_wait(d)) settle_arrival(d);
    bool cr = d.cr;
    d.cr = false;
    d.last_ms = now_ms;
    d.gap_ms = gap;
    if (d.stalled != STALL_NONE) return feed_stalled(d, b, gap);
    if (d.paste == PASTE_ON || d.paste == PASTE_TAIL) return feed_paste(d, b);
    if (d.state == GROUND && cr && b == 10) return;  // CR LF together: one Enter
    RULES[d.state].feed(d, b);
}

int keys_wait_ms(const KeyDecoder& d) {
    if (d.holding) return hold_wait(d);
    if (d.stalled != STALL_NONE) return -1;  // until the next arrival
    if (d.paste == PASTE_ON) return KEYS_PASTE_STALL_MS;
    if (d.paste == PASTE_TAIL) return KEYS_BURST_MS;  // the paste ends when its bytes stop
    return RULES[d.state].wait(d);
}

void keys_settle(KeyDecoder& d) {
    if (d.holding) return settle_arrival(d);
    if (d.paste == PASTE_ON) {
        // No byte for a while: the paste has stalled, and what arrives next tells whether it goes on.
        d.stalled = STALL_PASTE;
        return;
    }
    if (d.paste == PASTE_TAIL) {
        // After its end code: the burst is over.
        d.paste = PASTE_NONE;
        d.end_match = 0;
        to_ground(d);
        return;
    }
    RULES[d.state].settle(d);
}

int16_t keys_next(KeyDecoder& d, Key& k) {
    if (d.out_count == 0) return -1;
    k = d.out[0];
    for (int i = 1; i < d.out_count; ++i) d.out[i - 1] = d.out[i];
    --d.out_count;
    return 0;
}
