#include "console/keys.h"

#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One write from the terminal and the time that passes after it.
struct Chunk {
    std::string bytes;
    int gap_ms;
};

// The locales a decoder is started for: UTF-8; C, where no byte 0x80-0xFF is a
// character; ISO 8859-1, whose 0x80-0x9F are none; one where they all are
// (KOI8-R, CP1252: here each byte stands for the code page code of its value).
enum Locale { UTF8, C_LOCALE, LATIN1, C1_CHARS };

// What bytes 0x80-0xFF are in a locale, as the terminal layer gives it to the decoder.
const int16_t* high_table(Locale locale) {
    static int16_t latin1[128], c1_chars[128];
    for (int b = 0x80; b <= 0xFF; ++b) {
        int cp = term_cp437_from_unicode(static_cast<char32_t>(b));
        latin1[b - 0x80] = b <= 0x9F ? KEYS_HIGH_NONE : cp >= 0x80 ? static_cast<int16_t>(cp) : KEYS_HIGH_FOREIGN;
        c1_chars[b - 0x80] = static_cast<int16_t>(b);
    }
    return locale == LATIN1 ? latin1 : locale == C1_CHARS ? c1_chars : nullptr;
}

// Decodes the chunks as the key wait would: the bytes of a chunk come at once,
// then its gap passes, and every wait that ends within it settles (waits count
// from the last byte). Keys are listed as their codes, a special key as
// x<scan>, a pasted character as p<code>, Ctrl-L as R.
std::string decode(const std::vector<Chunk>& chunks, Locale locale = UTF8, bool editing = false) {
    KeyDecoder d;
    keys_start(d, locale == UTF8, high_table(locale));
    keys_set_editing(d, editing);
    std::string out;
    auto take = [&] {
        for (Key k; keys_next(d, k) == 0;) {
            if (!out.empty()) out += ' ';
            if (k.kind == KEY_REPAINT)
                out += 'R';
            else if (k.kind == KEY_SPECIAL)
                out += 'x' + std::to_string(k.code);
            else if (k.kind == KEY_PASTED)
                out += 'p' + std::to_string(k.code);
            else
                out += std::to_string(k.code);
        }
    };
    int64_t now = 1000;
    for (const Chunk& c : chunks) {
        for (char b : c.bytes) {
            keys_feed(d, static_cast<uint8_t>(b), now);
            take();
        }
        for (int wait = keys_wait_ms(d); wait >= 0 && wait <= c.gap_ms; wait = keys_wait_ms(d)) {
            keys_settle(d);
            take();
        }
        now += c.gap_ms;
    }
    return out;
}

// Each code of text repeated n times as the decode() list gives it ("p120 p120").
std::string repeated(const std::string& code, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + code;
    return s;
}

// A pause longer than any wait of the decoder but a paste's.
constexpr int IDLE = KEYS_STRING_MS;
// The neutral second code, as decode() lists it.
#define XN "x255"  // undefined at the end of the file: the test binary is one unity source

struct DecodeCase {
    const char* what;
    std::vector<Chunk> chunks;
    std::string want;
    Locale locale = UTF8;
};

TEST(KeyDecoder, EachPressIsOneKeyOrNothing) {
    const std::string nul(1, '\0');
    const std::string click = "\x1b[M";  // an X10 mouse report, then button, column, row (each + 32)
    // A string control that goes on, two bytes every 20 ms, past its bound.
    std::vector<Chunk> endless = {{"\x1b]0;", 20}};
    for (int t = 0; t < KEYS_STRING_MS + 200; t += 20) endless.push_back({"yy", 20});
    endless.push_back({"8", IDLE});  // 20 ms after the last: still the burst under way
    endless.push_back({"a", IDLE});
    // A 12 KB reply on a slow link: runs of 170 bytes every 100 ms, then Enter pressed.
    std::vector<Chunk> slow_reply = {{"\x1b]52;c;", 100}};
    for (int i = 0; i < 72; ++i) slow_reply.push_back({std::string(170, "1y8D"[i % 4]), 100});
    slow_reply.push_back({"\x07", 500});
    slow_reply.push_back({"\r", IDLE});
    // A paste holding an end code, its tail then streaming 10 ms apart: runs of x, then keys.
    std::vector<Chunk> tail_stream = {{"\x1b[200~Meeting\x1b[201~", 10}};
    for (int i = 0; i < 10; ++i) tail_stream.push_back({std::string(64, 'x'), 10});
    for (const char* k : {"1", "1\r", "1\r", "D", "Y", "\x1b[201~"}) tail_stream.push_back({k, 10});
    tail_stream.back().gap_ms = IDLE;
    tail_stream.push_back({"8", IDLE});
    // A reply that trickles in one byte every 60 ms (a busy multiplexer), then Enter pressed.
    std::vector<Chunk> trickle = {{"\x1b]0;", 60}};
    for (int i = 0; i < 100; ++i) trickle.push_back({std::string(1, "18Dy"[i % 4]), 60});
    trickle.push_back({"\x07", 400});
    trickle.push_back({"\r", IDLE});
    // A reply past its bound in runs 100 ms apart, four of them a single byte in a row, then a key.
    std::vector<Chunk> thin_runs = {{"\x1b]52;c;", 100}};
    for (int i = 0; i < 40; ++i) thin_runs.push_back({std::string(i % 10 < 4 ? 1 : 170, "1y8D"[i % 4]), 100});
    thin_runs.push_back({"\x07", 500});
    thin_runs.push_back({"\r", IDLE});
    // Alt-] typed by mistake, then a key every 150 ms: the keys typed once its bound and
    // a quiet half second have passed are typed (the string's own bytes came one at a time).
    std::vector<Chunk> steady = {{"\x1b]", 150}};
    std::string steady_want;
    for (int i = 0; i < 30; ++i) {
        char c = static_cast<char>('a' + i % 26);
        steady.push_back({std::string(1, c), 150});
        if (150 * (i + 1) >= KEYS_STRING_MS)
            steady_want += (steady_want.empty() ? "" : " ") + std::to_string(c);
    }
    // The same after a reply that streamed: the keys typed once it has been quiet for half a second.
    std::vector<Chunk> after_reply = {{"\x1b]52;c;" + std::string(100, 'D'), 20}};
    for (int t = 0; t < KEYS_STRING_MS + 200; t += 20) after_reply.push_back({"yy", 20});
    for (char c : std::string("abcdefgh")) after_reply.push_back({std::string(1, c), 150});
    // clang-format off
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
        {"characters the code page lacks are special keys: euro, zhe, an emoji",
         {{"\xe2\x82\xac" "a\xd0\xb6\xf0\x9f\x98\x80", IDLE}}, XN " 97 " XN " " XN},
        {"a broken character", {{"\xc3" "A", IDLE}}, "65"},
        {"a character in two writes", {{"\xc3", 200}, {"\xa9", IDLE}}, "130"},
        {"overlong forms and surrogates", {{"\xe0\x81\x84\xc1\x84\xf0\x80\x81\x84\xed\xa0\x80", IDLE}}, ""},
        {"past U+10FFFF, and stray continuation bytes", {{"\xf4\x90\x80\x80\x84\xbf", IDLE}}, ""},
        {"8-bit controls in UTF-8 are no keys", {{"\xc2\x85\xc2\x9c\xc2\x84", IDLE}}, ""},
        // Locales: a byte that can be part of a character never starts a control;
        // a lone 0x80-0x9F that continues none is the 8-bit control it names.
        {"UTF-8: a lone 0x80-0x9F is an 8-bit control", {{"\x9b" "D\x8f" "P\x9b" "6~\x9d" "8\x07" "e", IDLE}},
         "x75 x59 x81 101"},
        {"UTF-8: a 0x9B that continues a character is part of it", {{"\xc3\x9b" "D", IDLE}}, XN " 68"},
        {"UTF-8: an 8-bit reply is no key", {{"\x9b?64;1;2c\x9b" "1;1R" "a", IDLE}}, "97"},
        {"C: a UTF-8 character typed is a special key, and the keys after it keys", {{"\xc3\x9f" "e5\r", IDLE}},
         XN " 101 53 13", C_LOCALE},
        {"C: U+0080-U+009F as UTF-8 are still controls", {{"\xc2\x9b" "D\xc2\x9d" "8\x07\xc3\x9f" "e", IDLE}},
         "x75 " XN " 101", C_LOCALE},
        {"C: a UTF-8 character in parts, then a key", {{"\xe2\x82", 200}, {"\xac", 100}, {"\r", IDLE}}, XN " 13",
         C_LOCALE},
        {"C: a UTF-8 lead byte broken by a key", {{"\xc3", 100}, {"y", IDLE}}, "121", C_LOCALE},
        {"C: other bytes 0xA0-0xFF are special keys, 0x80-0x9F controls", {{"\xc3\xa9\x82\xa0\xff", IDLE}},
         XN " " XN " " XN, C_LOCALE},
        {"Latin-1: characters through the locale", {{"\xe4\xdf\xe4\xb0\xa4" "a", IDLE}}, "132 225 132 248 " XN " 97",
         LATIN1},
        {"Latin-1: 8-bit controls", {{"\x9b" "6~\x9b" "A\x8f" "P\x9b?64c\x9d" "0;x\x9c" "a", IDLE}}, "x81 x72 x59 97",
         LATIN1},
        {"C: a stray 0x90 ends unanswered, and keys go on", {{"\x90", 300}, {"8", IDLE}}, "56", C_LOCALE},
        {"a locale whose 0x80-0x9F are characters", {{"\x9b" "D\x90" "8", IDLE}}, "155 68 144 56", C1_CHARS},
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
        {"ESC [, 300 ms, D: Alt-[, then a late final", {{"\x1b[", 300}, {"D", IDLE}}, XN},
        {"ESC [ 1, 300 ms, 5~", {{"\x1b[1", 300}, {"5~", IDLE}}, ""},
        {"ESC [, 900 ms, D", {{"\x1b[", 900}, {"D", IDLE}}, XN},
        // ESC [ alone is Alt-[; what follows is typed unless it ends as a key's code would.
        {"Alt-[, then 2 and Enter", {{"\x1b[", 300}, {"2\r", IDLE}}, XN " 50 13"},
        {"Alt-[, then 2 alone", {{"\x1b[", 300}, {"2", IDLE}}, XN " 50"},
        {"Alt-[, then y, M and [", {{"\x1b[", 300}, {"y", IDLE}, {"\x1b[", 300}, {"M", IDLE}, {"\x1b[", 300},
                                     {"[", IDLE}}, XN " 121 " XN " 77 " XN " 91"},
        {"Alt-[, then 1, ESC and x", {{"\x1b[", 300}, {"1", 100}, {"\x1bx", IDLE}}, XN " 49 x45"},
        {"Alt-[, then a late paste start", {{"\x1b[", 300}, {"200~8y", 100}, {"\x1b[201~", IDLE}, {"a", IDLE}},
         XN " p56 p121 97"},
        {"ESC O, 300 ms, D", {{"\x1bO", 300}, {"D", IDLE}}, "x24"},
        {"a code left unfinished is dropped", {{"\x1b[1;", KEYS_CODE_MS}, {"A", IDLE}}, "65"},
        {"a late code in many writes", {{"\x1b[", 600}, {"1", 600}, {";", 600}, {"5D", IDLE}}, XN},
        {"a late code in many writes after its parameters", {{"\x1b[1", 600}, {";", 600}, {"5D", IDLE}}, ""},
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
        {"rxvt's Shift forms", {{"\x1b[2$", 0}, {"\x1b[23$", 0}, {"\x1b[25~\x1b[34~\x1b[11^\x1b[23@", IDLE}},
         "x82 x135 " XN " x93 x94 " XN},
        {"a reply with $ is no rxvt key", {{"\x1b[4;2$y\x1b[2$p", IDLE}}, ""},
        {"unknown codes and replies",
         {{"\x1b[99~\x1b[9;5X\x1bOz\x1b[?1;2c\x1b[<0;3;4M\x1b[I\x1b[O\x1b[24;80R\x1b[>1;10;0c", IDLE}}, ""},
        {"a code too long to keep", {{"\x1b[" + std::string(40, '1') + "A", IDLE}}, ""},
        {"a code cut by a new one", {{"\x1b[1;\x1b[A", IDLE}}, "x72"},
        {"a code cut by a control byte", {{"\x1b[1;\r", IDLE}}, ""},
        {"escape sequences with intermediate bytes", {{"\x1b(B\x1b#8\x1b \x46", IDLE}}, ""},
        {"8-bit CSI and SS3 without UTF-8", {{"\x9b" "D\x9b" "1;5D\x8f" "P\x8f" "q", IDLE}}, "x75 x115 x59 49",
         C_LOCALE},
        {"8-bit CSI whose final comes late", {{"\x9b", 300}, {"D", IDLE}}, "", C_LOCALE},
        {"8-bit CSI and SS3 in UTF-8", {{"\xc2\x9b" "D\xc2\x8f" "P\xc2\x9b" "A", IDLE}}, "x75 x59 x72"},
        {"8-bit CSI as a byte in UTF-8", {{"\x9b" "D\x9b" "1;5D\x8f" "P\x9b" "6~", IDLE}}, "x75 x115 x59 x81"},
        // A cursor position report is no key; F3 is ESC [ R, or ESC [ 1 ; m R with a modifier.
        {"cursor position reports", {{"\x1b[1;1R\x1b[24;80R\x1b[5;1R\x1b[1;1;1R", IDLE}}, ""},
        {"F3 and F3 with modifiers in the CSI form", {{"\x1b[R\x1b[1;2R\x1b[1;5R\x1b[1;3R", IDLE}},
         "x61 " XN " x96 " XN},
        // The keypad in application mode counts only when its code comes whole.
        {"keypad in application mode", {{"\x1bOp\x1bOy\x1bOk\x1bOM", IDLE}}, "48 57 43 13"},
        {"Alt-Shift-O, then a typed key", {{"\x1bO", 0}, {"p", IDLE}, {"\x1bO", 100}, {"M", IDLE}}, ""},
        {"Alt-Shift-O, then a key after its wait", {{"\x1bO", KEYS_SPLIT_MS}, {"y", IDLE}}, "x24"},
        // Keys whose own second code would be a digit, or a letter other than a cursor key's, or that
        // have two modifiers: the neutral code.
        {"F7 (A) to F10 (D)", {{"\x1b[18~\x1b[19~\x1b[20~\x1b[21~", IDLE}}, XN " " XN " " XN " " XN},
        {"Shift-F1 (T), Shift-F6 (Y), Ctrl-F5 (b), Ctrl-F8 (e), Alt-F1 (h)",
         {{"\x1b[1;2P\x1b[17;2~\x1b[15;5~\x1b[19;5~\x1b[1;3P", IDLE}}, XN " " XN " " XN " " XN " " XN},
        {"two modifiers", {{"\x1b[1;6D\x1b[1;8A\x1b[3;7~\x1b[15;6~", IDLE}}, XN " " XN " " XN " " XN},
        // Alt with a key.
        {"Alt with letters", {{"\x1bx\x1bQ\x1b" "d", IDLE}}, "x45 x16 x32"},
        {"Alt with digits", {{"\x1b" "4\x1b" "0\x1b=\x1b-", IDLE}}, "x123 x129 x131 x130"},
        {"Alt-1 (x) and Alt-3 (z)", {{"\x1b" "1\x1b" "3", IDLE}}, XN " " XN},
        {"Alt whose code is a pick: Alt-N, Alt-M, Alt-B, Alt-2", {{"\x1bn\x1bM\x1b" "b\x1b" "2", IDLE}},
         XN " " XN " " XN " " XN},
        {"Alt with other keys", {{"\x1b;\x1b\r\x1b\x7f\x1b\xc3\xa9\x1b\x03", IDLE}}, XN " " XN " " XN " " XN " " XN},
        {"Alt with O, P and X alone", {{"\x1bO", IDLE}, {"\x1bP", IDLE}, {"\x1bX", IDLE}}, "x24 x25 x45"},
        {"Alt with ], ^ and _ alone, then keys", {{"\x1b]", 300}, {"8", IDLE}, {"\x1b^", 300}, {"\x1b_", 300},
                                                  {"\r", IDLE}}, XN " 56 " XN " " XN " 13"},
        // The newer keyboard protocols: CSI code ; mods u and CSI 27 ; mods ; code ~.
        {"kitty: ESC, Enter, Tab, Backspace", {{"\x1b[27u\x1b[13u\x1b[9u\x1b[127u", IDLE}}, "27 13 9 8"},
        {"kitty: Shift-Tab, Ctrl-Enter, Ctrl-ESC, Alt-Enter, Alt-Backspace",
         {{"\x1b[9;2u\x1b[13;5u\x1b[27;5u\x1b[13;3u\x1b[127;3u", IDLE}}, "x15 13 27 " XN " " XN},
        {"kitty: Ctrl-C, Ctrl-L, Ctrl-Z, Ctrl-\\, Ctrl-space",
         {{"\x1b[99;5u\x1b[108;5u\x1b[122;5u\x1b[92;5u\x1b[32;5u", IDLE}}, "3 R 26 28 x3"},
        {"kitty: letters, Shift, Alt, lock keys", {{"\x1b[97u\x1b[97;2u\x1b[100;3u\x1b[97;69u\x1b[121;65u", IDLE}},
         "97 65 x32 1 121"},
        {"kitty: shifted key and text given", {{"\x1b[49:33;2u\x1b[49;2;33u\x1b[49;2u", IDLE}}, "33 33 " XN},
        {"kitty: Super, Ctrl-Alt, Ctrl with a digit", {{"\x1b[100;9u\x1b[100;7u\x1b[49;5u", IDLE}}, XN " " XN " " XN},
        {"kitty: a press, a repeat and a release", {{"\x1b[56;1:1u\x1b[56;1:2u\x1b[56;1:3u\x1b[1;5:3A", IDLE}},
         "56 56"},
        {"kitty: keypad, modifier keys alone, F13, a character", {{"\x1b[57399u\x1b[57414u\x1b[57419u\x1b[57441u"
                                                                   "\x1b[57358u\x1b[57376u\x1b[233u", IDLE}},
         "48 13 x72 " XN " 130"},
        {"modifyOtherKeys: Ctrl-C, Enter, Shift-A, Alt-d, Ctrl-J, Ctrl-Shift-C",
         {{"\x1b[27;5;99~\x1b[27;5;13~\x1b[27;2;65~\x1b[27;3;100~\x1b[27;5;106~\x1b[27;6;67~", IDLE}},
         "3 13 65 x32 13 3"},
        {"modifyOtherKeys Ctrl-C in two writes", {{"\x1b[27;5", 40}, {";99~", IDLE}}, "3"},
        {"kitty ESC whose end comes late", {{"\x1b[27", 400}, {"u", IDLE}}, ""},
        // String controls: read to BEL or ST, however they arrive, until their bound.
        {"OSC colour reply ended by BEL", {{"\x1b]11;rgb:0000/0000/0000\x07" "a", IDLE}}, "97"},
        {"DCS reply ended by ESC \\", {{"\x1bP1$r0m\x1b\\a", IDLE}}, "97"},
        {"SOS, PM and APC", {{"\x1bXDy1\x1b\\\x1b^Dy\x07\x1b_Dy\x1b\\", IDLE}}, ""},
        {"8-bit string controls without UTF-8", {{"\x9d" "0;Dy\x9c\x90" "Dy\x9c\x98" "Dy\x07" "a", IDLE}}, "97",
         C_LOCALE},
        {"8-bit string controls in UTF-8", {{"\xc2\x9d" "0;Dy\xc2\x9c\xc2\x90" "D\xc3\xa9y\xc2\x9c" "a", IDLE}}, "97"},
        {"a string in slow parts within its bound",
         {{"\x1b]11;", 1000}, {"rgb:0000/", 1300}, {"0000/0000\x1b", 200}, {"\\a", IDLE}}, "97"},
        {"a string ended by a new code", {{"\x1b]0;Dy\x1b[A", IDLE}}, "x72"},
        {"a string ended by ESC and another byte", {{"\x1b]0;D\x1by", IDLE}}, ""},
        {"a string whose end never comes", {{"\x1b]0;Dy", KEYS_STRING_MS}, {"a", IDLE}}, "97"},
        {"a string past 4096 bytes that stalls 1.3 s", {{"\x1b]0;" + std::string(5000, 'y'), 1300},
                                                         {"8z\x07", IDLE}, {"a", IDLE}}, "97"},
        {"a mistyped Alt-] and keys at 1 s gaps: lost only to its bound",
         {{"\x1b]", 100}, {"8", 1000}, {"\r", 1000}, {"\x03", 1000}, {"\r", IDLE}}, "13"},
        {"a string that goes on past its bound: the burst under way is dropped", endless, "97"},
        {"a reply past its bound in runs 100 ms apart: every run dropped", slow_reply, "13"},
        {"C: a string past its bound, then a key and a raw ST", {{"\x1b]0;", KEYS_STRING_MS}, {"ab\x9c", 100},
                                                                {"7", IDLE}}, "55", C_LOCALE},
        {"a reply past its bound: a 0x9C inside a character is no ST, U+009C is",
         {{"\x1b]0;", KEYS_STRING_MS}, {"ab\xc5\x9c" "cd", 20}, {"ef\xc2\x9c", 100}, {"8", IDLE}}, "56"},
        {"a reply past its bound, its ST inside a character, then more of it", {{"\x1b]0;", KEYS_STRING_MS},
         {"ab\xc5\x9c", 60}, {"8", 20}, {"9", 300}, {"\r", 300}, {"\r", IDLE}}, "13"},
        {"a reply one byte at a time, 60 ms apart, past its bound: all dropped", trickle, "13"},
        {"a reply past its bound in runs, some a single byte: all dropped", thin_runs, "13"},
        {"Alt-] and steady typing 150 ms apart: typed once past the bound", steady, steady_want},
        {"a reply past its bound, then steady typing: typed once it was quiet", after_reply, "101 102 103 104"},
        {"a reply past its bound whose tail comes a byte every 60 ms", {{"\x1b]0;" + std::string(100, 'D'), 3300},
         {"8", 60}, {"z", 60}, {"\x07", 400}, {"y", IDLE}}, "121"},
        {"a paste that starts right after another ends", {{"\x1b[200~a\x1b[201~\x1b[200~b", 600}, {"xy\x1b[201~", IDLE},
         {"c", IDLE}}, "p97 p98 p120 p121 99"},
        {"a stalled paste whose rest comes a byte every 100 ms", {{"\x1b[200~ab", 1000}, {"8", 100}, {"c", 100},
         {"\x1b[201~", 400}, {"d", IDLE}}, "p97 p98 p56 p99 100"},
        {"a string past its bound, then keys each second: the first acts", {{"\x1b]52;c;", KEYS_STRING_MS},
                                                                           {"7", 1000}, {"8", IDLE}}, "55 56"},
        // X10 mouse reports: three items after ESC [ M, each a byte or a UTF-8 character.
        {"a click whose bytes are answers", {{click + " D5" + click + "#D5" + click + "y*5", IDLE}}, ""},
        {"a click on picks and row 24", {{click + " 18" + click + "#18" + click + " 28", IDLE}}, ""},
        {"a click with ESC and high bytes", {{click + "\x1b\xff\xc3" "a", IDLE}}, "97"},
        {"a click in parts", {{click, 300}, {" D", 300}, {"5", IDLE}}, ""},
        {"an 8-bit click", {{"\xc2\x9bM D5a", IDLE}}, "97"},
        {"UTF-8 items: column 100, row 22", {{click + " \xc2\x84" "6" "a", IDLE}}, "97"},
        {"UTF-8 items: back button, column 2015, row 200", {{click + "\xc2\xa0\xdf\xbf\xc3\xa8" "a", IDLE}}, "97"},
        {"a button byte over 127 as a byte", {{click + "\xa0" "D5a", IDLE}}, "97"},
        {"UTF-8 items in parts", {{click + " \xc2", 30}, {"\x84\xc3", 30}, {"\x81" "a", IDLE}}, "97"},
        // Bracketed paste: text to its end code, and the rest of its burst.
        {"a paste is text, its line ends dropped", {{"\x1b[200~Dy\r\nok\t\x1b[201~", IDLE}}, "p68 p121 p111 p107"},
        {"keys around a paste", {{"a\x1b[200~b\x1b[201~", IDLE}, {"c", IDLE}}, "97 p98 99"},
        {"a paste with codes inside: text, their ESC dropped", {{"\x1b[200~\x1b[Aa\x1b\x1bOb\x1b[201~", IDLE}},
         "p91 p65 p97 p79 p98"},
        {"a paste with string introducers and 8-bit controls inside",
         {{"\x1b[200~a\x1b]0;b\xc2\x9d" "c\x9b" "d\x1bP\x1b[201~", IDLE}, {"e", IDLE}},
         "p97 p93 p48 p59 p98 p99 p100 p80 101"},
        {"a paste holding U+009D and 5000 bytes", {{"\x1b[200~\xc2\x9d" + std::string(5000, 'x') + "\x1b[201~", IDLE},
                                                   {"\r", IDLE}}, repeated("p120", 5000) + " 13"},
        {"a paste holding its own end code, then more in the same burst",
         {{"\x1b[200~note \x1b[201~3Garage\r\x1b[201~", IDLE}, {"8", IDLE}},
         "p110 p111 p116 p101 p32 p51 p71 p97 p114 p97 p103 p101 56"},
        {"after an end code, input within 50 ms of the byte before is the paste's",
         {{"\x1b[200~a\x1b[201~", 20}, {"b", 40}, {"c", 45}, {"d", 60}, {"e", IDLE}}, "p97 p98 p99 p100 101"},
        {"a paste holding an end code, its tail streaming 10 ms apart: text to its last byte", tail_stream,
         "p77 p101 p101 p116 p105 p110 p103 " + repeated("p120", 640) + " p49 p49 p49 p68 p89 56"},
        {"a paste under C: UTF-8 text, C1 controls and other bytes dropped",
         {{"\x1b[200~a\xc3\xa9\x9d" "b\xa3\x1b[201~", IDLE}}, "p97 p98", C_LOCALE},
        {"a paste under Latin-1: through the locale", {{"\x1b[200~\xe4\x9d\xa4\xdf\x1b[201~", IDLE}}, "p132 p225",
         LATIN1},
        {"a paste in parts", {{"\x1b[200~ab", 300}, {"c\x1b[20", 30}, {"1~", IDLE}, {"d", IDLE}}, "p97 p98 p99 100"},
        {"a paste with Ctrl-C, Ctrl-\\ and ESC inside", {{"\x1b[200~a\x03\x1c\x1b", IDLE}, {"b\x1b[201~", IDLE}},
         "p97 p98"},
        {"a paste that stalls 1.5 s and 10 s",
         {{"\x1b[200~Kettle is ", 1500}, {"Dented, ", 10000}, {"yes\x1b[201~", IDLE}},
         "p75 p101 p116 p116 p108 p101 p32 p105 p115 p32 p68 p101 p110 p116 p101 p100 p44 p32 p121 p101 p115"},
        {"a paste end code that comes late", {{"\x1b[200~a\x1b[20", 600}, {"1~", IDLE}, {"b", IDLE}}, "p97 98"},
        {"a paste whose end never comes, then a key each second: each acts",
         {{"\x1b[200~ab", 1000}, {"7", 1000}, {"\x03", 1000}, {"\x1b[A", IDLE}}, "p97 p98 55 3 x72"},
        {"a stalled paste whose rest comes in a run", {{"\x1b[200~ab", 1000}, {"cdef\x1b[201~", IDLE}, {"g", IDLE}},
         "p97 p98 p99 p100 p101 p102 103"},
        {"a stalled paste whose rest is longer than any key", {{"\x1b[200~a", 1000}, {std::string(40, 'b'), 1000},
                                                              {"\x1b[201~", IDLE}, {"c", IDLE}},
         "p97 " + repeated("p98", 40) + " 99"},
        {"a stalled paste cut at its end code", {{"\x1b[200~a\x1b[20", 1000}, {"1~", IDLE}, {"b", IDLE}}, "p97 98"},
        // The end code in its 8-bit forms, in every locale.
        {"UTF-8: an 8-bit paste", {{"\x9b" "200~Den\x9b" "201~", IDLE}, {"\r", IDLE}}, "p68 p101 p110 13"},
        {"C: an 8-bit paste", {{"\x9b" "200~Den\x9b" "201~", IDLE}, {"\r", IDLE}}, "p68 p101 p110 13", C_LOCALE},
        {"Latin-1: an 8-bit paste", {{"\x9b" "200~Den\x9b" "201~", IDLE}, {"\r", IDLE}}, "p68 p101 p110 13", LATIN1},
        // The end code counts only in the form its start came in.
        {"a 7-bit start: 8-bit ends as a byte and as U+009B are text", {{"\x1b[200~a\x9b" "201~b\xc2\x9b" "201~"
                                                                        "c\x1b[201~", IDLE}, {"\r", IDLE}},
         "p97 p50 p48 p49 p126 p98 p50 p48 p49 p126 p99 13"},
        {"a start as a byte: ends as ESC [ and U+009B are text", {{"\x9b" "200~a\x1b[201~b\xc2\x9b" "201~c\x9b"
                                                                  "201~", IDLE}, {"\r", IDLE}},
         "p97 p91 p50 p48 p49 p126 p98 p50 p48 p49 p126 p99 13"},
        {"a start as U+009B: ends as ESC [ and as a byte are text", {{"\xc2\x9b" "200~a\x1b[201~b\x9b" "201~c"
                                                                     "\xc2\x9b" "201~", IDLE}, {"\r", IDLE}},
         "p97 p91 p50 p48 p49 p126 p98 p50 p48 p49 p126 p99 13"},
        {"C: a start as U+009B ends only as U+009B", {{"\xc2\x9b" "200~a\x9b" "201~b\xc2\x9b" "201~", IDLE},
                                                     {"\r", IDLE}}, "p97 p50 p48 p49 p126 p98 13", C_LOCALE},
        {"a 0x9B that continues a pasted character ends nothing", {{"\x1b[200~\xc3\x9b" "201~x\x1b[201~", IDLE}},
         "p50 p48 p49 p126 p120"},
        {"an 8-bit introducer that is no end code", {{"\x1b[200~a\x9b" "20x\x1b[201~", IDLE}}, "p97 p50 p48 p120"},
        {"an end code outside a paste", {{"\x1b[201~a", IDLE}}, "97"},
    };
    // clang-format on
    for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.chunks, c.locale), c.want) << c.what;
}

// While a line is edited, a lone ESC waits as long as a code's split may be, so
// a cursor key split by a slow link is that key; elsewhere the split ESC acts.
TEST(KeyDecoder, WhileEditingALoneEscWaitsForASplitCode) {
    const struct {
        const char* what;
        std::vector<Chunk> chunks;
        bool editing;
        std::string want;
    } cases[] = {
        {"Up split by 150 ms, editing", {{"\x1b", 150}, {"[A", IDLE}}, true, "x72"},
        {"Up split by 150 ms twice, editing", {{"\x1b", 150}, {"[", 150}, {"A", IDLE}}, true, "x72"},
        {"Up split by 150 ms elsewhere: ESC, then [ and A typed", {{"\x1b", 150}, {"[A", IDLE}}, false, "27 91 65"},
        {"a lone ESC, editing, after the longer wait", {{"\x1b", KEYS_SPLIT_MS}, {"a", IDLE}}, true, "27 97"},
        {"Up split by more than the wait, editing", {{"\x1b", KEYS_SPLIT_MS + 50}, {"[A", IDLE}}, true, "27 91 65"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.chunks, UTF8, c.editing), c.want) << c.what;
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
            keys_start(d, true, 0);
            for (char b : alt + code) keys_feed(d, static_cast<uint8_t>(b), 0);
            for (int wait = keys_wait_ms(d); wait >= 0; wait = keys_wait_ms(d)) keys_settle(d);
            for (Key k; keys_next(d, k) == 0;) {
                if (k.kind != KEY_SPECIAL) continue;
                int scan = k.code;
                bool letter = (scan >= 'A' && scan <= 'Z') || (scan >= 'a' && scan <= 'z');
                bool cursor = (scan >= 'G' && scan <= 'S') || (scan >= 's' && scan <= 'w');
                EXPECT_FALSE(scan >= '0' && scan <= '9') << code.substr(1) << " gives " << scan;
                EXPECT_TRUE(!letter || cursor) << code.substr(1) << " gives " << scan;
            }
        }
    }
}

// The modifiers a special key or a control code came with.
TEST(KeyDecoder, KeysCarryTheirModifiers) {
    const struct {
        const char* bytes;
        Key want;
    } cases[] = {
        {"\x03", {KEY_CHAR, 3, KEY_CTRL}},
        {"c", {KEY_CHAR, 'c', 0}},
        {"\x1b[99;5u", {KEY_CHAR, 3, KEY_CTRL}},
        {"\x1b[1;5D", {KEY_SPECIAL, 115, KEY_CTRL}},
        {"\x1b[1;6D", {KEY_SPECIAL, KEYS_NEUTRAL, KEY_CTRL | KEY_SHIFT}},
        {"\x1bx", {KEY_SPECIAL, 45, KEY_ALT}},
        {"\x1b[A", {KEY_SPECIAL, 72, 0}},
        {"\r", {KEY_CHAR, 13, 0}},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        keys_start(d, true, nullptr);
        for (const char* b = c.bytes; *b; ++b) keys_feed(d, static_cast<uint8_t>(*b), 0);
        for (int wait = keys_wait_ms(d); wait >= 0; wait = keys_wait_ms(d)) keys_settle(d);
        Key k{};
        ASSERT_EQ(keys_next(d, k), 0) << c.bytes + 1;
        EXPECT_EQ(k.kind, c.want.kind) << c.bytes + 1;
        EXPECT_EQ(k.code, c.want.code) << c.bytes + 1;
        EXPECT_EQ(k.mods, c.want.mods) << c.bytes + 1;
    }
}

}  // namespace

#undef XN
