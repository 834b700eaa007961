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

// Decodes the chunks as the key wait would: after each chunk's gap, every wait
// that ends within it settles (waits count from the last byte). Keys are listed
// as their codes, an extended key as x<scan>, a pasted character as p<code>,
// Ctrl-L as R.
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
        for (int wait = keys_wait_ms(d); wait >= 0 && wait <= c.gap_ms; wait = keys_wait_ms(d)) {
            keys_settle(d);
            take();
        }
    }
    return out;
}

// A pause longer than any wait of the decoder but a paste's.
constexpr int IDLE = KEYS_STRING_MS;

struct DecodeCase {
    const char* what;
    std::vector<Chunk> chunks;
    const char* want;
    bool utf8 = true;
};

TEST(KeyDecoder, EachPressIsOneKeyOrNothing) {
    const std::string nul(1, '\0');
    const std::string click = "\x1b[M";  // an X10 mouse report, then button, column, row (each + 32)
    const DecodeCase cases[] = {
        // Typed bytes.
        {"letters", {{"aZ~ ", IDLE}}, "97 90 126 32"},
        {"enter as CR, LF, LF CR", {{"\r", IDLE}, {"\n", IDLE}, {"\n\r", IDLE}}, "13 13 13 13"},
        {"CR LF together is one Enter", {{"\r\n", IDLE}, {"a\r\nb", IDLE}}, "13 97 13 98"},
        {"CR, then LF in another write", {{"\r", 0}, {"\n", IDLE}}, "13 13"},
        {"backspace as DEL and BS", {{"\x7f\b", IDLE}}, "8 8"},
        {"tab and Ctrl-A", {{"\t\x01", IDLE}}, "9 1"},
        {"Ctrl-S, Ctrl-Q, Ctrl-C, Ctrl-\\ and Ctrl-Z are keys", {{"\x13\x11\x03\x1c\x1a", IDLE}}, "19 17 3 28 26"},
        {"NUL is extended key 3", {{nul, IDLE}}, "x3"},
        {"Ctrl-L repaints", {{"\x0c", IDLE}}, "R"},
        {"UTF-8 to code page 437", {{"\xc3\xa9\xc2\xa3", IDLE}}, "130 156"},
        {"a character without a code", {{"\xe2\x82\xac" "a", IDLE}}, "97"},
        {"a broken character", {{"\xc3" "A", IDLE}}, "65"},
        {"a character in two writes", {{"\xc3", 200}, {"\xa9", IDLE}}, "130"},
        {"overlong forms and surrogates", {{"\xe0\x81\x84\xc1\x84\xf0\x80\x81\x84\xed\xa0\x80", IDLE}}, ""},
        {"past U+10FFFF, and stray continuation bytes", {{"\xf4\x90\x80\x80\x84\xbf", IDLE}}, ""},
        {"8-bit controls in UTF-8 are no keys", {{"\xc2\x85\xc2\x9c\xc2\x84", IDLE}}, ""},
        // ESC: a key only when nothing follows within the delay.
        {"lone ESC", {{"\x1b", IDLE}}, "27"},
        {"ESC, then a letter after the delay", {{"\x1b", KEYS_ESC_DELAY_MS}, {"y", IDLE}}, "27 121"},
        {"ESC twice within the delay is one ESC", {{"\x1b\x1b", IDLE}, {"\x1b", 30}, {"\x1b", 30}, {"\x1b", IDLE}},
         "27 27"},
        {"ESC twice, then a letter", {{"\x1b\x1b" "d", IDLE}}, "27 x32"},
        {"ESC then [D 50 ms later", {{"\x1b", 50}, {"[D", IDLE}}, "x75"},
        {"Ctrl-Left in three writes", {{"\x1b", 40}, {"[1;", 40}, {"5D", IDLE}}, "x115"},
        {"a slow code within its wait", {{"\x1b[", 200}, {"A", IDLE}}, "x72"},
        // A code whose rest comes late is read to its end and gives nothing.
        {"ESC [, 300 ms, D", {{"\x1b[", 300}, {"D", IDLE}}, ""},
        {"ESC [ 1, 300 ms, 5~", {{"\x1b[1", 300}, {"5~", IDLE}}, ""},
        {"ESC [, 900 ms, D", {{"\x1b[", 900}, {"D", IDLE}}, ""},
        {"ESC O, 300 ms, D", {{"\x1bO", 300}, {"D", IDLE}}, "x24"},
        {"a code left unfinished is dropped", {{"\x1b[1;", KEYS_CODE_MS}, {"A", IDLE}}, "65"},
        {"a late code in many writes", {{"\x1b[", 600}, {"1", 600}, {";", 600}, {"5D", IDLE}}, ""},
        {"Linux F1 whose letter comes late", {{"\x1b[[", 400}, {"A", IDLE}}, ""},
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
        {"unknown codes and replies",
         {{"\x1b[99~\x1b[9;5X\x1bOz\x1b[?1;2c\x1b[<0;3;4M\x1b[27;5;106~\x1b[I\x1b[O\x1b[24;80R", IDLE}}, ""},
        {"a code too long to keep", {{"\x1b[" + std::string(40, '1') + "A", IDLE}}, ""},
        {"a code cut by a new one", {{"\x1b[1;\x1b[A", IDLE}}, "x72"},
        {"a code cut by a control byte", {{"\x1b[1;\r", IDLE}}, ""},
        {"escape sequences with intermediate bytes", {{"\x1b(B\x1b#8\x1b \x46", IDLE}}, ""},
        {"8-bit CSI and SS3 without UTF-8", {{"\x9b" "D\x9b" "1;5D\x8f" "P\x8f" "q", IDLE}}, "x75 x115 x59 49", false},
        {"8-bit CSI whose final comes late", {{"\x9b", 300}, {"D", IDLE}}, "", false},
        {"8-bit CSI and SS3 in UTF-8", {{"\xc2\x9b" "D\xc2\x8f" "P\xc2\x9b" "A", IDLE}}, "x75 x59 x72"},
        {"8-bit CSI and SS3 as bytes in UTF-8", {{"\x9b" "D\x8f" "P\x9b" "1;5D", IDLE}, {"\x9b", 300}, {"D", IDLE}},
         "x75 x59 x115"},
        // The keypad in application mode counts only when its code comes whole.
        {"keypad in application mode", {{"\x1bOp\x1bOy\x1bOk\x1bOM", IDLE}}, "48 57 43 13"},
        {"Alt-Shift-O, then a typed key", {{"\x1bO", 0}, {"p", IDLE}, {"\x1bO", 100}, {"M", IDLE}}, ""},
        {"Alt-Shift-O, then a key after its wait", {{"\x1bO", KEYS_SPLIT_MS}, {"y", IDLE}}, "x24"},
        // Keys whose second code would be a digit, or a letter other than a cursor key's.
        {"F7 (A) to F10 (D)", {{"\x1b[18~\x1b[19~\x1b[20~\x1b[21~", IDLE}}, ""},
        {"Shift-F1 (T), Shift-F6 (Y), Ctrl-F5 (b), Ctrl-F8 (e), Alt-F1 (h)",
         {{"\x1b[1;2P\x1b[17;2~\x1b[15;5~\x1b[19;5~\x1b[1;3P", IDLE}}, ""},
        // Alt with a key.
        {"Alt with letters", {{"\x1bx\x1bQ\x1b" "d", IDLE}}, "x45 x16 x32"},
        {"Alt with digits", {{"\x1b" "4\x1b" "0\x1b=\x1b-", IDLE}}, "x123 x129 x131 x130"},
        {"Alt-1 (x) and Alt-3 (z)", {{"\x1b" "1\x1b" "3", IDLE}}, ""},
        {"Alt whose code is a pick", {{"\x1bn\x1bM\x1b" "b\x1b" "2", IDLE}}, ""},
        {"Alt with other keys", {{"\x1b;\x1b\r\x1b\x7f\x1b\xc3\xa9", IDLE}}, ""},
        {"Alt with O, P and X alone", {{"\x1bO", IDLE}, {"\x1bP", IDLE}, {"\x1bX", IDLE}}, "x24 x25 x45"},
        // String controls: read to BEL or ST, however they arrive.
        {"OSC colour reply ended by BEL", {{"\x1b]11;rgb:0000/0000/0000\x07" "a", IDLE}}, "97"},
        {"DCS reply ended by ESC \\", {{"\x1bP1$r0m\x1b\\a", IDLE}}, "97"},
        {"SOS, PM and APC", {{"\x1bXDy1\x1b\\\x1b^Dy\x07\x1b_Dy\x1b\\", IDLE}}, ""},
        {"8-bit string controls without UTF-8", {{"\x9d" "0;Dy\x9c\x90" "Dy\x9c\x98" "Dy\x07" "a", IDLE}}, "97", false},
        {"8-bit string controls in UTF-8", {{"\xc2\x9d" "0;Dy\xc2\x9c\xc2\x90" "D\xc3\xa9y\xc2\x9c" "a", IDLE}}, "97"},
        {"8-bit string controls as bytes in UTF-8", {{"\x9d" "0;D\xc5\x9cy\x9c\x98" "Dy\x07" "a", IDLE}}, "97"},
        {"a string in slow parts", {{"\x1b]11;", 2000}, {"rgb:0000/", 4000}, {"0000/0000\x1b", 500}, {"\\a", IDLE}},
         "97"},
        {"a string ended by a new code", {{"\x1b]0;Dy\x1b[A", IDLE}}, "x72"},
        {"a string ended by ESC and another byte", {{"\x1b]0;D\x1by", IDLE}}, ""},
        {"a string whose end never comes", {{"\x1b]0;Dy", KEYS_STRING_MS}, {"a", IDLE}}, "97"},
        {"a string longer than the cap, its rest dropped",
         {{"\x1b]0;" + std::string(KEYS_STRING_MAX + 100, 'y') + "\x07" "Dy", KEYS_DRAIN_MS}, {"a", IDLE}}, "97"},
        // X10 mouse reports: three bytes of any value after ESC [ M.
        {"a click whose bytes are answers", {{click + " D5" + click + "#D5" + click + "y*5", IDLE}}, ""},
        {"a click on picks and row 24", {{click + " 18" + click + "#18" + click + " 28", IDLE}}, ""},
        {"a click with ESC and high bytes", {{click + "\x1b\xff\xc3" "a", IDLE}}, "97"},
        {"a click in parts", {{click, 300}, {" D", 300}, {"5", IDLE}}, ""},
        {"an 8-bit click", {{"\xc2\x9bM D5a", IDLE}}, "97"},
        // Bracketed paste.
        {"a paste is text, its line ends dropped", {{"\x1b[200~Dy\r\nok\t\x1b[201~", IDLE}}, "p68 p121 p111 p107"},
        {"keys around a paste", {{"a\x1b[200~b\x1b[201~c", IDLE}}, "97 p98 99"},
        {"a paste with codes inside", {{"\x1b[200~\x1b[Aa\x1b\x1bOb\x1b[201~", IDLE}}, "p97"},
        {"a paste in parts", {{"\x1b[200~ab", 300}, {"c\x1b[20", 30}, {"1~d", IDLE}}, "p97 p98 p99 100"},
        {"a paste with Ctrl-C, Ctrl-\\ and ESC inside", {{"\x1b[200~a\x03\x1c\x1b", IDLE}, {"b\x1b[201~", IDLE}},
         "p97 p98"},
        {"a paste that stalls 1.5 s and 10 s",
         {{"\x1b[200~Kettle is ", 1500}, {"Dented, ", 10000}, {"yes\x1b[201~", IDLE}},
         "p75 p101 p116 p116 p108 p101 p32 p105 p115 p32 p68 p101 p110 p116 p101 p100 p44 p32 p121 p101 p115"},
        {"a paste end marker that comes late", {{"\x1b[200~a\x1b[20", 600}, {"1~b", IDLE}}, "p97 98"},
        {"a paste whose end never comes: its next burst is dropped",
         {{"\x1b[200~ab", KEYS_PASTE_LOST_MS}, {"Dy", 500}, {"y", KEYS_DRAIN_MS}, {"c", IDLE}}, "p97 p98 99"},
        {"a lost paste's end marker", {{"\x1b[200~a", KEYS_PASTE_LOST_MS}, {"b\x1b[201~", KEYS_DRAIN_MS}, {"c", IDLE}},
         "p97 99"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.chunks, c.utf8), c.want) << c.what;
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

TEST(KeyDecoder, WithoutUtf8EachByteIsACodeOrAControl) {
    EXPECT_EQ(decode({{"\xc3\xa9\x82\xa0", IDLE}}, false), "195 169 160");  // 0x82 is a control there
}

}  // namespace
