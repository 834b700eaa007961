// The machine lock: a name in the abstract socket namespace held by a
// listening socket. A window that finds the name taken asks the holder who it
// is by connecting (never waiting: a full queue is no answer) and reading the
// peer's credentials, which the kernel took when the holder began to listen.
#include "storage/machine_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int TAKE_TRIES = 3;  // a holder may go, or not listen yet, between a refused bind and the ask

// FNV-1a of a file name: the book's name in the lock's own name, at a fixed length.
unsigned long long name_hash(const char* name) {
    unsigned long long h = 1469598103934665603ull;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; ++c) {
        h ^= *c;
        h *= 1099511628211ull;
    }
    return h;
}

// The socket address of the name; its length in len, 0 when it does not fit.
sockaddr_un address_of(const struct stat& folder, const char* name, socklen_t& len) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    size_t n = machine_lock_name(folder, name, a.sun_path, sizeof a.sun_path);
    len = n == 0 ? 0 : static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
    return a;
}

// Asks the holder of the name at a who it is, into peer: true when it answered.
bool ask_holder(const sockaddr_un& a, socklen_t len, MachinePeer& peer) {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    bool told = false;
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), len) == 0) {
        struct ucred cred {};
        socklen_t got = sizeof cred;
        if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &got) == 0 && got == sizeof cred) {
            told = true;
            peer = MachinePeer{};
            peer.pid = cred.pid;
            peer.uid = cred.uid;
            peer.group[0] = cred.gid;
            peer.groups = 1;
            gid_t more[PEER_GROUPS_MAX - 1];
            socklen_t size = sizeof more;
            // Its other groups, where the kernel tells them (none when they are more than fit here).
            if (getsockopt(s, SOL_SOCKET, SO_PEERGROUPS, more, &size) == 0) {
                for (size_t i = 0; i < size / sizeof(gid_t) && peer.groups < PEER_GROUPS_MAX; ++i)
                    peer.group[peer.groups++] = more[i];
            }
        }
    }
    close(s);
    return told;
}

}  // namespace

size_t machine_lock_name(const struct stat& folder, const char* name, char* out, size_t size) {
    if (size < 2) return 0;
    out[0] = '\0';
    int n = std::snprintf(out + 1, size - 1, "hrthold-book/%llx/%llx/%016llx",
                          static_cast<unsigned long long>(folder.st_dev),
                          static_cast<unsigned long long>(folder.st_ino), name_hash(name));
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) return 0;
    return static_cast<size_t>(n) + 1;  // no zero at its end: an abstract name is counted, not ended
}

int machine_lock_take(const struct stat& folder, const char* name, MachinePeer& peer, int16_t& held) {
    held = 0;
    socklen_t len = 0;
    const sockaddr_un a = address_of(folder, name, len);
    if (len == 0) return -1;
    for (int tries = 0; tries < TAKE_TRIES; ++tries) {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
        if (bind(s, reinterpret_cast<const sockaddr*>(&a), len) == 0) {
            if (listen(s, SOMAXCONN) == 0) return s;
            close(s);
            return -1;
        }
        int err = errno;
        close(s);
        if (err != EADDRINUSE) return -1;
        if (ask_holder(a, len, peer)) {
            held = 1;
            return -1;
        }
    }
    return -1;
}

void machine_lock_drain(int fd) {
    if (fd < 0) return;
    for (;;) {
        int asked = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (asked < 0 && errno == EINTR) continue;
        if (asked < 0) return;
        close(asked);
    }
}
