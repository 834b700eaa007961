// The terminal layer's key wait: feeds the bytes the terminal sends to the key
// decoder, sleeps only as long as an unfinished code needs and otherwise until
// input or a signal (no polling), and drops what was typed ahead of a question.
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/term_shared.h"
#include "console/terminal.h"

namespace {

// Key input: the decoder, the bytes read but not yet fed to it, and when they came.
KeyDecoder decoder;
bool decoder_ready = false;
uint8_t in_bytes[256];
size_t in_len = 0;
size_t in_pos = 0;
long long in_time_ms = 0;

// Other descriptors the key wait watches besides the terminal, only during
// term_read_key_or: their events are reported back in revents.
struct pollfd* also_fds = nullptr;
int also_count = 0;
constexpr int ALSO_MAX = 4;

long long now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// END_OF_INPUT: standard input, no terminal, has ended; GONE: the terminal is gone for good;
// ALSO_READY: one of the other descriptors is ready and no input is there.
enum Fill { FILLED, TIMED_OUT, INTERRUPTED, END_OF_INPUT, GONE, ALSO_READY };

// Sleeps until input, a signal, one of the other descriptors or timeout_ms (-1: no limit),
// and reads what is there. Input that is there goes first.
Fill fill_input(int timeout_ms) {
    struct pollfd p[1 + ALSO_MAX] = {{0, POLLIN, 0}};
    int count = 1;
    for (int i = 0; i < also_count; ++i) p[count++] = {also_fds[i].fd, also_fds[i].events, 0};
    struct timespec ts {};
    struct timespec* limit = nullptr;
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
        limit = &ts;
    }
    int r = ppoll(p, static_cast<nfds_t>(count), limit,
                  term_shared.wait_signals_caught ? &term_shared.wait_mask : nullptr);
    if (r < 0) return errno == EINTR ? INTERRUPTED : GONE;
    if (r == 0) return TIMED_OUT;
    for (int i = 0; i < also_count; ++i) also_fds[i].revents = p[1 + i].revents;
    if (p[0].revents == 0) return ALSO_READY;
    ssize_t n = read(0, in_bytes, sizeof in_bytes);
    if (n > 0) {
        in_len = static_cast<size_t>(n);
        in_pos = 0;
        in_time_ms = now_ms();
        return FILLED;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return INTERRUPTED;
    return term_shared.attached ? GONE : END_OF_INPUT;
}

}  // namespace

bool term_locale_is_utf8() {
    setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Under a locale that is not UTF-8, what each byte 0x80-0xFF is there
// (KeyDecoder::high): a character of the locale as its code page 437 code, a
// character the code page lacks, or no character (then 0x80-0x9F are the
// 8-bit controls). In a locale with characters of several bytes, each such
// byte stands for a character the code page lacks.
void locale_high(int16_t* high) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        int16_t v = KEYS_HIGH_FOREIGN;
        if (MB_CUR_MAX == 1) {
            wint_t wc = btowc(b);
            if (wc == WEOF || (wc >= 0x80 && wc <= 0x9F)) {
                v = KEYS_HIGH_NONE;
            } else {
                int cp = term_cp437_from_unicode(static_cast<char32_t>(wc));
                if (cp >= 0x80) v = static_cast<int16_t>(cp);
            }
        }
        high[b - 0x80] = v;
    }
}

// The decoder starts once, with the locale's encoding, at the first key read,
// whether the screen is open by then or not.
void term_ready_decoder() {
    if (!decoder_ready) {
        bool utf8 = term_locale_is_utf8();
        int16_t high[128];
        if (!utf8) locale_high(high);
        keys_start(decoder, utf8, utf8 ? nullptr : high);
        decoder_ready = true;
    }
}

// Feeds the decoder the bytes that are there, sleeps for more only as long as
// an unfinished code needs, and otherwise until input or a signal.
int16_t term_next_key(bool editing, Key& key) {
    term_ready_decoder();
    keys_set_editing(decoder, editing);
    for (;;) {
        Key k;
        if (keys_next(decoder, k) == 0) {
            if (k.kind == KEY_CHAR && k.code == term_shared.suspend_key) {
                term_suspend_now();
                continue;
            }
            if (k.kind == KEY_REPAINT) {
                term_shared.need_full = true;
                continue;
            }
            if (k.kind == KEY_PASTED) {
                // A paste is typed text in the line editor and nothing elsewhere.
                if (!editing) continue;
                k = Key{KEY_CHAR, k.code, 0};
            }
            // Keys typed while the window is too small to show the screen are dropped, but Ctrl-C (which
            // leaves) and the keys of a screen that answers in any window (the quit screen).
            bool ctrl_c = k.kind == KEY_CHAR && k.code == 3 && (k.mods & KEY_CTRL) != 0;
            if (term_shared.attached && term_shared.too_small && !ctrl_c && !term_shared.any_window_keys) continue;
            key = k;
            return 0;
        }
        if (in_pos < in_len) {
            keys_feed(decoder, in_bytes[in_pos++], in_time_ms);
            continue;
        }
        term_follow_signals();
        if (term_shared.attached) term_present();
        int wait = keys_wait_ms(decoder);
        if (wait >= 0) {
            long long left = wait - (now_ms() - in_time_ms);
            wait = left < 0 ? 0 : static_cast<int>(left);
        }
        switch (fill_input(wait)) {
            case TIMED_OUT: keys_settle(decoder); break;
            case END_OF_INPUT: key = Key{KEY_CHAR, 13, 0}; return 0;
            case GONE: return -1;
            case ALSO_READY: return 1;
            default: break;
        }
    }
}

int16_t term_next_key_or(struct pollfd* fds, int count, Key& key) {
    also_fds = fds;
    also_count = count > ALSO_MAX ? ALSO_MAX : count;
    int16_t r = term_next_key(false, key);
    also_fds = nullptr;
    also_count = 0;
    return r;
}

void term_drop_keys() {
    term_ready_decoder();
    // Nothing is shown here: a key that comes once the question is on the
    // screen must not be taken for one typed before it. Every byte already
    // here goes through the decoder, so that a code half read is still known
    // as one when its rest comes; the keys are dropped.
    for (;;) {
        for (Key k; keys_next(decoder, k) == 0;) {
        }
        if (in_pos < in_len) {
            keys_feed(decoder, in_bytes[in_pos++], in_time_ms);
            continue;
        }
        if (fill_input(0) != FILLED) break;
    }
}
