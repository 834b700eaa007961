// The book on disk: look, judge, apply (see the invariant in keeper.h).
#include "storage/keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/book_file.h"
#include "storage/lock.h"
#include "storage/replace.h"

Judgement judge(const SaveFacts& f) {
    if (f.disk == FILE_UNREADABLE) {
        // A file that cannot be read can be neither compared nor kept. The
        // book that did not load stays, untouched, while nothing is new.
        bool untouched = f.unreadable != 0 && f.disk_known != 0 && f.news == 0;
        return {untouched ? int16_t{VERDICT_NOTHING} : int16_t{VERDICT_REFUSE}, KEEP_NONE};
    }
    if (f.disk == FILE_ABSENT) return {VERDICT_WRITE, KEEP_NONE};  // removed outside: simply written again
    if (f.disk_known != 0) {
        // As this run left it: it may be replaced, except that text this run
        // would drop (a book that did not load, or lines the writer does not
        // write back) is kept first, and only for a change.
        if (f.unreadable != 0) return {f.news != 0 ? int16_t{VERDICT_KEEP_WRITE} : int16_t{VERDICT_NOTHING}, KEEP_UNREADABLE};
        if (f.disk_mine != 0) return {VERDICT_SAME, KEEP_NONE};
        if (f.unwritten_text != 0)
            return {f.news != 0 ? int16_t{VERDICT_KEEP_WRITE} : int16_t{VERDICT_NOTHING}, KEEP_UNWRITTEN};
        return {VERDICT_WRITE, KEEP_NONE};
    }
    // Another program wrote it since this run last left it.
    if (f.disk_mine != 0) return {VERDICT_SAME, KEEP_NONE};
    if (f.news != 0) return {VERDICT_KEEP_WRITE, KEEP_CHANGED};
    // Nothing new here: theirs is the newest and stays. This run's version is
    // kept only when this run wrote it, since it is then on no disk any more.
    return {f.known_ours != 0 ? int16_t{VERDICT_YIELD_KEEP} : int16_t{VERDICT_YIELD}, KEEP_NONE};
}

Plan plan_of(const Judgement& j, int16_t late, int16_t openers) {
    Plan p{0, -1, 0};
    p.writes = j.verdict == VERDICT_WRITE || j.verdict == VERDICT_KEEP_WRITE ? int16_t{1} : int16_t{0};
    if (j.verdict == VERDICT_KEEP_WRITE) {
        p.keep = late != 0                    ? int16_t{KEPT_LATE}
                 : j.keep == KEEP_UNREADABLE ? int16_t{KEPT_UNREADABLE}
                 : j.keep == KEEP_UNWRITTEN  ? int16_t{KEPT_UNWRITTEN}
                                             : int16_t{KEPT_CHANGED};
        p.itself = openers == OPENERS_WRITE ? int16_t{1} : int16_t{0};
    } else if (p.writes != 0 && openers == OPENERS_WRITE) {
        // This run's last version, which a program writes on into.
        p.keep = KEPT_HELD;
        p.itself = 1;
    } else if (j.verdict == VERDICT_YIELD_KEEP) {
        p.keep = KEPT_MINE;
    }
    return p;
}

const Kept* kept_entry(const OutsideChange& seen, int16_t what) {
    for (int16_t i = 0; i < seen.count && i < KEPT_MAX; ++i)
        if (seen.kept[i].what == what) return &seen.kept[i];
    return nullptr;
}

const char* kept_name(const OutsideChange& seen, int16_t what) {
    const Kept* k = kept_entry(seen, what);
    return k != nullptr ? k->name : "";
}

namespace {

// The lock's own descriptor when it holds the file at path (no link followed; at: its look, when made already),
// its look into st; else -1.
int lock_side_of(const char* path, struct stat& st, const struct stat* at = nullptr) {
    struct stat held {};
    int ours = lock_book_held(held);
    if (ours < 0) return -1;
    if (at != nullptr) {
        st = *at;
    } else if (disk_look(path, st, 0) != 0) {
        return -1;
    }
    return held.st_dev == st.st_dev && held.st_ino == st.st_ino ? ours : -1;
}

// The ways a save puts the new version in, which keep a version each their own way.
enum Way : int16_t {
    WAY_EXCHANGE = 0,  // the displaced file itself is moved to a numbered name
    WAY_IN_PLACE,      // the file stays: only a copy of its bytes can be kept
    WAY_RENAME,        // the file gets a second, numbered name before the rename replaces it
};

// One save under way.
struct Save {
    const char* path;
    BookState& state;
    FileBytes first;     // what the look found (owned here)
    FileBytes mine;      // the bytes this save writes (owned by the caller)
    int16_t news;
    OutsideChange& seen;
    char real[DISK_PATH_MAX];  // the file the book's name leads to
    int fd;              // the descriptor the look read through (-1: none)
    bool opened;         // fd was opened for the look (else it is the lock's own)
    struct stat looked;  // the file fd is
    int16_t lease;       // disk_lease on fd: 0 held (nobody else has it open; an opener waits), 1 refused, -1 none
    int16_t openers;     // who else had it open at the look
    bool merged;         // first was merged into mine: its version is held whole in what this save writes
    int placed;          // the new file this save put at the name, open for reading and writing (-1: none)
    struct stat placed_look;  // and its look (st_ino 0: none taken)
};

// Notes that what was kept where (name: the copy's or the temporary file's); one entry for each kind.
void note(OutsideChange& seen, int16_t what, int16_t where, const char* name = "") {
    Kept* k = const_cast<Kept*>(kept_entry(seen, what));
    if (k == nullptr && seen.count < KEPT_MAX) k = &seen.kept[seen.count++];
    if (k == nullptr) return;
    k->what = what;
    k->where = where;
    std::snprintf(k->name, sizeof k->name, "%s", name);
}

int16_t refuse(OutsideChange& seen, int16_t why, int err) {
    seen.done = SAVE_REFUSED;
    seen.why = why;
    seen.err = err;
    return -1;
}

// A copy that could not be made (errno err): -1 with its reason, every name taken when err is EEXIST.
int16_t refuse_copy(OutsideChange& seen, int err) {
    return refuse(seen, err == EEXIST ? int16_t{WHY_NO_COPY_NAME} : save_why_of(err), err);
}

SaveFacts facts_of(const Save& s, const FileBytes& now) {
    SaveFacts f{};
    f.disk = now.state;
    // A version merged into what this save writes is as good as known: replacing it loses nothing of it.
    bool taken = s.merged && file_bytes_same(now, s.first) != 0;
    f.disk_known = taken || file_bytes_same(now, s.state.known) != 0 ? int16_t{1} : int16_t{0};
    f.disk_mine = file_bytes_same(now, s.mine);
    f.known_ours = s.state.known_ours;
    f.unreadable = s.state.unreadable;
    f.unwritten_text = taken ? int16_t{0} : s.state.unwritten_text;
    f.news = s.news;
    return f;
}

// dest becomes a copy of src (freed first); on no room for it, a file that compares with nothing.
void copy_bytes(const FileBytes& src, FileBytes& dest) {
    file_bytes_free(dest);
    dest = src;
    if (src.state != FILE_READ) return;
    dest.data = static_cast<char*>(std::malloc(src.size + 1));
    if (dest.data == nullptr) {
        dest = FileBytes{};
        dest.state = FILE_UNREADABLE;
    } else if (src.size > 0) {
        std::memcpy(dest.data, src.data, src.size);
    }
}

// From now on what this run knows of the file is what it wrote.
void adopt(Save& s) {
    copy_bytes(s.mine, s.state.known);  // with no room: compares with no file, so the next save keeps what it finds
    s.state.known_ours = 1;
    s.state.unreadable = 0;
    s.state.unwritten_text = 0;
    s.seen.done = SAVE_WRITTEN;
}

// Keeps the version at (whose bytes are bytes) as plan p says, the way w allows: 0, or -1 with errno (noted as
// kept nowhere, or as staying the book when it came late).
int16_t keep_version(Save& s, const Plan& p, int16_t w, const char* at, const FileBytes& bytes) {
    char name[KEPT_NAME_MAX] = "";
    bool itself = p.itself != 0 && w != WAY_IN_PLACE;
    int16_t rc = 0;
    if (w == WAY_IN_PLACE) {
        rc = keep_copy(bytes, s.real, name);
    } else {
        int16_t link = w == WAY_RENAME ? int16_t{1} : int16_t{0};
        rc = itself ? keep_file_itself(at, link, name) : keep_file(at, bytes, link, name);
    }
    if (rc < 0) {
        int err = errno;
        note(s.seen, p.keep, p.keep == KEPT_LATE || p.keep == KEPT_HELD ? int16_t{KEPT_STAYS} : int16_t{KEPT_NOWHERE});
        errno = err;
        return -1;
    }
    note(s.seen, p.keep, itself ? int16_t{KEPT_ITSELF} : int16_t{KEPT_AS_COPY}, name);
    return 0;
}

// A save that judged now (j) and writes nothing: the same bytes are this
// run's from now on; another program's newer version stays the book (and
// this run's version, on no disk then, is kept when the plan says so); or
// nothing is new over a book this run must not drop; or it is refused.
int16_t wrote_nothing(Save& s, const Judgement& j, const FileBytes& now, bool late) {
    switch (j.verdict) {
        case VERDICT_SAME: adopt(s); return 0;
        case VERDICT_NOTHING: s.seen.done = SAVE_NOTHING; return 0;
        case VERDICT_REFUSE:
            if (late) {
                note(s.seen, KEPT_LATE, KEPT_STAYS);
            } else if (file_bytes_same(now, s.state.known) == 0) {
                note(s.seen, KEPT_CHANGED, KEPT_NOWHERE);
            }
            return refuse(s.seen, now.why != WHY_NONE ? now.why : int16_t{WHY_NOT_A_FILE}, now.err);
        default: break;
    }
    note(s.seen, late ? int16_t{KEPT_LATE} : int16_t{KEPT_CHANGED}, KEPT_STAYS);
    s.seen.done = SAVE_THEIRS;
    if (j.verdict != VERDICT_YIELD_KEEP) return 0;
    FileBytes mine = s.mine;
    mine.uid = now.uid;
    mine.gid = now.gid;
    mine.mode = now.mode;
    char name[KEPT_NAME_MAX] = "";
    if (keep_copy(mine, s.path, name) != 0) return refuse_copy(s.seen, errno);
    note(s.seen, KEPT_MINE, KEPT_AS_COPY, name);
    return 0;
}

int16_t fail_replacement(Save& s, Replacement& r) {
    int16_t why = r.why;
    int err = r.err;
    replace_discard(r);
    return refuse(s.seen, why, err);
}

constexpr int LEASE_TRIES = 5;                // times a save asks again for a file a program writes
constexpr useconds_t LEASE_PAUSE_US = 10000;  // and the pause before each: 50 ms in all

// A descriptor of the file at real for the look, never a link: the lock's
// own when it holds that file (a second open file of this process would
// stand in the way of the lease), else one opened here, for writing where
// this user may (a rewrite in place writes through it).
int open_for_look(Save& s, const struct stat* at = nullptr) {
    s.opened = false;
    int fd = lock_side_of(s.real, s.looked, at);
    if (fd >= 0) return fd;
    int16_t why = WHY_NONE;
    fd = disk_open(s.real, DISK_RDWR | DISK_NO_LINK, 0, why);
    if (fd < 0 && errno != ENOENT && errno != ELOOP) fd = disk_open(s.real, DISK_READ | DISK_NO_LINK, 0, why);
    s.opened = fd >= 0;
    if (fd >= 0 && fstat(fd, &s.looked) != 0) s.looked = {};
    return fd;
}

// Who else has the book open, once the lease on it was refused: a program
// that writes it, or readers only. A read lease tells, and only while no
// open file of this process writes it, so the look's descriptor is given up
// for the question (the lock lets go of the book) and taken again after.
int16_t openers_of(Save& s) {
    if (s.opened) {
        close(s.fd);
    } else {
        lock_book_let_go();
    }
    int16_t writers = disk_writers(s.real);
    if (!s.opened) {
        LockWhy why = LOCK_HELD;
        lock_keep(why);
    }
    s.fd = open_for_look(s);
    return writers == 0 ? int16_t{OPENERS_READ} : int16_t{OPENERS_WRITE};
}

// The look of step 1: the book read through the lock's own descriptor (or
// one opened for it) under a write lease where one can be had. A program
// that writes the book (an editor saving) gets a moment to finish and close
// it; one that keeps it open longer has its text kept by the plan.
void look(Save& s) {
    int16_t why = WHY_NONE;
    struct stat st {};
    // A plain file at the name needs no links followed.
    bool plain = disk_look(s.path, st, 0) == 0 && S_ISREG(st.st_mode) && std::strlen(s.path) < sizeof s.real;
    if (plain) {
        std::snprintf(s.real, sizeof s.real, "%s", s.path);
    } else if (disk_resolve(s.path, s.real, sizeof s.real, why) != 0) {
        std::snprintf(s.real, sizeof s.real, "%s", s.path);
    }
    s.fd = open_for_look(s, plain ? &st : nullptr);
    if (s.fd >= 0) s.lease = disk_lease(s.fd);
    if (s.lease == 1) s.openers = openers_of(s);
    for (int tries = 0; s.openers == OPENERS_WRITE && s.fd >= 0 && tries < LEASE_TRIES; ++tries) {
        usleep(LEASE_PAUSE_US);
        s.lease = disk_lease(s.fd);
        if (s.lease != 1) s.openers = OPENERS_NONE;
    }
    if (s.fd >= 0) {
        file_look_at(s.fd, s.looked, s.first);
    } else {
        file_look(s.real, s.first);  // no file there, or none that may be opened: said by the look
    }
}

// Who waits to open the leased book now (the lease is being broken): a
// writer, a reader, or nobody. A program that opens the book while the lease
// is held waits for it to go, on the file it found at the name.
int16_t waiting_opener(const Save& s) {
    if (s.lease != 0) return s.openers;
    int now = fcntl(s.fd, F_GETLEASE);
    return now == F_WRLCK ? int16_t{OPENERS_NONE} : now == F_RDLCK ? int16_t{OPENERS_READ} : int16_t{OPENERS_WRITE};
}

// True when the file at (no link followed) is the one the look read, leased or not.
bool is_looked(const Save& s, const char* at) {
    struct stat st {};
    return s.fd >= 0 && disk_look(at, st, 0) == 0 && st.st_dev == s.looked.st_dev && st.st_ino == s.looked.st_ino;
}

// Who else has the file at open: for the file the look leased, who waits
// to open it; for the file the look read without a lease, what the look
// found out (this process's lock holds it open for writing, so no read
// lease could tell); for another file, asked of a lease of its own.
int16_t openers_at(const Save& s, const char* at, bool holds) {
    if (holds) return waiting_opener(s);
    if (s.lease != 0 && is_looked(s, at)) return s.openers;
    int16_t why = WHY_NONE;
    int fd = disk_open(at, DISK_READ | DISK_NO_LINK, 0, why);
    if (fd < 0) return OPENERS_NONE;
    int16_t lease = disk_lease(fd);
    if (lease == 0) disk_unlease(fd);
    int16_t openers = lease != 1 ? int16_t{OPENERS_NONE} : disk_writers(at) == 0 ? int16_t{OPENERS_READ} : int16_t{OPENERS_WRITE};
    close(fd);
    return openers;
}

// True when the file at (no link followed) is the one looked at under a
// lease that still holds: its bytes are the look's. A lease keeps other
// programs from opening the file, not from renaming another file over it.
bool look_holds(const Save& s, const char* at) { return s.lease == 0 && is_looked(s, at); }

// Step 2 for a version that stands, or stood, at the name when it is no
// longer the look's for sure: read again (through fd when given, else at
// path), judged; late when it is not what the look found.
bool look_again(Save& s, int fd, const char* path, FileBytes& now) {
    if (fd >= 0) {
        file_look_fd(fd, now);
    } else {
        int16_t why = WHY_NONE;
        int opened = disk_open(path, DISK_READ | DISK_NO_LINK, 0, why);
        if (opened >= 0) {
            file_look_fd(opened, now);
            close(opened);
        } else if (errno == ENOENT) {
            file_bytes_free(now);
        } else {
            file_bytes_free(now);
            now.state = FILE_UNREADABLE;
            now.why = why;
            now.err = errno;
        }
    }
    return file_bytes_same(now, s.first) == 0;
}

// The old file is rewritten in place through the lock's own descriptor
// (or one opened here), the look's bytes standing while the lease holds;
// what the plan keeps is copied first. While the lease is held, a program
// that opens the file waits until the rewrite is whole.
int16_t write_in_place(Save& s, Replacement& r) {
    bool writable = is_looked(s, r.path) && (fcntl(s.fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    int fd = writable ? dup(s.fd) : replace_open_old(r);
    if (fd < 0) return fail_replacement(s, r);
    FileBytes again{};
    bool holds = look_holds(s, r.path);
    bool late = !holds && look_again(s, fd, nullptr, again);
    const FileBytes& now = holds ? s.first : again;
    Judgement j = judge(facts_of(s, now));
    Plan p = plan_of(j, late, holds || writable ? s.openers : openers_at(s, r.path, false));
    int16_t result = 0;
    if (p.keep >= 0 && p.keep != KEPT_MINE && keep_version(s, p, WAY_IN_PLACE, r.path, now) != 0) {
        int err = errno;
        close(fd);
        replace_discard(r);
        result = refuse_copy(s.seen, err);
    } else if (p.writes != 0) {
        result = replace_in_place(r, fd, now, s.mine.data, s.mine.size);
        if (result != 0) result = refuse(s.seen, r.why, r.err);
        if (result == 0) adopt(s);
    } else {
        close(fd);
        replace_discard(r);
        result = wrote_nothing(s, j, now, late);
    }
    file_bytes_free(again);
    return result;
}

// No exchange on this file system: what stands at the name is kept by a
// second name (the file itself), else a copy, before a plain rename. A
// program that opens the book while a lease is held waits, on the file the
// rename then takes the name from: so the look's lease goes first, the book
// is read again, and a lease of its own is held only over the rename. A
// change that lands between that last look and the rename is lost.
int16_t write_by_rename(Save& s, Replacement& r) {
    if (s.lease == 0) disk_unlease(s.fd);
    s.lease = -1;
    FileBytes now{};
    bool late = look_again(s, -1, r.path, now);
    Judgement j = judge(facts_of(s, now));
    int16_t lease = s.fd >= 0 && is_looked(s, r.path) ? disk_lease(s.fd) : int16_t{-1};
    // Held open now: by whom the look found, or, when nobody had it then, by a writer as far as can be told.
    int16_t openers = lease != 1 ? int16_t{OPENERS_NONE} : s.openers != OPENERS_NONE ? s.openers : int16_t{OPENERS_WRITE};
    Plan p = plan_of(j, late, openers);
    int16_t result = 0;
    if (p.keep >= 0 && p.keep != KEPT_MINE && keep_version(s, p, WAY_RENAME, r.path, now) != 0) {
        int err = errno;
        replace_discard(r);
        result = refuse_copy(s.seen, err);
    } else if (p.writes != 0) {
        result = replace_rename_over(r) == 0 && replace_flush(r, 0) == 0 ? int16_t{0} : fail_replacement(s, r);
        if (result == 0) adopt(s);
    } else {
        replace_discard(r);
        result = wrote_nothing(s, j, now, late);
    }
    if (lease == 0) disk_unlease(s.fd);
    file_bytes_free(now);
    return result;
}

// After an exchange: what stood at the book's name is at r.temp. It is the
// file looked at while the lease held; else it is read and judged again.
// Once the exchange is flushed, what the plan keeps is kept (the file
// itself moved to a numbered name) and the rest removed; what cannot be kept
// goes back and stays the book.
int16_t settle_displaced(Save& s, Replacement& r) {
    FileBytes again{};
    bool holds = look_holds(s, r.temp);
    bool late = !holds && look_again(s, -1, r.temp, again);
    const FileBytes& gone = holds ? s.first : again;
    Judgement j = judge(facts_of(s, gone));
    Plan p = plan_of(j, late, openers_at(s, r.temp, holds));
    int16_t result = 0;
    if (p.writes != 0 || j.verdict == VERDICT_SAME) {
        if (replace_flush(r, 1) != 0) {
            result = fail_replacement(s, r);
        } else if (p.keep < 0 || p.keep == KEPT_MINE) {
            replace_discard(r);
            adopt(s);
        } else if (keep_version(s, p, WAY_EXCHANGE, r.temp, gone) == 0) {
            r.temp[0] = '\0';  // the displaced file is the numbered copy now
            adopt(s);
        } else {
            int err = errno;
            if (replace_undo(r) == 0) {
                // It cannot be kept: it goes back, and stays the book.
                replace_discard(r);
                result = refuse_copy(s.seen, err);
            } else {
                // Nor can it go back: this run's version is the book now, and
                // the displaced version stays under the temporary name, named
                // here and judged by the next start.
                const char* slash = std::strrchr(r.temp, '/');
                note(s.seen, KEPT_BESIDE, KEPT_TEMP_NAME, slash != nullptr ? slash + 1 : r.temp);
                r.temp[0] = '\0';
                adopt(s);
            }
        }
    } else if (replace_undo(r) == 0) {
        // What stood there goes back and stays the book; nothing was written.
        replace_discard(r);
        result = wrote_nothing(s, j, gone, late);
    } else {
        // It could not go back: this run's version is the book now, and what
        // it displaced is kept (or, when not a plain file, left where it is).
        if (gone.state == FILE_READ) keep_version(s, Plan{1, KEPT_LATE, 0}, WAY_EXCHANGE, r.temp, gone);
        r.temp[0] = '\0';
        adopt(s);
    }
    file_bytes_free(again);
    return result;
}

// Step 3 by the way the file and its file system allow.
int16_t put_in(Save& s, Replacement& r) {
    if (r.in_place != 0) return write_in_place(s, r);
    int16_t swapped = replace_swap(r);
    if (swapped < 0 && r.no_exchange != 0) return write_by_rename(s, r);
    if (swapped < 0) return fail_replacement(s, r);
    if (swapped == 1) return settle_displaced(s, r);
    // Placed where no file stood (none, or removed outside meanwhile).
    if (replace_flush(r, 0) != 0) return fail_replacement(s, r);
    adopt(s);
    return 0;
}

// Step 3: the new version goes in; when it is a new file at the book's
// name, its descriptor is kept for the lock to move onto (s.placed).
int16_t write_book(Save& s) {
    Replacement r{};
    if (replace_prepare(s.fd >= 0 ? s.real : s.path, s.mine.data, s.mine.size, 0, s.fd, r) != 0)
        return refuse(s.seen, r.why, r.err);
    int16_t result = put_in(s, r);
    if (result == 0 && s.seen.done == SAVE_WRITTEN && r.in_place == 0 && r.fd >= 0) {
        s.placed = r.fd;
        s.placed_look = r.made;
        r.fd = -1;
    }
    replace_close(r);
    return result;
}

// The lines of a book file as the reader sees them, for comparing: each line
// ended by LF alone, without one CR before it, and without the empty lines.
std::string normal_lines(const char* data, size_t size) {
    std::string out;
    out.reserve(size);
    const char* pos = data;
    const char* end = data + size;
    while (pos < end) {
        const char* lf = static_cast<const char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
        const char* stop = lf != nullptr ? lf : end;
        size_t len = static_cast<size_t>(stop - pos);
        if (len >= 1 && pos[len - 1] == '\r') --len;
        if (len > 0) {
            out.append(pos, len);
            out.push_back('\n');
        }
        pos = lf != nullptr ? lf + 1 : end;
    }
    return out;
}

// 1 when f is what a save cut short while writing its temporary file leaves:
// nothing, or the start of what the writer writes (its header and CR LF line
// ends) without the END line, which the writer writes last.
bool cut_short_write(const FileBytes& f) {
    if (f.size == 0) return true;
    const char header[] = BOOK_FILE_HEADER "\r\n";
    if (f.size < sizeof header - 1 || std::memcmp(f.data, header, sizeof header - 1) != 0) return false;
    const std::string text(f.data, f.size);
    bool ends_with_end = text.size() >= 5 && text.compare(text.size() - 5, 5, "\r\nEND") == 0;
    return text.find("\r\nEND\r\n") == std::string::npos && !ends_with_end;
}

// 1 when name is a temporary file of a save of the book called book_name:
// ".<name>.tmp-XXXXXX", or the fixed names earlier versions used.
bool temp_of(const char* name, const char* book_name) {
    std::string stem = std::string(".") + book_name;
    std::string n = name;
    if (n == stem + ".tmp" || n == stem + ".old") return true;
    return n.size() == stem.size() + 11 && n.compare(0, stem.size() + 5, stem + ".tmp-") == 0;
}

// 1 when the file at path is a left-over of this program's own saves, read
// into f: a plain file of this user's that the door would let a save write
// (in a shared folder: no second name), no larger than the largest book the
// writer writes, and beginning as a book (or cut before its first line ended).
bool own_left_over(const char* path, FileBytes& f, struct stat& st) {
    int16_t why = WHY_NONE;
    if (disk_look(path, st, 0) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    if (static_cast<size_t>(st.st_size) > book_text_max() || disk_judge_written(path, st, 0, why) != 0) return false;
    if (file_look(path, f) != FILE_READ || f.uid != geteuid() || f.size > book_text_max()) return false;
    const char header[] = BOOK_FILE_HEADER "\r\n";
    size_t n = f.size < sizeof header - 1 ? f.size : sizeof header - 1;
    return std::memcmp(f.data, header, n) == 0;
}


// The version in f as a Book, when it loads and holds nothing the writer would drop: true.
bool loads_whole(const FileBytes& f, Book& into) {
    LoadRefusal why{};
    return f.state == FILE_READ && book_load_buffer_why(into, f.data, f.size, why) == 0 &&
           book_text_differs(into, f.data, f.size) == 0;
}

// The Books and the report of one merge, on the heap together (they are large).
struct MergeRun {
    Book base;
    Book theirs;
    Book out;
    MergeReport report;
};

// Merges book with the version in theirs against state's base (the last
// version taken in) into run, made here and freed by the caller with
// std::free: 0 merged (run->out); 1 past the Book's limits; -1 when no merge
// can be made (no base, or a version that does not load whole, or no room).
int16_t merge_on_base(const Book& book, const FileBytes& theirs, const BookState& state, MergeRun*& run) {
    run = nullptr;
    if (theirs.state != FILE_READ || state.unreadable != 0 ||
        (state.base.state != FILE_READ && state.base.state != FILE_ABSENT))
        return -1;
    run = static_cast<MergeRun*>(std::calloc(1, sizeof(MergeRun)));
    LoadRefusal why{};
    if (run == nullptr || !loads_whole(theirs, run->theirs) ||
        (state.base.state == FILE_READ &&
         book_load_buffer_why(run->base, state.base.data, state.base.size, why) != 0))
        return -1;
    return book_merge(run->base, run->theirs, book, run->out, run->report) == 0 ? int16_t{0} : int16_t{1};
}

// What a merge took in, into seen.
void note_merge(OutsideChange& seen, const MergeReport& m, const Book& base, const Book& theirs, const Book& mine) {
    seen.merged = 1;
    seen.items_in = static_cast<int16_t>(m.items_added + m.items_changed + m.items_deleted);
    seen.rooms_in = m.rooms_added;
    seen.conflicts = m.conflict_count;
    for (int16_t i = 0; i < m.conflict_count && i < CONFLICT_NAMES; ++i) {
        const MergeConflict& c = m.conflicts[i];
        const Item& named = c.mine_index >= 0 ? mine.item_records[c.mine_index]
                            : c.theirs_index >= 0 ? theirs.item_records[c.theirs_index]
                                                  : base.item_records[c.base_index];
        seen.conflict_kind[i] = c.kind;
        std::snprintf(seen.conflict_names[i], sizeof seen.conflict_names[i], "%s", named.name);
    }
}

// Another program's version at the look (first), which loads whole, merged
// with this window's Book against the last version this run took in from
// the disk (the base; never this run's own writes, since another machine's
// version may come from before them, and then a change of ours it never saw
// would read as one it undid): book becomes the merge, the bytes this save
// writes are its text, and first is the base from now on. A merge past the
// Book's limits, or one without a base that loads, is not made: today's rule
// keeps that version as a copy. true when merged.
bool merge_first(Book& book, const FileBytes& first, BookState& state, FileBytes& mine, OutsideChange& seen) {
    if (file_bytes_same(first, state.known) != 0) return false;
    MergeRun* run = nullptr;
    int16_t made = merge_on_base(book, first, state, run);
    if (made == 0) {
        note_merge(seen, run->report, run->base, run->theirs, book);
        std::memcpy(&book, &run->out, sizeof(Book));
        mine.size = book_text(book, mine.data);
        copy_bytes(first, state.base);
    } else if (made == 1) {
        seen.over_limit = run->report.over_limit;
    }
    std::free(run);
    return made == 0;
}

// True when a and b hold the same rooms and the same items, in any order.
bool same_contents(const Book& a, const Book& b) {
    if (a.room_count != b.room_count || a.item_count != b.item_count) return false;
    for (int16_t r = 0; r < a.room_count; ++r)
        if (book_find_room(b, a.room_names[r]) < 0) return false;
    bool used[MAX_ITEMS] = {};
    for (int16_t i = 0; i < a.item_count; ++i) {
        int16_t j = 0;
        while (j < b.item_count && (used[j] || item_compare(a.item_records[i], b.item_records[j]) != 0)) ++j;
        if (j == b.item_count) return false;
        used[j] = true;
    }
    return true;
}

// True when theirs (a version on disk) loads whole and holds every change
// book made since the base: merging book into it would change nothing but
// the order of its rooms and items.
bool holds_all_of(const Book& book, const FileBytes& theirs, const BookState& state) {
    MergeRun* run = nullptr;
    bool all = merge_on_base(book, theirs, state, run) == 0 && run->report.conflict_count == 0 &&
               same_contents(run->out, run->theirs);
    std::free(run);
    return all;
}

}  // namespace

int16_t book_store_refresh(Book& book, const char* path, BookState& state, OutsideChange& seen) {
    seen = OutsideChange{};
    LockWhy lock_why = LOCK_HELD;
    lock_keep(lock_why);  // the lock follows the files now at the names, whatever renamed them
    if (state.news != 0) return 0;  // the next save merges
    FileBytes now{};
    if (file_look(path, now) != FILE_READ || file_bytes_same(now, state.known) != 0) {
        file_bytes_free(now);
        return 0;
    }
    MergeRun* run = static_cast<MergeRun*>(std::calloc(1, sizeof(MergeRun)));
    LoadRefusal why{};
    bool taken = run != nullptr && book_load_buffer_why(run->theirs, now.data, now.size, why) == 0;
    if (taken) {
        // With nothing new here, the merge is their version whole; what it brought is counted against ours.
        if (book_merge(book, run->theirs, book, run->out, run->report) == 0)
            note_merge(seen, run->report, book, run->theirs, book);
        seen.merged = 1;
        std::memcpy(&book, &run->theirs, sizeof(Book));
        file_bytes_free(state.known);
        state.known = now;
        now = FileBytes{};
        copy_bytes(state.known, state.base);
        state.known_ours = 0;
        state.unreadable = 0;
        state.unwritten_text = book_text_differs(book, state.known.data, state.known.size);
    }
    std::free(run);
    file_bytes_free(now);
    return taken ? 1 : 0;
}

namespace {
bool sigio_held = false;  // book_store_open holds SIGIO ignored until book_store_close
}  // namespace

int16_t book_store_open(const char* path, const char* lock_name, int16_t& why, LockWhy& lock_why) {
    why = WHY_NONE;
    lock_why = LOCK_HELD;
    char real[DISK_PATH_MAX];
    // A loop of links is no refusal here: the start-up names it, and no save can follow it.
    if (disk_resolve(path, real, sizeof real, why) != 0 && why == WHY_PLANTED_LINK) return -1;
    why = WHY_NONE;
    if (lock_take(path, lock_name, lock_why) != 0) {
        why = WHY_LOCKED_OUT;
        return -1;
    }
    disk_hold_sigio(1);  // every save takes leases: their signal stays ignored until book_store_close
    sigio_held = true;
    return 0;
}

int16_t book_store_recover(const char* path, StartLook& found) {
    found.kept = 0;
    found.left_alone = 0;
    // Only the window that holds the lock may judge another save's files:
    // no other window on this book is saving now.
    LockWhy lock_why = LOCK_HELD;
    if (lock_keep(lock_why) != 0 || may_write(path) == 0) return 0;
    char real[DISK_PATH_MAX], folder[DISK_PATH_MAX];
    const char* name = nullptr;
    int16_t why = WHY_NONE;
    if (disk_resolve(path, real, sizeof real, why) != 0 || split_path(real, folder, sizeof folder, &name) != 0) return 0;
    FileBytes book{};  // looked at once a left-over file is found
    struct stat book_st {};
    bool book_looked = false;
    DIR* dir = disk_scan(folder);
    while (dir != nullptr) {
        const dirent* e = readdir(dir);
        if (e == nullptr) break;
        if (!temp_of(e->d_name, name)) continue;
        std::string left = std::string(folder) + "/" + e->d_name;
        FileBytes f{};
        struct stat left_st {};
        if (!own_left_over(left.c_str(), f, left_st)) {
            // Another user's file, a link, a second name of some other file, or
            // anything no save of this program writes: not this program's to
            // judge. It blocks nobody and is named.
            if (found.left_alone < RECOVER_MAX)
                std::snprintf(found.left_names[found.left_alone], LEFT_NAME_MAX, "%s", e->d_name);
            ++found.left_alone;
            file_bytes_free(f);
            continue;
        }
        if (!book_looked) {
            file_look(real, book);
            if (disk_look(real, book_st, 1) != 0) book_st = {};
            book_looked = true;
        }
        char copy[COPY_NAME_MAX] = "";
        if (file_bytes_same(f, book) != 0 || cut_short_write(f)) {
            disk_remove(left.c_str());
        } else if (keep_file(left.c_str(), f, 0, copy) == 0) {  // 1: a copy held it already, and it went
            if (found.kept < RECOVER_MAX) {
                std::memcpy(found.kept_names[found.kept], copy, COPY_NAME_MAX);
                const timespec& a = left_st.st_mtim;
                const timespec& b = book_st.st_mtim;
                found.kept_newer[found.kept] =
                    a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec) ? 1 : 0;
            }
            ++found.kept;
        }
        file_bytes_free(f);
    }
    if (dir != nullptr) closedir(dir);
    file_bytes_free(book);
    if (found.kept > RECOVER_MAX) found.kept = RECOVER_MAX;
    if (found.left_alone > RECOVER_MAX) found.left_alone = RECOVER_MAX;
    return found.kept;
}

int16_t book_store_start(Book& book, const char* path, BookState& state, StartLook& look) {
    look = StartLook{};
    book_clear(book);
    file_bytes_free(state.known);
    file_bytes_free(state.base);
    state = BookState{};
    book_store_recover(path, look);
    // Read without waiting: a named pipe, a device or a socket in the data
    // file's place is unreadable, never opened for a read that could block.
    look.state = file_look(path, state.known);
    if (look.state == FILE_ABSENT) {
        struct stat st {};
        look.dangling = disk_look(path, st, 0) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
        state.base = FileBytes{};  // no book yet: an empty one is the base
        return 0;
    }
    if (look.state == FILE_READ &&
        book_load_buffer_why(book, state.known.data, state.known.size, look.refusal) == 0) {
        look.loaded = 1;
        copy_bytes(state.known, state.base);
        state.unwritten_text = book_text_differs(book, state.known.data, state.known.size);
        return 0;
    }
    if (look.state != FILE_READ) {
        look.why = state.known.why;
        look.err = state.known.err;
    }
    state.unreadable = 1;
    book_clear(book);
    return -1;
}

int16_t book_save_state(Book& book, const char* path, BookState& state, int16_t news, OutsideChange& seen) {
    seen = OutsideChange{};
    // A change stays news until a save puts it on disk (or yields to a newer version).
    if (news != 0) state.news = 1;
    news = state.news;
    // Nothing is written without the one-window lock; the new file a save puts
    // in the book's place is locked at once.
    LockWhy lock_why = LOCK_HELD;
    if (lock_keep(lock_why) != 0) {
        seen.lock_why = lock_why;
        return refuse(seen, WHY_LOCKED_OUT, 0);
    }
    char* text = static_cast<char*>(std::malloc(book_text_max()));
    if (text == nullptr) return refuse(seen, WHY_SYSTEM, ENOMEM);
    Save s{path, state, FileBytes{}, FileBytes{FILE_READ, text, book_text(book, text), 0, 0, WHY_NONE, 0, 0},
           news, seen, "", -1, false, {}, -1, OPENERS_NONE, false, -1, {}};
    look(s);
    // Another program's version merged with this one: what this save writes then holds it whole.
    // With items in conflict, that version is kept as a copy too, as any other changed version.
    if (news != 0) s.merged = merge_first(book, s.first, state, s.mine, seen) && seen.conflicts == 0;
    // With nothing new, this run's version needs no copy when the version there holds all of it.
    if (news == 0 && state.known_ours != 0 && holds_all_of(book, s.first, state)) state.known_ours = 0;
    s.mine.mode = s.first.mode;
    s.mine.gid = s.first.state == FILE_ABSENT ? getegid() : s.first.gid;
    s.mine.uid = s.first.state == FILE_ABSENT ? geteuid() : s.first.uid;

    Judgement j = judge(facts_of(s, s.first));
    Plan p = plan_of(j, 0, s.openers);
    int16_t result = p.writes != 0 ? write_book(s) : wrote_nothing(s, j, s.first, false);
    // Another program's version that a refused save could not keep stays the book: it is named all the same.
    if (result != 0 && j.keep == KEEP_CHANGED && kept_entry(seen, KEPT_CHANGED) == nullptr &&
        kept_entry(seen, KEPT_LATE) == nullptr)
        note(seen, KEPT_CHANGED, KEPT_NOWHERE);
    if (s.lease == 0) disk_unlease(s.fd);
    if (s.opened) close(s.fd);
    // The lock moves on to the file this save put at the name, or takes the
    // book again after a probe let go of it.
    if (s.placed >= 0) {
        lock_book_moved(s.placed, s.placed_look.st_ino != 0 ? &s.placed_look : nullptr, lock_why);
    } else if (seen.done == SAVE_WRITTEN || lock_book_descriptor() < 0) {
        lock_keep(lock_why);
    }
    if (result == 0) state.news = 0;
    std::free(text);
    file_bytes_free(s.first);
    return result;
}

void book_store_close(BookState& state) {
    if (sigio_held) disk_hold_sigio(0);
    sigio_held = false;
    file_bytes_free(state.known);
    file_bytes_free(state.base);
    state = BookState{};
    lock_release();
}

int16_t book_text_differs(const Book& book, const char* data, size_t size) {
    char* text = static_cast<char*>(std::malloc(book_text_max()));
    if (text == nullptr) return 1;
    size_t n = book_text(book, text);
    int16_t differs = normal_lines(data, size) != normal_lines(text, n) ? 1 : 0;
    std::free(text);
    return differs;
}
