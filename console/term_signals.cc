// The terminal layer's signals: a fatal signal gives the terminal back before
// the program dies of it; the resize, continue and suspend signals are caught
// and acted on by the key wait; the suspend key stops the whole job with the
// terminal given back first.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "console/term_shared.h"

// Last: curses defines many short macro names.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int N_SIGNALS = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];
struct sigaction old_actions[N_SIGNALS];

// Set by the signal handlers, acted on by the key wait. The resize, continue
// and suspend signals are blocked except while the key wait sleeps (ppoll
// unblocks them atomically), so one that arrives while the program draws is
// never missed, and the program never stops halfway through a drawing.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t suspend_asked = 0;
constexpr int WAIT_SIGNALS[] = {SIGWINCH, SIGCONT, SIGTSTP};
constexpr int N_WAIT_SIGNALS = sizeof WAIT_SIGNALS / sizeof WAIT_SIGNALS[0];
struct sigaction old_wait_actions[N_WAIT_SIGNALS];
sigset_t saved_mask;

void on_fatal_signal(int sig) {
    if (term_shared.attached || term_shared.plain_raw) term_restore_from_signal();
    term_shared.attached = false;
    term_shared.plain_raw = false;
    // Die of the same signal, as the program would have without this handler.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void on_wait_signal(int sig) {
    if (sig == SIGWINCH) {
        resized = 1;
    } else if (sig == SIGCONT) {
        resumed = 1;
    } else {
        suspend_asked = 1;
    }
}

// The suspend key of the modes the terminal was found in, when the decoder gives it as a key of its own.
int terminal_suspend_key() {
    if (!term_shared.have_modes[0]) return -1;
    int c = term_shared.saved_modes[0].c_cc[VSUSP];
    if (c == _POSIX_VDISABLE || c < 1 || c > 31) return -1;
    if (c == 8 || c == 10 || c == 12 || c == 13 || c == 27) return -1;  // those bytes are other keys
    return c;
}

}  // namespace

void term_restore_from_signal() {
    for (int fd = 0; fd < 2; ++fd)
        if (term_shared.have_modes[fd]) tcsetattr(fd, TCSANOW, &term_shared.saved_modes[fd]);
    term_write_raw(term_shared.restore_seq, term_shared.restore_len);
}

void term_install_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int i = 0; i < N_SIGNALS; ++i) sigaction(FATAL_SIGNALS[i], &sa, &old_actions[i]);
}

void term_remove_handlers() {
    for (int i = 0; i < N_SIGNALS; ++i) sigaction(FATAL_SIGNALS[i], &old_actions[i], nullptr);
}

// A suspend signal that was ignored when the program started stays ignored,
// and the suspend key then does nothing.
void term_catch_wait_signals() {
    if (term_shared.wait_signals_caught) return;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_wait_signal;
    sigset_t block;
    sigemptyset(&block);
    bool suspend_ignored = false;
    for (int i = 0; i < N_WAIT_SIGNALS; ++i) {
        sigaction(WAIT_SIGNALS[i], nullptr, &old_wait_actions[i]);
        if (WAIT_SIGNALS[i] == SIGTSTP && old_wait_actions[i].sa_handler == SIG_IGN) {
            suspend_ignored = true;
            continue;
        }
        sigaction(WAIT_SIGNALS[i], &sa, nullptr);
        sigaddset(&block, WAIT_SIGNALS[i]);
    }
    sigprocmask(SIG_BLOCK, &block, &saved_mask);
    term_shared.wait_mask = saved_mask;
    for (int s : WAIT_SIGNALS) sigdelset(&term_shared.wait_mask, s);
    resized = 0;
    resumed = 0;
    suspend_asked = 0;
    term_shared.suspend_key = suspend_ignored ? -1 : terminal_suspend_key();
    term_shared.wait_signals_caught = true;
}

void term_release_wait_signals() {
    if (!term_shared.wait_signals_caught) return;
    term_shared.wait_signals_caught = false;
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    for (int i = 0; i < N_WAIT_SIGNALS; ++i) sigaction(WAIT_SIGNALS[i], &old_wait_actions[i], nullptr);
}

void term_suspend_now() {
    if (term_shared.attached) endwin();  // the next refresh brings the program's modes and screen back
    term_input_modes_off();
    for (int fd = 0; fd < 2; ++fd)
        if (term_shared.have_modes[fd]) tcsetattr(fd, TCSANOW, &term_shared.saved_modes[fd]);
    struct sigaction dfl {};
    struct sigaction ours {};
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t tstp, before;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &before);
    // The signal goes to the whole process group, as the terminal sends it:
    // a shell script that started the program stops with it. A group that no
    // shell controls (orphaned) is not stopped, and the screen simply comes back.
    kill(0, SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    // The continue signal is still pending (blocked): take it here, the return is handled now.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    struct timespec none {};
    while (sigtimedwait(&cont, nullptr, &none) > 0) {
    }
    resumed = 1;
}

void term_follow_signals() {
    if (suspend_asked) {
        suspend_asked = 0;
        term_suspend_now();
    }
    if (resumed) {
        resumed = 0;
        // The shell, or a program run while this one was stopped, may have
        // changed the modes, turned bracketed paste off, mouse reports or a
        // keyboard protocol on. A terminal keeps a keyboard protocol's flags
        // for each screen: the input modes go to the alternate screen, where
        // keys are read (the next refresh switches to it again, which is harmless).
        if (term_shared.attached) {
            reset_prog_mode();
            term_follow_window_size();
            if (isatty(1)) term_write_raw(term_shared.enter_alternate, term_shared.enter_alternate_len);
        } else if (term_shared.plain_raw) {
            tcsetattr(0, TCSANOW, &term_shared.plain_modes);
        }
        term_input_modes_on();
    }
    if (resized) {
        resized = 0;
        if (term_shared.attached) term_follow_window_size();
    }
}
