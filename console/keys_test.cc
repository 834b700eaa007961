#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One write from the terminal and the time that passes after it.
struct Chunk {
    std::string bytes;
    int gap_ms;
};

// Decodes the chunks as the key wait would: after each chunk's gap, a code
// still unfinished is settled when its wait is over. Keys are listed as their
// codes, an extended key as x<scan>, a pasted character as p<code>, Ctrl-L as R.
std::string decode(const std::vector<Chunk>& chunks, bool utf8 = true) {
    KeyDecoder d;
    keys_start(d, utf8);
    std::string out;
    auto take = [&] {
        for (int k = keys_next(d); k >= 0; k = keys_next(d)) {
            if (!out.empty()) out += ' ';
            if (k == TERM_REPAINT) out += 'R';
            else if (k & TERM_EXT) out += 'x' + std::to_string(k & 0xFF);
            else if (k & TERM_PASTED) out += 'p' + std::to_string(k & 0xFF);
            else out += std::to_string(k);
        }
    };
    for (const Chunk& c : chunks) {
        for (char b : c.bytes) {
            keys_feed(d, static_cast<uint8_t>(b));
            take();
        }
        int left = c.gap_ms;
        for (int wait = keys_wait_ms(d); wait >= 0 && wait <= left; wait = keys_wait_ms(d)) {
            left -= wait;
            keys_settle(d);
            take();
        }
    }
    return out;
}

constexpr int IDLE = 1000;  // a pause longer than any wait of the decoder

struct DecodeCase {
    const char* what;
    std::vector<Chunk> chunks;
    const char* want;
};

TEST(KeyDecoder, EachPressIsOneKeyOrNothing) {
    const std::string nul(1, '\0');
    const DecodeCase cases[] = {
        // Typed bytes.
        {"letters", {{"aZ~ ", IDLE}}, "97 90 126 32"},
        {"enter as CR and LF", {{"\r\n", IDLE}}, "13 13"},
        {"backspace as DEL and BS", {{"\x7f\b", IDLE}}, "8 8"},
        {"tab and Ctrl-A", {{"\t\x01", IDLE}}, "9 1"},
        {"Ctrl-S and Ctrl-Q are keys", {{"\x13\x11", IDLE}}, "19 17"},
        {"NUL is extended key 3", {{nul, IDLE}}, "x3"},
        {"Ctrl-L repaints", {{"\x0c", IDLE}}, "R"},
        {"UTF-8 to code page 437", {{"\xc3\xa9\xc2\xa3", IDLE}}, "130 156"},
        {"a character without a code", {{"\xe2\x82\xac" "a", IDLE}}, "97"},
        {"a broken character", {{"\xc3" "A", IDLE}}, "65"},
        // ESC: a key only when nothing follows within the delay.
        {"lone ESC", {{"\x1b", IDLE}}, "27"},
        {"ESC, then a letter after the delay", {{"\x1b", KEYS_ESC_DELAY_MS}, {"y", IDLE}}, "27 121"},
        {"ESC then [D 50 ms later", {{"\x1b", 50}, {"[D", IDLE}}, "x75"},
        {"Ctrl-Left in three writes", {{"\x1b", 40}, {"[1;", 40}, {"5D", IDLE}}, "x115"},
        {"a slow code within its wait", {{"\x1b[", 200}, {"A", IDLE}}, "x72"},
        {"an unfinished code is dropped", {{"\x1b[1;", KEYS_SEQ_DELAY_MS}, {"A", IDLE}}, "65"},
        // CSI and SS3 codes.
        {"arrows both ways", {{"\x1b[A\x1bOB\x1b[C\x1bOD", IDLE}}, "x72 x80 x77 x75"},
        {"home and end", {{"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1b[7~", IDLE}}, "x71 x79 x71 x79 x71 x71"},
        {"editing keys", {{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", IDLE}}, "x82 x83 x73 x81"},
        {"F1-F4", {{"\x1bOP\x1bOQ\x1b[13~\x1b[14~", IDLE}}, "x59 x60 x61 x62"},
        {"F5 F6 F11 F12", {{"\x1b[15~\x1b[17~\x1b[23~\x1b[24~", IDLE}}, "x63 x64 x133 x134"},
        {"Linux console F1 and F5", {{"\x1b[[A\x1b[[E", IDLE}}, "x59 x63"},
        {"shift-tab", {{"\x1b[Z", IDLE}}, "x15"},
        {"Ctrl with cursor keys", {{"\x1b[1;5D\x1b[1;5C\x1b[1;5A\x1b[3;5~", IDLE}}, "x115 x116 x141 x147"},
        {"Alt with cursor keys", {{"\x1b[1;3A\x1b[1;3H\x1b\x1b[A", IDLE}}, "x152 x151 x152"},
        {"Shift with cursor keys is the plain key", {{"\x1b[1;2A\x1b[a", IDLE}}, "x72 x72"},
        {"function keys with modifiers", {{"\x1b[19;2~\x1b[21;2~\x1bO5P\x1b[24;3~", IDLE}}, "x91 x93 x94 x140"},
        {"two modifiers have no PC code", {{"\x1b[1;6D\x1b[1;8A\x1b[3;7~", IDLE}}, ""},
        {"unknown codes", {{"\x1b[99~\x1b[9;5X\x1bOz\x1b[?1;2c\x1b[<0;3;4M\x1b[27;5;106~", IDLE}}, ""},
        {"a code too long to keep", {{"\x1b[" + std::string(40, '1') + "A", IDLE}}, ""},
        {"a code cut by a new one", {{"\x1b[1;\x1b[A", IDLE}}, "x72"},
        {"a code cut by a control byte", {{"\x1b[1;\r", IDLE}}, ""},
        {"keypad in application mode", {{"\x1bOp\x1bOy\x1bOk\x1bOM", IDLE}}, "48 57 43 13"},
        // Keys whose second code would be a digit, or a letter other than a cursor key's.
        {"F7 (A) to F10 (D)", {{"\x1b[18~\x1b[19~\x1b[20~\x1b[21~", IDLE}}, ""},
        {"Shift-F1 (T), Shift-F6 (Y), Ctrl-F5 (b), Ctrl-F8 (e), Alt-F1 (h)",
         {{"\x1b[1;2P\x1b[17;2~\x1b[15;5~\x1b[19;5~\x1b[1;3P", IDLE}}, ""},
        // Alt with a key.
        {"Alt with letters", {{"\x1bx\x1bQ\x1b" "d", IDLE}}, "x45 x16 x32"},
        {"Alt with digits", {{"\x1b" "4\x1b" "0\x1b=", IDLE}}, "x123 x129 x131"},
        {"Alt-1 (x) and Alt-3 (z)", {{"\x1b" "1\x1b" "3", IDLE}}, ""},
        {"Alt whose code is a pick", {{"\x1bn\x1bM\x1b" "b\x1b" "2", IDLE}}, ""},
        {"Alt with other keys", {{"\x1b;\x1b\r\x1b\x7f\x1b\xc3\xa9", IDLE}}, ""},
        {"Alt with O alone", {{"\x1bO", IDLE}}, "x24"},
        {"Alt with ESC", {{"\x1b\x1b", IDLE}}, ""},
        // Bracketed paste.
        {"a paste is text, its line ends dropped", {{"\x1b[200~Dy\r\nok\t\x1b[201~", IDLE}}, "p68 p121 p111 p107"},
        {"keys around a paste", {{"a\x1b[200~b\x1b[201~c", IDLE}}, "97 p98 99"},
        {"a paste with codes inside", {{"\x1b[200~\x1b[Aa\x1b\x1bOb\x1b[201~", IDLE}}, "p97"},
        {"a paste in parts", {{"\x1b[200~ab", 300}, {"c\x1b[20", 30}, {"1~d", IDLE}}, "p97 p98 p99 100"},
        {"a paste whose end never comes", {{"\x1b[200~ab", KEYS_PASTE_IDLE_MS}, {"c", IDLE}}, "p97 p98 99"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.chunks), c.want) << c.what;
}

// Every code of the forms terminals send for keys, with every modifier: an
// extended key's second code is never a digit, and a letter only for a cursor key.
TEST(KeyDecoder, NoSecondCodeIsADigitOrAnotherLetter) {
    std::vector<std::string> codes;
    for (int n = 0; n <= 34; ++n)
        for (int m = 0; m <= 16; ++m)
            for (char f : std::string("~^@"))
                codes.push_back("\x1b[" + std::to_string(n) + (m ? ";" + std::to_string(m) : "") + f);
    for (int f = 0x40; f <= 0x7E; ++f)
        for (int m = 0; m <= 16; ++m) {
            std::string mod = m ? "1;" + std::to_string(m) : "";
            codes.push_back("\x1b[" + mod + static_cast<char>(f));
            codes.push_back("\x1bO" + (m ? std::to_string(m) : "") + static_cast<char>(f));
        }
    for (int b = 0x20; b <= 0x7E; ++b) codes.push_back(std::string("\x1b") + static_cast<char>(b));
    for (const std::string& code : codes) {
        for (const std::string& alt : {std::string(), std::string("\x1b")}) {
            KeyDecoder d;
            keys_start(d, true);
            for (char b : alt + code) keys_feed(d, static_cast<uint8_t>(b));
            for (int wait = keys_wait_ms(d); wait >= 0; wait = keys_wait_ms(d)) keys_settle(d);
            for (int k = keys_next(d); k >= 0; k = keys_next(d)) {
                if (!(k & TERM_EXT)) continue;
                int scan = k & 0xFF;
                bool letter = (scan >= 'A' && scan <= 'Z') || (scan >= 'a' && scan <= 'z');
                bool cursor = (scan >= 'G' && scan <= 'S') || (scan >= 's' && scan <= 'w');
                EXPECT_FALSE(scan >= '0' && scan <= '9') << code.substr(1) << " gives " << scan;
                EXPECT_TRUE(!letter || cursor) << code.substr(1) << " gives " << scan;
            }
        }
    }
}

TEST(KeyDecoder, WithoutUtf8EveryByteIsACode) {
    EXPECT_EQ(decode({{"\xc3\xa9\x82", IDLE}}, false), "195 169 130");
}

}  // namespace
