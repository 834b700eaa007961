// The key decoder driven by bytes with gaps between them, in two ways chosen by
// the first byte:
// - events: typed characters, known key codes split in two writes with a gap
//   under 50 ms, codes of the CSI grammar with arbitrary parameters, pastes and
//   lone ESCs; each event must give exactly its own key, and an arbitrary code
//   never a character nor an ESC;
// - raw: arbitrary bytes with arbitrary gaps; an ESC key comes only after an
//   ESC byte followed by the delay, and a character only from the byte just fed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/keys.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Known {
    const char* bytes;
    int keys[2];  // -1 ends the list
};

const Known KNOWN[] = {
    {"\x1b[A", {TERM_EXT | 72, -1}},       {"\x1bOB", {TERM_EXT | 80, -1}},
    {"\x1b[1;5D", {TERM_EXT | 115, -1}},   {"\x1b[3~", {TERM_EXT | 83, -1}},
    {"\x1b[21~", {-1, -1}},                {"\x1b[23~", {TERM_EXT | 133, -1}},
    {"\x1b[[A", {TERM_EXT | 59, -1}},      {"\x1bx", {TERM_EXT | 45, -1}},
    {"\x1b[1;6D", {-1, -1}},               {"\xc3\xa9", {130, -1}},
    {"\r", {13, -1}},                      {"\x1b[200~a\r\x1b[201~", {TERM_PASTED | 'a', -1}},
    {"\x1b\x1b[B", {TERM_EXT | 160, -1}},  {"\x1bO5P", {TERM_EXT | 94, -1}},
};
constexpr size_t N_KNOWN = sizeof KNOWN / sizeof KNOWN[0];

struct Run {
    KeyDecoder d;
    std::vector<int> got;
    int quiet_ms = 0;  // time since the last byte or settle
};

void take(Run& r) {
    for (int k = keys_next(r.d); k >= 0; k = keys_next(r.d)) r.got.push_back(k);
}

// Time passes with no byte: every wait that ends within it settles.
void pass(Run& r, int ms) {
    r.quiet_ms += ms;
    for (int wait = keys_wait_ms(r.d); wait >= 0 && wait <= r.quiet_ms; wait = keys_wait_ms(r.d)) {
        r.quiet_ms -= wait;
        keys_settle(r.d);
        take(r);
    }
}

void feed(Run& r, const std::string& bytes) {
    for (char b : bytes) {
        keys_feed(r.d, static_cast<uint8_t>(b));
        r.quiet_ms = 0;
        take(r);
    }
}

void run_events(const uint8_t* data, size_t size) {
    Run r;
    keys_start(r.d, true);
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        r.got.clear();
        switch (next() % 5) {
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
                pass(r, KEYS_PASTE_IDLE_MS + 1);
                size_t n = 0;
                while (n < 2 && k.keys[n] >= 0) ++n;
                FUZZ_CHECK(r.got.size() == n);
                for (size_t j = 0; j < n; ++j) FUZZ_CHECK(r.got[j] == k.keys[j]);
                break;
            }
            case 2: {  // a code of the grammar with arbitrary parameter and intermediate bytes
                std::string code = next() % 2 ? "\x1b[" : "\x1bO";
                size_t params = next() % 12;
                for (size_t j = 0; j < params; ++j) code += static_cast<char>(0x20 + next() % 0x20);
                code += static_cast<char>(0x40 + next() % 0x3F);
                feed(r, code);
                pass(r, KEYS_PASTE_IDLE_MS + 1);
                // One key at most, and never a character or an ESC, unless the code
                // is the keypad's (ESC O and one final byte) or a paste marker.
                FUZZ_CHECK(r.got.size() <= 1);
                bool keypad = code[1] == 'O';
                for (int k : r.got) FUZZ_CHECK((k & TERM_EXT) || (keypad && k != 27));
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
            case 4: {  // a paste of arbitrary text: characters only, never a key
                std::string text = "\x1b[200~";
                size_t n = next() % 16;
                for (size_t j = 0; j < n; ++j) {
                    char c = static_cast<char>(next());
                    if (c == 0x1b) c = ' ';
                    text += c;
                }
                text += "\x1b[201~";
                feed(r, text);
                pass(r, KEYS_PASTE_IDLE_MS + 1);
                for (int k : r.got) FUZZ_CHECK((k & TERM_PASTED) && (k & 0xFF) >= 32 && (k & 0xFF) != 127);
                break;
            }
        }
    }
}

void run_raw(const uint8_t* data, size_t size) {
    KeyDecoder d;
    keys_start(d, (size & 1) != 0);
    int last = -1;  // the byte fed last, with no delay since
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t b = data[i];
        keys_feed(d, b);
        for (int k = keys_next(d); k >= 0; k = keys_next(d)) {
            FUZZ_CHECK(k != 27);  // an ESC key comes only from a delay
            // A character given as itself never follows an ESC byte at once.
            bool plain = (k & (TERM_EXT | TERM_PASTED | TERM_REPAINT)) == 0;
            if (plain && k >= 32 && k < 127 && k == b) FUZZ_CHECK(last != 0x1b);
        }
        last = b;
        // The gap after the byte: 0-63 ms, or a long pause.
        int gap = data[i + 1] < 192 ? data[i + 1] % 64 : 2000;
        for (int wait = keys_wait_ms(d); wait >= 0 && wait <= gap; wait = keys_wait_ms(d)) {
            bool lone = last == 0x1b;
            keys_settle(d);
            for (int k = keys_next(d); k >= 0; k = keys_next(d))
                if (k == 27) FUZZ_CHECK(lone && wait == KEYS_ESC_DELAY_MS);
            gap -= wait;
            last = -1;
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
