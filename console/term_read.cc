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

// Input that is gone for good (the terminal closed) ends the program as a hangup would.
[[noreturn]] void input_gone() {
    term_close();
    if (term_shared.plain_raw) term_restore_from_signal();
    raise(SIGHUP);
    std::_Exit(1);
}

enum Fill { FILLED, TIMED_OUT, INTERRUPTED, END_OF_INPUT, ALSO_READY };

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
    if (r < 0) {
        if (errno == EINTR) return INTERRUPTED;
        input_gone();
    }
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
    if (!term_shared.attached) return END_OF_INPUT;
    input_gone();
}

}  // namespace

bool term_locale_is_utf8() {
    setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Under a locale that is not UTF-8, the bytes 0x80-0x9F that are characters
// of it (bit i for byte 0x80 + i): those never start a control. In a locale
// with characters of several bytes, any of them may be part of one.
uint32_t locale_c1_chars() {
    if (MB_CUR_MAX > 1) return 0xFFFFFFFFu;
    uint32_t chars = 0;
    for (int b = 0x80; b <= 0x9F; ++b) {
        wint_t wc = btowc(b);
        if (wc != WEOF && !(wc >= 0x80 && wc <= 0x9F)) chars |= 1u << (b - 0x80);
    }
    return chars;
}

// The decoder starts once, with the locale's encoding, at the first key read,
// whether the screen is open by then or not.
void term_ready_decoder() {
    if (!decoder_ready) {
        bool utf8 = term_locale_is_utf8();
        keys_start(decoder, utf8, utf8 ? 0 : locale_c1_chars());
        decoder_ready = true;
    }
}

// Feeds the decoder the bytes that are there, sleeps for more only as long as
// an unfinished code needs, and otherwise until input or a signal.
int term_next_key(bool editing) {
    term_ready_decoder();
    for (;;) {
        int k = keys_next(decoder);
        if (k >= 0) {
            if (k == term_shared.suspend_key) {
                term_suspend_now();
                continue;
            }
            if (k == TERM_REPAINT) {
                term_shared.need_full = true;
                continue;
            }
            if (k & TERM_PASTED) {
                if (!editing) continue;
                k &= 0xFF;
            }
            // Keys typed while the window is too small to show the screen are dropped.
            if (term_shared.attached && term_shared.too_small) continue;
            return k;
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
            case END_OF_INPUT: return 13;
            case ALSO_READY: return TERM_ALSO_READY;
            default: break;
        }
    }
}

int term_read_key(bool editing) {
    if (!term_shared.attached) return term_read_plain_key();
    return term_next_key(editing);
}

int term_read_key_or(struct pollfd* fds, int count) {
    if (count > ALSO_MAX) count = ALSO_MAX;
    if (!term_shared.attached) {
        // No screen to read keys from: only the descriptors are waited for.
        while (poll(fds, static_cast<nfds_t>(count), -1) < 0 && errno == EINTR) {
        }
        return TERM_ALSO_READY;
    }
    also_fds = fds;
    also_count = count;
    int k = term_next_key(false);
    also_fds = nullptr;
    also_count = 0;
    return k;
}

void term_drop_typeahead() {
    term_ready_decoder();
    bool plain = !term_shared.attached && term_plain_begin();
    // Nothing is shown here: a key that comes once the question is on the
    // screen must not be taken for one typed before it. Every byte already
    // here goes through the decoder, so that a code half read is still known
    // as one when its rest comes; the keys are dropped.
    for (;;) {
        while (keys_next(decoder) >= 0) {
        }
        if (in_pos < in_len) {
            keys_feed(decoder, in_bytes[in_pos++], in_time_ms);
            continue;
        }
        if (fill_input(0) != FILLED) break;
    }
    if (plain) term_plain_end();
}
