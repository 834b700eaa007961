/*
 * Runs a program on a pseudo-terminal and feeds its output to a libvterm emulator, so that a test
 * can send keys and read back text, colours and modes. vt_start opens the terminal and forks;
 * after that vt_pump alone reads output, passing it to the log, to a scanner for input modes and
 * to the emulator, whose answers go back to the program. The waiting calls repeat vt_pump until
 * the screen shows what they look for. The screen moves on only while a test pumps, so one read
 * without a wait may be old.
 */
#include "tests/vterm_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Curses colour numbers back to PC colour numbers (blue and red swap places).
constexpr int CURSES_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// libvterm calls this while it parses output; user is the address given in vt_start, so a VtTerm
// must not move while its emulator lives.
int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    VtTerm* t = static_cast<VtTerm*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) t->alt_screen = val->boolean;
    if (prop == VTERM_PROP_CURSORVISIBLE) t->cursor_visible = val->boolean;
    if (prop == VTERM_PROP_MOUSE) t->mouse = val->number;
    return 1;
}

// The slots go by position and settermprop is the fourth. libvterm keeps the pointer, so the table
// has to outlive every emulator.
const VTermScreenCallbacks SCREEN_CALLBACKS = {
    nullptr, nullptr, nullptr, on_termprop, nullptr, nullptr, nullptr, nullptr,
};

// Matches by prefix: "TERM=" is that one name, while "LC_" covers LC_ALL and LC_CTYPE. Inherited
// LINES or COLUMNS could otherwise overrule the window size in curses.
bool env_is_ours(const char* e) {
    static const char* const OURS[] = {"TERM=", "LANG=", "LC_", "LINES=", "COLUMNS=", "ESCDELAY=", "TERMINFO"};
    for (const char* p : OURS)
        if (std::strncmp(e, p, std::strlen(p)) == 0) return true;
    return false;
}

// The kitty flags of the screen shown, as the terminal keeps them: a stack
// for each screen, whose newest entry is in force (none: no flags).
void kitty_code(VtTerm& t, char leader, const int* params) {
    std::vector<int>& stack = t.kitty_stack[t.kitty_on_alt ? 1 : 0];
    int n = params[0] < 0 ? 0 : params[0];
    if (leader == '>') {
        stack.push_back(n);
    } else if (leader == '<') {
        // A missing or zero count pops one entry; a count beyond the depth just empties the stack.
        for (int i = 0; i < (n < 1 ? 1 : n) && !stack.empty(); ++i) stack.pop_back();
    } else {
        if (stack.empty()) stack.push_back(0);
        int how = params[1] < 0 ? 1 : params[1];
        int& top = stack.back();
        // With 5 in force and n = 3, way 1 gives 3, way 2 gives 7 and way 3 gives 4.
        top = how == 1 ? n : how == 2 ? (top | n) : (top & ~n);
    }
    t.kitty_flags = stack.empty() ? 0 : stack.back();
}

// Follows the input modes this emulator does not track itself in what the
// terminal gets: focus reporting (mode 1004), modifyOtherKeys and the kitty
// keyboard protocol's flags (a stack for each screen). tail keeps the last
// bytes of the chunk before, so a code split across chunks is seen (a code
// that stands whole in the tail is not taken again).
void follow_input_modes(VtTerm& t, std::string& tail, const char* data, size_t n) {
    std::string s = tail + std::string(data, n);
    size_t fresh = tail.size();  // codes that end before this were taken with the chunk before
    for (size_t at = s.find("\x1b["); at != std::string::npos; at = s.find("\x1b[", at + 1)) {
        size_t i = at + 2;
        // strchr also finds the terminator, so a zero byte has to be ruled out apart.
        char leader = i < s.size() && std::strchr("<=>?", s[i]) != nullptr && s[i] != '\0' ? s[i++] : 0;
        int params[2] = {-1, -1};
        int np = 0;
        for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'); ++i) {
            if (s[i] == ';') {
                np = np < 1 ? np + 1 : np;
                continue;
            }
            // -1 marks a parameter not given, so the first digit starts from 0: 1004 grows as 1,
            // 10, 100, 1004.
            params[np] = (params[np] < 0 ? 0 : params[np] * 10) + (s[i] - '0');
        }
        // The final byte is still to come; the tail lets the next chunk complete the code.
        if (i >= s.size()) break;
        // i is the final byte. With the 7 bytes ESC [?1004 in the tail and "h" arriving, i is 7
        // and the code is taken; next time the tail holds 8 bytes and it is skipped.
        if (i < fresh) continue;
        char f = s[i];
        if (leader == '?' && params[0] == 1004 && (f == 'h' || f == 'l')) t.focus_reports = f == 'h';
        // Changing screens changes the stack in force, so the flags change here without any kitty
        // code.
        if (leader == '?' && (params[0] == 1049 || params[0] == 1047 || params[0] == 47) && (f == 'h' || f == 'l')) {
            t.kitty_on_alt = f == 'h';
            const std::vector<int>& stack = t.kitty_stack[t.kitty_on_alt ? 1 : 0];
            t.kitty_flags = stack.empty() ? 0 : stack.back();
        }
        if (leader == '>' && f == 'm' && params[0] == 4) t.other_keys = params[1] < 0 ? 0 : params[1];
        if (f == 'u' && (leader == '>' || leader == '<' || leader == '=')) kitty_code(t, leader, params);
    }
    tail = s.size() > 16 ? s.substr(s.size() - 16) : s;
}

// Answers the program's queries (cursor reports and the like) as a terminal would.
void flush_replies(VtTerm& t) {
    char buf[256];
    size_t n;
    // Each read takes the bytes out of the emulator's buffer; vt_key relies on this too, as key
    // codes land in the same buffer.
    while ((n = vterm_output_read(t.vt, buf, sizeof buf)) > 0) {
        size_t done = 0;
        while (done < n) {
            ssize_t w = write(t.fd, buf + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            done += static_cast<size_t>(w);
        }
    }
}

// Collects the exit status at most once. With WNOHANG it only looks; with 0 it blocks until the
// program has ended.
void reap(VtTerm& t, int options) {
    if (t.exited || t.pid < 0) return;
    int st = 0;
    pid_t r = waitpid(t.pid, &st, options);
    if (r == t.pid) {
        t.exited = true;
        t.status = st;
    }
}

// A steady clock, so setting the system time cannot stretch or cut a timeout.
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The cell starts zeroed, so a position outside the screen reads as an empty cell.
VTermScreenCell cell_at(const VtTerm& t, int row, int col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(t.screen, VTermPos{row, col}, &c);
    return c;
}

}  // namespace

VtTerm::~VtTerm() { vt_stop(*this); }

// The first byte tells the length and each later one carries six bits: U+2500 becomes E2 94 80.
std::string vt_utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

VtLaunch vt_launch_in(const std::string& program, const std::string& cwd) {
    VtLaunch launch;
    launch.program = program;
    launch.env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    launch.cwd = cwd;
    return launch;
}

// False means no terminal or no child process. A program that cannot be executed still gives true
// and shows up as exit code 127 (126: the folder, 125: the terminal).
bool vt_start(VtTerm& t, const VtLaunch& launch) {
    vt_stop(t);
    // These are reset here and not in vt_stop, so a test can still read them after a run was
    // stopped.
    t.status = 0;
    t.alt_screen = false;
    t.cursor_visible = true;
    t.mouse = 0;
    t.focus_reports = false;
    t.other_keys = 0;
    t.kitty_flags = 0;
    t.kitty_stack[0].clear();
    t.kitty_stack[1].clear();
    t.kitty_on_alt = false;
    t.bytes = 0;
    t.sent.clear();
    t.output_tail.clear();
    t.exited = false;

    t.vt = vterm_new(launch.rows, launch.cols);
    vterm_set_utf8(t.vt, 1);
    t.screen = vterm_obtain_screen(t.vt);
    // Without this libvterm keeps no second screen, and the text from before the program could not
    // come back when it leaves.
    vterm_screen_enable_altscreen(t.screen, 1);
    vterm_screen_set_callbacks(t.screen, &SCREEN_CALLBACKS, &t);
    vterm_screen_reset(t.screen, 1);
    const char before[] = "(shell before the program)\r\n";
    vterm_input_write(t.vt, before, sizeof before - 1);
    // Modes left on by something earlier: they reach emulator and scanner as output does, but
    // count neither in bytes nor in sent.
    if (!launch.left_on.empty()) {
        vterm_input_write(t.vt, launch.left_on.data(), launch.left_on.size());
        follow_input_modes(t, t.output_tail, launch.left_on.data(), launch.left_on.size());
    }

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!env_is_ours(*e)) env.emplace_back(*e);
    for (const std::string& e : launch.env) env.push_back(e);
    // The pointers lead into the strings of env, so env must not change from here on; the same
    // holds for args and argv.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {launch.program};
    for (const std::string& a : launch.args) args.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(launch.rows);
    ws.ws_col = static_cast<unsigned short>(launch.cols);
    int fd = -1;
    int slave = -1;
    if (openpty(&fd, &slave, nullptr, nullptr, &ws) != 0) return false;
    // The modes are taken before the program runs: once it runs, it may have
    // changed them already.
    tcgetattr(slave, &t.start_modes);
    pid_t pid = fork();
    if (pid < 0) {
        close(fd);
        close(slave);
        return false;
    }
    if (pid == 0) {
        close(fd);
        // Starts a session with this terminal as its controlling one and as descriptors 0 to 2;
        // the resize signal depends on it.
        if (login_tty(slave) != 0) _exit(125);
        // A blocked signal stays blocked across execve, so the program starts that way.
        if (launch.resize_signal_blocked) {
            sigset_t winch;
            sigemptyset(&winch);
            sigaddset(&winch, SIGWINCH);
            sigprocmask(SIG_BLOCK, &winch, nullptr);
        }
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While this process held the program's side open, reading would never report the end of
    // output.
    close(slave);
    t.pid = pid;
    t.fd = fd;
    // vt_pump reads until EAGAIN, and vt_send must not hang on a full terminal.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// The code keeps its default when the program does not start, does not end in time or dies by a
// signal. The keys are sent only if text shows up.
VtRun vt_run(const VtLaunch& launch, std::string_view text, std::string_view keys) {
    VtRun r;
    VtTerm t;
    if (!vt_start(t, launch)) return r;
    if (!text.empty() && vt_wait_for(t, text)) vt_send(t, keys);
    if (vt_wait_exit(t) && WIFEXITED(t.status)) r.code = WEXITSTATUS(t.status);
    // The text written, without the terminal's codes (ESC [ ... final, ESC and intermediates and a final).
    const std::string& s = t.sent;
    // ESC [1mHi CR LF comes out as "Hi" and LF; a CR not followed by LF is kept.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size()) {
            size_t j = i + 1;
            if (s[j] == '[') {
                for (++j; j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F; ++j) {
                }
            } else {
                for (; j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F; ++j) {
                }
            }
            i = j;  // the final byte
            continue;
        }
        if (s[i] != '\r' || i + 1 >= s.size() || s[i + 1] != '\n') r.out += s[i];
    }
    return r;
}

// When the terminal is full, the program may itself be stuck writing; pumping its output lets it
// read again.
void vt_send(VtTerm& t, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size() && t.fd >= 0) {
        ssize_t w = write(t.fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
            vt_pump(t, 10);
            continue;
        }
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

// The emulator picks the code by the modes the program has set: the up arrow is ESC [A or, with
// application cursor keys, ESC O A. Pump the program's start-up output first.
void vt_key(VtTerm& t, VTermKey key) {
    vterm_keyboard_key(t.vt, key, VTERM_MOD_NONE);
    flush_replies(t);
}

// True only when bytes arrived; false can mean quiet, ended or closed.
bool vt_pump(VtTerm& t, int timeout_ms) {
    if (t.fd < 0) return false;
    struct pollfd p {t.fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r <= 0) {
        reap(t, WNOHANG);
        return false;
    }
    bool got = false;
    char buf[8192];
    for (;;) {
        ssize_t n = read(t.fd, buf, sizeof buf);
        if (n > 0) {
            t.bytes += static_cast<size_t>(n);
            t.sent.append(buf, static_cast<size_t>(n));
            follow_input_modes(t, t.output_tail, buf, static_cast<size_t>(n));
            vterm_input_write(t.vt, buf, static_cast<size_t>(n));
            flush_replies(t);
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // End of output (EIO once the program's side is closed): wait a little for the exit.
        if (!got) {
            // poll returns at once on a closed terminal, so without the pause the waiting loops
            // would spin.
            reap(t, WNOHANG);
            if (!t.exited) usleep(5000);
        }
        break;
    }
    vterm_screen_flush_damage(t.screen);
    return got;
}

// Looks before it pumps, so text already standing there counts at once. Waits go in slices of at
// most 50 ms; with 30 ms left the last is 30.
bool vt_wait_for(VtTerm& t, std::string_view text, int timeout_ms) {
    long long end = now_ms() + timeout_ms;
    for (;;) {
        if (vt_find(t, text) >= 0) return true;
        long long left = end - now_ms();
        if (left <= 0) return false;
        vt_pump(t, static_cast<int>(left < 50 ? left : 50));
    }
}

// Text that has not appeared yet counts as gone, so wait for it first.
bool vt_wait_gone(VtTerm& t, std::string_view text, int timeout_ms) {
    long long end = now_ms() + timeout_ms;
    for (;;) {
        if (vt_find(t, text) < 0) return true;
        long long left = end - now_ms();
        if (left <= 0) return false;
        vt_pump(t, static_cast<int>(left < 50 ? left : 50));
    }
}

// Ends after quiet_ms without output. There is no overall limit, so the program has to come to
// rest.
void vt_settle(VtTerm& t, int quiet_ms) {
    while (vt_pump(t, quiet_ms)) {
    }
}

// Keeps reading while it waits, since a program blocked on a full terminal would never exit.
bool vt_wait_exit(VtTerm& t, int timeout_ms) {
    long long end = now_ms() + timeout_ms;
    while (!t.exited) {
        vt_pump(t, 20);
        reap(t, WNOHANG);
        if (now_ms() > end) return false;
    }
    // Output written just before the exit may still be unread.
    vt_settle(t, 50);
    return true;
}

void vt_resize(VtTerm& t, int rows, int cols) {
    // The emulator changes first, so the redraw is parsed at the new size.
    vterm_set_size(t.vt, rows, cols);
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(t.fd, TIOCSWINSZ, &ws);  // the kernel tells the program with SIGWINCH
}

void vt_stop(VtTerm& t) {
    // The check on pid matters: kill with -1 would signal every process it may reach. A second
    // call finds nothing left to do.
    if (t.pid > 0 && !t.exited) {
        kill(t.pid, SIGKILL);
        reap(t, 0);
    }
    if (t.fd >= 0) close(t.fd);
    // This frees the screen as well, which belongs to the emulator.
    if (t.vt) vterm_free(t.vt);
    t.fd = -1;
    t.vt = nullptr;
    t.screen = nullptr;
    t.pid = -1;
}

// Both ends share one set of modes, so this end shows what the program set, to compare with
// start_modes.
struct termios vt_modes(const VtTerm& t) {
    struct termios m {};
    tcgetattr(t.fd, &m);
    return m;
}

// Gives the first code point only; combining marks are left out.
uint32_t vt_char(const VtTerm& t, int row, int col) {
    VTermScreenCell c = cell_at(t, row, col);
    return c.chars[0] == 0 ? ' ' : c.chars[0];
}

// Trailing blanks stay. A character beyond ASCII takes several bytes, so a byte offset is not
// always a column.
std::string vt_row(const VtTerm& t, int row) {
    int rows, cols;
    vterm_get_size(t.vt, &rows, &cols);
    std::string s;
    if (row < 0 || row >= rows) return s;
    for (int c = 0; c < cols; ++c) s += vt_utf8(vt_char(t, row, c));
    return s;
}

std::string vt_text(const VtTerm& t) {
    int rows, cols;
    vterm_get_size(t.vt, &rows, &cols);
    std::string s;
    for (int r = 0; r < rows; ++r) s += vt_row(t, r) + "\n";
    return s;
}

// Searches row by row: text that wraps onto a second row is not found.
int vt_find(const VtTerm& t, std::string_view text) {
    int rows, cols;
    vterm_get_size(t.vt, &rows, &cols);
    for (int r = 0; r < rows; ++r)
        if (vt_row(t, r).find(text) != std::string::npos) return r;
    return -1;
}

// Bright blue is 9 either way: bold 4 gives 1 + 8, and index 12 gives CURSES_TO_PC[4] + 8. Colours
// from 16 up and RGB ones give -1.
int vt_fg(const VtTerm& t, int row, int col) {
    VTermScreenCell c = cell_at(t, row, col);
    if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) return c.attrs.bold ? 15 : 7;
    if (!VTERM_COLOR_IS_INDEXED(&c.fg)) return -1;
    int idx = c.fg.indexed.idx;
    if (idx < 8) return CURSES_TO_PC[idx] + (c.attrs.bold ? 8 : 0);
    if (idx < 16) return CURSES_TO_PC[idx - 8] + 8;
    return -1;
}

// Bright backgrounds give -1. Reverse video is not applied, here or in vt_fg.
int vt_bg(const VtTerm& t, int row, int col) {
    VTermScreenCell c = cell_at(t, row, col);
    if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) return 0;
    if (!VTERM_COLOR_IS_INDEXED(&c.bg)) return -1;
    int idx = c.bg.indexed.idx;
    return idx < 8 ? CURSES_TO_PC[idx] : -1;
}

bool vt_bold(const VtTerm& t, int row, int col) { return cell_at(t, row, col).attrs.bold; }

// Both count from 0, and neither pointer may be null.
void vt_cursor(const VtTerm& t, int* row, int* col) {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(t.vt), &p);
    *row = p.row;
    *col = p.col;
}
