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

namespace {

// One save under way.
struct Save {
    const char* path;
    BookState& state;
    const FileBytes& disk;  // what the first look found
    FileBytes mine;         // the bytes this save writes (owned by the caller)
    int16_t news;
    OutsideChange& seen;
};

int16_t refuse(OutsideChange& seen, int16_t why, int err) {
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
    f.disk_known = file_bytes_same(now, s.state.known);
    f.disk_mine = file_bytes_same(now, s.mine);
    f.known_ours = s.state.known_ours;
    f.unreadable = s.state.unreadable;
    f.unwritten_text = s.state.unwritten_text;
    f.news = s.news;
    return f;
}

// Where the name of a version kept for j goes; late: it changed after the first look.
char* name_for(Save& s, const Judgement& j, bool late) {
    if (late) {
        s.seen.late = 1;
        return s.seen.late_name;
    }
    if (j.keep == KEEP_UNREADABLE) return s.seen.unreadable_name;
    if (j.keep == KEEP_UNWRITTEN) return s.seen.unwritten_name;
    s.seen.changed = 1;
    return s.seen.copy_name;
}

// A save that wrote nothing for judgement j on now: what it says, and the copy of this run's version it keeps.
int16_t wrote_nothing(Save& s, const Judgement& j, const FileBytes& now, bool late) {
    switch (j.verdict) {
        case VERDICT_NOTHING: s.seen.nothing_written = 1; return 0;
        case VERDICT_REFUSE:
            if (late) s.seen.late = 1;
            if (s.seen.late == 0) s.seen.changed = file_bytes_same(now, s.state.known) == 0 ? int16_t{1} : int16_t{0};
            return refuse(s.seen, now.why != WHY_NONE ? now.why : int16_t{WHY_NOT_A_FILE}, now.err);
        default: break;
    }
    if (late) {
        s.seen.late = 1;
    } else {
        s.seen.changed = 1;
    }
    s.seen.left_theirs = 1;
    if (j.verdict != VERDICT_YIELD_KEEP) return 0;
    FileBytes mine = s.mine;
    mine.uid = now.uid;
    mine.gid = now.gid;
    mine.mode = now.mode;
    return keep_copy(mine, s.path, s.seen.mine_name) == 0 ? int16_t{0} : refuse_copy(s.seen, errno);
}

// From now on what this run knows of the file is what it wrote.
void adopt(Save& s) {
    file_bytes_free(s.state.known);
    s.state.known = s.mine;
    s.state.known.data = static_cast<char*>(std::malloc(s.mine.size + 1));
    if (s.state.known.data == nullptr) {
        s.state.known = FileBytes{};
        s.state.known.state = FILE_UNREADABLE;  // compares with no file: the next save keeps what it finds
    } else if (s.mine.size > 0) {
        std::memcpy(s.state.known.data, s.mine.data, s.mine.size);
    }
    s.state.known_ours = 1;
    s.state.unreadable = 0;
    s.state.unwritten_text = 0;
}

// A save that judged now and wrote nothing: the same bytes are this run's
// from now on; anything else is said by wrote_nothing.
int16_t nothing_to_write(Save& s, const Judgement& j, const FileBytes& now, bool late) {
    if (j.verdict != VERDICT_SAME) return wrote_nothing(s, j, now, late);
    adopt(s);
    return 0;
}

int16_t fail_replacement(Save& s, Replacement& r) {
    int16_t why = r.why;
    int err = r.err;
    replace_discard(r);
    return refuse(s.seen, why, err);
}

constexpr int LEASE_TRIES = 5;           // times a rewrite in place asks again for a file held open
constexpr useconds_t LEASE_PAUSE_US = 10000;  // and the pause before each: 50 ms in all

// The lock's own descriptor when it holds the file at path, else -1.
int lock_side_of(const char* path) {
    int ours = lock_book_descriptor();
    struct stat held {}, st {};
    bool same = ours >= 0 && fstat(ours, &held) == 0 && disk_look(path, st, 0) == 0 && held.st_dev == st.st_dev &&
                held.st_ino == st.st_ino;
    return same ? ours : -1;
}

// A write lease on a file for one step of a save (see disk_lease).
struct Lease {
    int fd;        // the descriptor it is taken through (-1: none)
    bool opened;   // that descriptor was opened for it (else it is the lock's own)
    int16_t held;  // as disk_lease gave: 0 taken, 1 another program has the file open, -1 no lease here
};

constexpr Lease NO_LEASE{-1, false, -1};

// Takes a write lease on the file at path, through the lock's own descriptor
// when it holds that very file (a second open file of this process would
// stand in the lease's way), else through one opened here.
Lease lease_take(const char* path) {
    Lease l = NO_LEASE;
    l.fd = lock_side_of(path);
    if (l.fd < 0) {
        int16_t why = WHY_NONE;
        l.fd = disk_open(path, DISK_READ | DISK_NO_LINK, 0, why);
        l.opened = l.fd >= 0;
    }
    if (l.fd >= 0) l.held = disk_lease(l.fd);
    return l;
}

// Gives up what lease_take took; errno stays as it was.
void lease_give(Lease& l) {
    int err = errno;
    if (l.held == 0) disk_unlease(l.fd);
    if (l.opened) close(l.fd);
    l = NO_LEASE;
    errno = err;
}

// The old file is rewritten in place: judged on the bytes read through the
// very descriptor that then writes. That is the lock's own open file when it
// holds the book, so the write lease taken on it says whether another program
// has the file open: its bytes are then kept as a copy first. While the lease
// is held, a program that opens the file waits until the rewrite is whole.
int16_t write_in_place(Save& s, Replacement& r) {
    int lock_side = lock_side_of(r.path);
    bool shared = lock_side >= 0 && (fcntl(lock_side, F_GETFL) & O_ACCMODE) == O_RDWR;
    int fd = shared ? dup(lock_side) : replace_open_old(r);
    if (fd < 0) return fail_replacement(s, r);
    // A lease says something only when no other open file of this process
    // holds the file; it stays on hold while replace_in_place closes fd.
    int hold = shared || lock_side < 0 ? dup(fd) : -1;
    int16_t held = hold >= 0 ? disk_lease(hold) : -1;
    // A program that has the file open may be in the middle of writing it
    // (an editor saving): a rewrite now would mix its text with this one's.
    // It gets a moment to finish and close it; one that keeps it open longer
    // (a reader, a shell's descriptor) has its text kept as a copy below.
    for (int tries = 0; held == 1 && tries < LEASE_TRIES; ++tries) {
        usleep(LEASE_PAUSE_US);
        held = disk_lease(hold);
    }
    FileBytes now{};
    file_look_fd(fd, now);
    Judgement j = judge(facts_of(s, now));
    bool late = file_bytes_same(now, s.disk) == 0;
    bool writes = j.verdict == VERDICT_WRITE || j.verdict == VERDICT_KEEP_WRITE;
    int16_t result = 0;
    char* keep_as = j.verdict == VERDICT_KEEP_WRITE ? name_for(s, j, late) : held == 1 && writes ? s.seen.held_name : nullptr;
    if (keep_as != nullptr && keep_copy(now, r.path, keep_as) != 0) {
        // Only a copy can keep it: the file itself stays where its other names are.
        int err = errno;
        close(fd);
        replace_discard(r);
        result = refuse_copy(s.seen, err);
    } else if (writes) {
        if (held == 1) s.seen.held_in_place = 1;
        result = replace_in_place(r, fd, now, s.mine.data, s.mine.size);
        if (result != 0) result = refuse(s.seen, r.why, r.err);
    } else {
        close(fd);
        replace_discard(r);
        result = nothing_to_write(s, j, now, late);
    }
    if (held == 0) disk_unlease(hold);
    if (hold >= 0) close(hold);
    if (result == 0 && writes) adopt(s);
    file_bytes_free(now);
    return result;
}

// No exchange on this file system: the last look comes right before a plain
// rename, and a change that lands between the two is lost. The version to
// keep gets a second name (the file itself), else a copy; so does this run's
// own last version when another program holds it open.
int16_t write_by_rename(Save& s, Replacement& r) {
    FileBytes now{};
    file_look(r.path, now);
    Judgement j = judge(facts_of(s, now));
    bool late = file_bytes_same(now, s.disk) == 0;
    bool writes = j.verdict == VERDICT_WRITE || j.verdict == VERDICT_KEEP_WRITE;
    Lease lease = writes && now.state == FILE_READ ? lease_take(r.path) : NO_LEASE;
    int16_t result = 0;
    int16_t kept = 0;
    if (j.verdict == VERDICT_KEEP_WRITE) {
        char* name = name_for(s, j, late);
        kept = lease.held == 1 ? keep_file_itself(r.path, 1, name) : keep_file(r.path, now, 1, name);
    } else if (writes && lease.held == 1) {
        kept = keep_file_itself(r.path, 1, s.seen.held_name);
    }
    if (kept < 0) {
        int err = errno;
        replace_discard(r);
        result = refuse_copy(s.seen, err);
    } else if (writes) {
        result = replace_rename_over(r) == 0 && replace_flush(r, 0) == 0 ? int16_t{0} : fail_replacement(s, r);
        if (result == 0) adopt(s);
    } else {
        replace_discard(r);
        result = nothing_to_write(s, j, now, late);
    }
    lease_give(lease);
    file_bytes_free(now);
    return result;
}

// What an exchange displaced, once the exchange is flushed and j judged it:
// kept under a numbered name (KEEP_WRITE, or whatever another program holds
// open, so it writes on into the copy), else removed. The write lease taken
// for the removal keeps any program from opening it meanwhile. 0, or -1 when
// it had to be kept and could not be (r.temp then still holds it).
int16_t keep_or_drop_displaced(Save& s, Replacement& r, const FileBytes& gone, const Judgement& j, bool late) {
    Lease lease = lease_take(r.temp);
    int16_t result = 0;
    if (j.verdict == VERDICT_KEEP_WRITE) {
        char* name = name_for(s, j, late);
        if ((lease.held == 1 ? keep_file_itself(r.temp, 0, name) : keep_file(r.temp, gone, 0, name)) >= 0) {
            r.temp[0] = '\0';  // the displaced file is the numbered copy now
        } else {
            result = -1;
        }
    } else if (lease.held == 1) {
        // This run's last version, which a program still writes into: kept.
        // Should even that fail, it stays under the temporary name, where
        // the next start keeps it.
        keep_file_itself(r.temp, 0, s.seen.held_name);
        r.temp[0] = '\0';
    } else {
        replace_discard(r);
    }
    lease_give(lease);
    return result;
}

// After an exchange: what stood at the book's name is at r.temp, judged again.
int16_t settle_displaced(Save& s, Replacement& r) {
    FileBytes gone{};
    int16_t why = WHY_NONE;
    int fd = disk_open(r.temp, DISK_READ | DISK_NO_LINK, 0, why);
    if (fd >= 0) {
        file_look_fd(fd, gone);
        close(fd);
    } else {
        gone.state = FILE_UNREADABLE;
        gone.why = why;
        gone.err = errno;
    }
    Judgement j = judge(facts_of(s, gone));
    bool late = file_bytes_same(gone, s.disk) == 0;
    int16_t result = 0;
    if (j.verdict == VERDICT_WRITE || j.verdict == VERDICT_SAME || j.verdict == VERDICT_KEEP_WRITE) {
        // Only once the exchange is flushed does the displaced file go or
        // move (a failed flush puts it back).
        if (replace_flush(r, 1) != 0) {
            result = fail_replacement(s, r);
        } else if (keep_or_drop_displaced(s, r, gone, j, late) == 0) {
            adopt(s);
        } else {
            // It cannot be kept: it goes back, and stays the book.
            int err = errno;
            if (replace_undo(r) == 0) {
                replace_discard(r);
                result = refuse_copy(s.seen, err);
            } else {
                // It could not go back either: this run's version is the book
                // now, and the displaced version stays under the temporary
                // name, which the next start judges.
                r.temp[0] = '\0';
                s.seen.left_beside = 1;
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
        char* name = name_for(s, Judgement{VERDICT_KEEP_WRITE, KEEP_CHANGED}, true);
        if (gone.state == FILE_READ) keep_file(r.temp, gone, 0, name);
        r.temp[0] = '\0';
        adopt(s);
    }
    file_bytes_free(gone);
    return result;
}

int16_t write_book(Save& s) {
    Replacement r{};
    if (replace_prepare(s.path, s.mine.data, s.mine.size, 0, r) != 0) return refuse(s.seen, r.why, r.err);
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
bool own_left_over(const char* path, FileBytes& f) {
    struct stat st {};
    int16_t why = WHY_NONE;
    if (disk_look(path, st, 0) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    if (static_cast<size_t>(st.st_size) > book_text_max() || disk_judge_written(path, st, 0, why) != 0) return false;
    if (file_look(path, f) != FILE_READ || f.uid != geteuid() || f.size > book_text_max()) return false;
    const char header[] = BOOK_FILE_HEADER "\r\n";
    size_t n = f.size < sizeof header - 1 ? f.size : sizeof header - 1;
    return std::memcmp(f.data, header, n) == 0;
}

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
    bool book_looked = false;
    DIR* dir = disk_scan(folder);
    while (dir != nullptr) {
        const dirent* e = readdir(dir);
        if (e == nullptr) break;
        if (!temp_of(e->d_name, name)) continue;
        std::string left = std::string(folder) + "/" + e->d_name;
        FileBytes f{};
        if (!own_left_over(left.c_str(), f)) {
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
            book_looked = true;
        }
        char copy[COPY_NAME_MAX] = "";
        if (file_bytes_same(f, book) != 0 || cut_short_write(f)) {
            disk_remove(left.c_str());
        } else if (keep_file(left.c_str(), f, 0, copy) == 0) {  // 1: a copy held it already, and it went
            if (found.kept < RECOVER_MAX) std::memcpy(found.kept_names[found.kept], copy, COPY_NAME_MAX);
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
    state = BookState{};
    book_store_recover(path, look);
    // Read without waiting: a named pipe, a device or a socket in the data
    // file's place is unreadable, never opened for a read that could block.
    look.state = file_look(path, state.known);
    if (look.state == FILE_ABSENT) {
        struct stat st {};
        look.dangling = disk_look(path, st, 0) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
        return 0;
    }
    if (look.state == FILE_READ &&
        book_load_buffer_why(book, state.known.data, state.known.size, look.refusal) == 0) {
        look.loaded = 1;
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

int16_t book_save_state(const Book& book, const char* path, BookState& state, int16_t news, OutsideChange& seen) {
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
    FileBytes disk{};
    file_look(path, disk);
    FileBytes mine{FILE_READ, text, book_text(book, text), disk.mode, disk.gid, WHY_NONE, disk.uid, 0};
    Save s{path, state, disk, mine, news, seen};
    if (disk.state == FILE_ABSENT) {
        s.mine.uid = geteuid();
        s.mine.gid = getegid();
    }

    Judgement j = judge(facts_of(s, disk));
    int16_t result = 0;
    switch (j.verdict) {
        case VERDICT_WRITE:
        case VERDICT_KEEP_WRITE: result = write_book(s); break;
        default: result = nothing_to_write(s, j, disk, false); break;
    }
    // Another program's version that a refused save could not keep stays the book: it is named all the same.
    if (result != 0 && j.keep == KEEP_CHANGED && seen.late == 0) seen.changed = 1;
    if (result == 0 && seen.left_theirs == 0 && seen.nothing_written == 0) lock_keep(lock_why);
    if (result == 0) state.news = 0;
    std::free(text);
    file_bytes_free(disk);
    return result;
}

void book_store_close(BookState& state) {
    file_bytes_free(state.known);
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
