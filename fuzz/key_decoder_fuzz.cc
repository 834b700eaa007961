// The key decoder driven by bytes with gaps between them, in two ways chosen by
// the first byte:
// - events: typed characters, known key codes split in two writes with a gap
//   under 50 ms, codes of the CSI grammar with arbitrary parameters, lone ESCs,
//   and what is not a key press: pastes, string controls and mouse reports of
//   arbitrary content, split anywhere with pauses within their bounds. Each key
//   event must give exactly its own key, an arbitrary code never a character
//   nor an ESC (but the newer protocols' CSI ... u and CSI 27 ; m ; k ~, which
//   name characters), and no byte of a paste, a string control or a mouse
//   report any key at all;
// - raw: arbitrary bytes with arbitrary gaps; an ESC key comes only after an
//   ESC byte followed by the delay (or two ESC bytes and a key, or a code of
//   the newer protocols), a character only from the byte just fed, and no
//   extended key has a digit or a letter other than a cursor key's as its
//   second code.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/keys.h"
#include "fuzz/fuzz_check.h"

namespace {

// A decoded key as one int, for the checks: its code, with a bit for its kind.
constexpr int TERM_EXT = 0x100;
constexpr int TERM_PASTED = 0x200;
constexpr int TERM_REPAINT = 0x400;

int next_key(KeyDecoder& d) {
    Key k;
    if (keys_next(d, k) != 0) return -1;
    switch (k.kind) {
        case KEY_SPECIAL: return TERM_EXT | k.code;
        case KEY_PASTED: return TERM_PASTED | k.code;
        case KEY_REPAINT: return TERM_REPAINT;
        default: return k.code;
    }
}

struct Known {
    const char* bytes;
    int keys[2];  // -1 ends the list
};

const Known KNOWN[] = {
    {"\x1b[A", {TERM_EXT | 72, -1}},
    {"\x1bOB", {TERM_EXT | 80, -1}},
    {"\x1b[1;5D", {TERM_EXT | 115, -1}},
    {"\x1b[3~", {TERM_EXT | 83, -1}},
    {"\x1b[21~", {TERM_EXT | KEYS_NEUTRAL, -1}},
    {"\x1b[23~", {TERM_EXT | 133, -1}},
    {"\x1b[[A", {TERM_EXT | 59, -1}},
    {"\x1bx", {TERM_EXT | 45, -1}},
    {"\x1b[1;6D", {TERM_EXT | KEYS_NEUTRAL, -1}},
    {"\xc3\xa9", {130, -1}},
    {"\r", {13, -1}},
    {"\r\n", {13, -1}},
    {"\x1b[200~a\r\x1b[201~", {TERM_PASTED | 'a', -1}},
    {"\x1b\x1b[B", {TERM_EXT | 160, -1}},
    {"\x1bO5P", {TERM_EXT | 94, -1}},
    {"\xc2\x9b"
     "D",
     {TERM_EXT | 75, -1}},
    {"\x1b]0;x\x07", {-1, -1}},
    {"\x1b[27u", {27, -1}},
    {"\x1b[27;5;99~", {3, -1}},
    {"\x1b[97;3u", {TERM_EXT | 30, -1}},
    {"\x1b[M\xc2\x84"
     "6",
     {-1, -1}},
};
constexpr size_t N_KNOWN = sizeof KNOWN / sizeof KNOWN[0];

// Longer than every wait of the decoder but a paste's.
constexpr int IDLE = KEYS_STRING_MS + 1;

struct Run {
    KeyDecoder d;
    std::vector<int> got;
    int quiet_ms = 0;  // time since the last byte
    int64_t now = 0;   // the clock
};

void take(Run& r) {
    for (int k = next_key(r.d); k >= 0; k = next_key(r.d)) r.got.push_back(k);
}

// Time passes with no byte: every wait that ends within it settles.
void pass(Run& r, int ms) {
    r.quiet_ms += ms;
    r.now += ms;
    for (int wait = keys_wait_ms(r.d); wait >= 0 && wait <= r.quiet_ms; wait = keys_wait_ms(r.d)) {
        keys_settle(r.d);
        take(r);
    }
}

void feed(Run& r, const std::string& bytes) {
    for (char b : bytes) {
        keys_feed(r.d, static_cast<uint8_t>(b), r.now);
        r.quiet_ms = 0;
        take(r);
    }
}

// Feeds bytes in parts, cut where the input says, with a pause under max_gap_ms after each part.
template <typename Next>
void feed_in_parts(Run& r, const std::string& bytes, int max_gap_ms, Next& next) {
    size_t at = 0;
    while (at < bytes.size()) {
        size_t n = 1 + next() % 8;
        feed(r, bytes.substr(at, n));
        at += n;
        int gap = (next() * 256 + next()) % max_gap_ms;
        pass(r, gap);
    }
}

bool is_string_end(uint8_t b) { return b == 0x07 || b == 0x1b || b == 0xc2 || b == 0x9c; }

void run_events(const uint8_t* data, size_t size) {
    Run r;
    keys_start(r.d, true, nullptr);
    size_t i = 0;
    auto next = [&]() -> int { return i < size ? data[i++] : 0; };
    while (i < size) {
        r.got.clear();
        switch (next() % 8) {
            case 0: {  // a typed character
                uint8_t c = static_cast<uint8_t>(32 + next() % 95);
                feed(r, std::string(1, static_cast<char>(c)));
                pass(r, next() % 200);
                FUZZ_CHECK(r.got.size() == 1 && r.got[0] == c);
                break;
            }
            case 1: {  // a known key, split in two writes under 50 ms apart
                const Known& k = KNOWN[next() % N_KNOWN];
                std::string bytes = k.bytes;
                size_t cut = bytes.size() > 1 ? 1 + next() % (bytes.size() - 1) : bytes.size();
                feed(r, bytes.substr(0, cut));
                pass(r, next() % 50);
                feed(r, bytes.substr(cut));
                pass(r, IDLE);
                size_t n = 0;
                while (n < 2 && k.keys[n] >= 0) ++n;
                // CR LF split in two writes is two Enters; every other key is itself.
                if (std::strcmp(k.bytes, "\r\n") == 0 && cut == 1) n = 2;
                FUZZ_CHECK(r.got.size() == n);
                for (size_t j = 0; j < n; ++j) FUZZ_CHECK(r.got[j] == k.keys[j < 1 ? j : 0]);
                break;
            }
            case 2: {  // a code of the grammar with arbitrary parameter and intermediate bytes
                std::string code = next() % 2 ? "\x1b[" : "\x1bO";
                size_t params = next() % 12;
                for (size_t j = 0; j < params; ++j) code += static_cast<char>(0x20 + next() % 0x20);
                code += static_cast<char>(0x40 + next() % 0x3F);
                if (code == "\x1b[M") code += "   ";  // a mouse report's three bytes
                feed(r, code);
                pass(r, IDLE);
                // One key at most, and never a character or an ESC, unless the code
                // is the keypad's (ESC O and one final byte), a paste marker, or
                // one of the newer protocols' (CSI ... u, CSI 27 ; m ; k ~).
                FUZZ_CHECK(r.got.size() <= 1);
                bool keypad = code[1] == 'O';
                bool named = code[1] == '[' &&
                             (code.back() == 'u' || (code.back() == '~' && code.rfind("\x1b[27;", 0) == 0));
                for (int k : r.got) FUZZ_CHECK((k & TERM_EXT) || (keypad && k != 27) || named);
                if (!r.d.paste) break;
                feed(r, "\x1b[201~");  // a paste marker started a paste: end it
                pass(r, IDLE);
                break;
            }
            case 3: {  // a lone ESC, then the delay
                feed(r, "\x1b");
                FUZZ_CHECK(r.got.empty());
                pass(r, KEYS_ESC_DELAY_MS - 1);
                FUZZ_CHECK(r.got.empty());
                pass(r, 1);
                FUZZ_CHECK(r.got.size() == 1 && r.got[0] == 27);
                break;
            }
            case 4: {  // a paste of arbitrary text, with pauses short of a stall: characters only, never a key
                std::string text;
                size_t n = next() % 24;
                for (size_t j = 0; j < n; ++j) {
                    // No ESC and no 8-bit control (CSI M would read the end marker as a click).
                    uint8_t c = static_cast<uint8_t>(next());
                    text += static_cast<char>(c == 0x1b || c == 0xc2 || (c >= 0x80 && c <= 0x9f) ? ' ' : c);
                }
                feed(r, "\x1b[200~");
                feed_in_parts(r, text, KEYS_PASTE_STALL_MS - 100, next);
                feed(r, "\x1b[201~");
                pass(r, IDLE);
                for (int k : r.got) FUZZ_CHECK((k & TERM_PASTED) && (k & 0xFF) >= 32 && (k & 0xFF) != 127);
                break;
            }
            case 5: {  // a string control of arbitrary content, split anywhere: nothing at all
                static const char* const INTRO[] = {"\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x1bX",
                                                    "\xc2\x9d", "\xc2\x90", "\xc2\x98"};
                static const char* const END[] = {"\x07", "\x1b\\", "\xc2\x9c"};
                feed(r, INTRO[next() % 8]);
                std::string s;
                size_t n = 1 + next() % 40;
                for (size_t j = 0; j < n; ++j) {
                    uint8_t c = static_cast<uint8_t>(next());
                    s += static_cast<char>(is_string_end(c) ? 'y' : c);
                }
                s += END[next() % 3];
                // At most 41 parts, their pauses together within the string's bound.
                feed_in_parts(r, s, KEYS_STRING_MS / 50, next);
                pass(r, IDLE);
                FUZZ_CHECK(r.got.empty());
                break;
            }
            case 6: {  // a mouse report of three arbitrary bytes, split anywhere: nothing at all
                feed(r, next() % 2 ? "\x1b[M" : "\xc2\x9bM");
                std::string s;
                for (int j = 0; j < 3; ++j) s += static_cast<char>(next());
                feed_in_parts(r, s, KEYS_CODE_MS, next);
                pass(r, IDLE);
                FUZZ_CHECK(r.got.empty());
                break;
            }
            case 7: {  // ESC [ or ESC O, a pause, and an arbitrary final byte: Alt with the introducer, and
                       // never the final byte of a key's code (ESC [ alone is Alt-[, and the byte after it is
                       // typed unless it ends a key's code, as A-H, P-S, Z, a-d, u, ~, ^ and @ do)
                bool csi = next() % 2;
                feed(r, csi ? "\x1b[" : "\x1bO");
                pass(r, KEYS_SPLIT_MS + next() % (KEYS_CODE_MS - KEYS_SPLIT_MS));
                uint8_t f = static_cast<uint8_t>(0x40 + next() % 0x3F);
                feed(r, std::string(1, static_cast<char>(f)));
                pass(r, IDLE);
                bool key_final = (f >= 'A' && f <= 'H') || (f >= 'P' && f <= 'S') || f == 'Z' || (f >= 'a' && f <= 'd') ||
                                 f == 'u' || f == '~' || f == '^' || f == '@';
                FUZZ_CHECK(r.got.size() <= (csi && !key_final ? 2u : 1u));
                if (!r.got.empty()) FUZZ_CHECK(r.got[0] == (csi ? TERM_EXT | KEYS_NEUTRAL : TERM_EXT | 24));
                if (r.got.size() == 2) FUZZ_CHECK(r.got[1] == f);
                break;
            }
        }
    }
}

bool second_code_ok(int k) {
    if (!(k & TERM_EXT)) return true;
    int s = k & 0xFF;
    if (s >= '0' && s <= '9') return false;
    bool letter = (s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z');
    return !letter || (s >= 'G' && s <= 'S') || (s >= 's' && s <= 'w');
}

void run_raw(const uint8_t* data, size_t size) {
    KeyDecoder d;
    // Without UTF-8: a locale with no character at 128-255 (C), or one where each is the code page's.
    int16_t chars[128];
    for (int b = 0; b < 128; ++b) chars[b] = static_cast<int16_t>(0x80 + b);
    keys_start(d, (size & 1) != 0, size & 2 ? chars : nullptr);
    int64_t now = 0;
    int last = -1;    // the byte fed last, with no delay since
    int before = -1;  // the byte fed before it
    std::string recent;  // the last few bytes fed
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t b = data[i];
        keys_feed(d, b, now);
        // An ESC among the three items of a mouse report (up to six bytes) is no ESC.
        bool mouse_esc = false;
        for (size_t at = recent.find('M'); at != std::string::npos; at = recent.find('M', at + 1))
            mouse_esc = mouse_esc ||
                        (at > 0 && recent.size() - at <= 7 && (recent[at - 1] == '[' || recent[at - 1] == '\x9b'));
        for (int k = next_key(d); k >= 0; k = next_key(d)) {
            // An ESC key comes from a delay, from two ESCs and another byte, or
            // from a code of the newer protocols.
            if (k == 27) FUZZ_CHECK((last == 0x1b && before == 0x1b && b != 0x1b) || b == 'u' || b == '~');
            // A character given as itself never follows an ESC byte at once.
            bool plain = (k & (TERM_EXT | TERM_PASTED | TERM_REPAINT)) == 0;
            if (plain && k >= 32 && k < 127 && k == b) FUZZ_CHECK(last != 0x1b || mouse_esc);
            FUZZ_CHECK(second_code_ok(k));
        }
        recent += static_cast<char>(b);
        if (recent.size() > 8) recent.erase(0, 1);
        before = last;
        last = b;
        // The gap after the byte: 0-63 ms, or a long pause.
        int gap = data[i + 1] < 192 ? data[i + 1] % 64 : data[i + 1] < 224 ? 2000 : 20000;
        now += gap;
        for (int wait = keys_wait_ms(d); wait >= 0 && wait <= gap; wait = keys_wait_ms(d)) {
            bool lone = last == 0x1b;
            keys_settle(d);
            for (int k = next_key(d); k >= 0; k = next_key(d)) {
                // ...or from one arriving alone after a stream stalled.
                if (k == 27) FUZZ_CHECK((lone && wait == KEYS_ESC_DELAY_MS) || wait == KEYS_ALONE_MS || wait == KEYS_TYPING_MS);
                FUZZ_CHECK(second_code_ok(k));
            }
            last = -1;
            before = -1;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        run_events(data + 1, size - 1);
    } else {
        run_raw(data + 1, size - 1);
    }
    return 0;
}
